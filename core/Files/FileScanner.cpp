#include "Files/FileScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "Files/FileNames.h"
#include "Files/Shots.h"
#include "Files/VideoDecoder.h"
#include "Util/MachineCores.h"

namespace talonby::FileScanner {

namespace fs = std::filesystem;

const std::set<std::string>& imageExtensions() {
    static const std::set<std::string> set = [] {
        std::set<std::string> stills{"jpg", "jpeg", "png", "tiff", "tif", "heic", "heif", "webp"};
        stills.insert(Shots::rawExtensions().begin(), Shots::rawExtensions().end());
        return stills;
    }();
    return set;
}

std::set<std::string> mediaExtensions() {
    std::set<std::string> set = imageExtensions();
    const auto& video = VideoDecoder::videoExtensions();
    set.insert(video.begin(), video.end());
    return set;
}

const std::set<std::string>& libraryPackageExtensions() {
    static const std::set<std::string> set{"photoslibrary", "photolibrary", "aplibrary", "migratedaplibrary",
                                           "lrlibrary",     "lrdata",       "cocatalog"};
    return set;
}

const std::set<std::string>& packageExtensions() {
    static const std::set<std::string> set{"app",     "appex",   "bundle",        "framework", "plugin",
                                           "kext",    "xpc",     "fcpbundle",     "imovielibrary",
                                           "tvlibrary", "rtfd",  "pages",         "numbers",   "key"};
    return set;
}

std::optional<std::string> Scan::refusalMessage() const {
    if (!refusedLibrary) return std::nullopt;
    return *refusedLibrary +
           " is a managed photo library. Talonby won't sort inside one \u2014 those photographs belong to "
           "another app, which tracks them by name and location. Export the ones you want into an ordinary "
           "folder first, then sort that.";
}

std::optional<fs::path> enclosingLibrary(const fs::path& url) {
    std::error_code ec;
    fs::path current = url.is_absolute() ? url : fs::absolute(url, ec);
    if (ec) current = url;
    current = current.lexically_normal();
    if (!current.has_filename()) current = current.parent_path();  // a trailing slash
    const auto& libraries = libraryPackageExtensions();
    while (current.has_relative_path()) {
        if (libraries.count(FileNames::lowerExtension(current.filename().string()))) return current;
        fs::path parent = current.parent_path();
        if (parent == current) break;
        current = std::move(parent);
    }
    return std::nullopt;
}

namespace {

// Extensions are at most this long in every set matched here.
constexpr std::size_t longestExtension = 17;

// The lower-cased extension of a directory entry's name, without allocating; empty when the
// name has none or it is too long to be in any set.
std::string_view lowerExtension(const char* name, char (&buffer)[longestExtension + 1]) {
    const char* dot = std::strrchr(name, '.');
    if (!dot || dot == name || dot[1] == '\0') return {};
    std::size_t length = std::strlen(dot + 1);
    if (length > longestExtension) return {};
    for (std::size_t i = 0; i < length; ++i) {
        char c = dot[1 + i];
        buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return {buffer, length};
}

// One folder of the walk: its path and, once read, its media files and enterable subfolders
// in name order.
struct Folder {
    struct Item {
        std::string name;
        std::int64_t bytes = 0;
        Folder* child = nullptr;  // set for a subfolder
    };
    std::string path;
    std::vector<std::pair<dev_t, ino_t>> ancestors;  // identities of the folders above, outermost first
    std::vector<Item> items;
    std::vector<fs::path> files;  // the media files' full paths, in item order
};

// Reads folders on several threads; each folder's result lands in its own node, and the nodes
// are put together in walk order afterwards, so the result does not depend on timing.
class Walker {
public:
    Walker() : media_(mediaExtensions()) {
        for (const auto& e : media_) mediaViews_.insert(e);
        for (const auto& e : libraryPackageExtensions()) skippedViews_.insert(e);
        for (const auto& e : packageExtensions()) skippedViews_.insert(e);
    }

    void run(Folder* root, int rootFd) {
        read(root, rootFd);
        const unsigned threads = static_cast<unsigned>(std::min(8, MachineCores::usable()));
        std::vector<std::thread> workers;
        for (unsigned i = 1; i < threads; ++i) workers.emplace_back([this] { work(); });
        work();
        for (auto& t : workers) t.join();
    }

    std::deque<Folder>& folders() { return folders_; }

private:
    void work() {
        for (;;) {
            Folder* folder = nullptr;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || busy_ == 0; });
                if (queue_.empty()) return;
                folder = queue_.front();
                queue_.pop_front();
                ++busy_;
            }
            int fd = ::open(folder->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) read(folder, fd);
            {
                std::lock_guard lock(mutex_);
                --busy_;
            }
            ready_.notify_all();
        }
    }

    // Lists the open folder `fd` into `folder` and queues its subfolders; closes `fd`.
    void read(Folder* folder, int fd) {
        struct stat self;
        if (::fstat(fd, &self) != 0) {
            ::close(fd);
            return;
        }
        const std::pair<dev_t, ino_t> identity{self.st_dev, self.st_ino};
        for (const auto& a : folder->ancestors) {
            if (a == identity) {  // a folder inside itself (a bind mount): not entered again
                ::close(fd);
                return;
            }
        }
        DIR* dir = ::fdopendir(fd);
        if (!dir) {
            ::close(fd);
            return;
        }
        std::vector<Folder::Item> items;
        std::vector<std::string> subfolders;
        char buffer[longestExtension + 1];
        while (const dirent* d = ::readdir(dir)) {
            if (d->d_name[0] == '.') continue;  // hidden, and "." and ".."
            unsigned char type = d->d_type;
            struct stat st;
            bool statted = false;
            if (type == DT_UNKNOWN) {
                if (::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                statted = true;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                if (skippedViews_.count(lowerExtension(d->d_name, buffer))) continue;
                items.push_back({d->d_name, -1, nullptr});  // bytes -1 marks a folder until linked
            } else if (type == DT_REG) {
                if (!mediaViews_.count(lowerExtension(d->d_name, buffer))) continue;
                if (!statted && ::fstatat(fd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (!S_ISREG(st.st_mode)) continue;
                // Size on disk; a volume that reports no blocks for a non-empty file counts its length.
                std::int64_t allocated = static_cast<std::int64_t>(st.st_blocks) * 512;
                items.push_back({d->d_name, allocated > 0 || st.st_size == 0 ? allocated : st.st_size, nullptr});
            }
        }
        ::closedir(dir);
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.name < b.name; });

        const std::string prefix = folder->path == "/" ? folder->path : folder->path + "/";
        std::vector<Folder*> children;
        {
            std::lock_guard lock(mutex_);
            for (auto& item : items) {
                if (item.bytes >= 0) continue;
                Folder& child = folders_.emplace_back();
                child.path = prefix + item.name;
                child.ancestors = folder->ancestors;
                child.ancestors.push_back(identity);
                item.child = &child;
                item.bytes = 0;
                queue_.push_back(&child);
                children.push_back(&child);
            }
        }
        ready_.notify_all();
        folder->files.reserve(items.size() - children.size());
        for (const auto& item : items)
            if (!item.child) folder->files.emplace_back(prefix + item.name);
        folder->items = std::move(items);
    }

    const std::set<std::string> media_;
    std::unordered_set<std::string_view> mediaViews_;
    std::unordered_set<std::string_view> skippedViews_;

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Folder> folders_;  // stable addresses
    std::deque<Folder*> queue_;
    int busy_ = 0;
};

// Appends the files of `root` and its subfolders in walk order: each folder's items in name
// order, a subfolder's contents in its place.
void assemble(Folder& root, std::deque<Folder>& all, Scan& scan) {
    std::size_t count = 0;
    for (const Folder& f : all) count += f.files.size();
    scan.images.reserve(count);
    struct Frame {
        Folder* folder;
        std::size_t item = 0;
        std::size_t file = 0;
    };
    std::vector<Frame> stack{{&root}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.item == frame.folder->items.size()) {
            stack.pop_back();
            continue;
        }
        const Folder::Item& item = frame.folder->items[frame.item++];
        if (item.child) {
            stack.push_back({item.child});
        } else {
            scan.images.push_back(std::move(frame.folder->files[frame.file++]));
            scan.totalBytes += item.bytes;
        }
    }
}

}  // namespace

Scan scan(const fs::path& root) {
    Scan result;
    if (auto library = enclosingLibrary(root)) {
        result.refusedLibrary = library->filename().string();
        return result;
    }
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return result;
    Walker walker;
    Folder& top = walker.folders().emplace_back();
    top.path = root.string();
    while (top.path.size() > 1 && top.path.back() == '/') top.path.pop_back();
    walker.run(&top, fd);
    assemble(top, walker.folders(), result);
    return result;
}

std::vector<fs::path> collectImages(const fs::path& root) { return scan(root).images; }

}  // namespace talonby::FileScanner
