#include "Files/FileScanner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <utility>

#include "Files/MediaExtensions.h"
#include "Files/Shots.h"
#include "Util/FolderPath.h"
#include "Util/MachineCores.h"
#include "Util/UniqueFd.h"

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
    const auto& video = MediaExtensions::video();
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

namespace {

// The lower-cased extension of a file name (ASCII letters only; every extension matched here is
// ASCII), without the dot; empty when there is none.
std::string asciiLowerExtension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    std::string ext = name.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

}  // namespace

std::optional<fs::path> enclosingLibrary(const fs::path& url) {
    fs::path current = FolderPath::canonical(url, FolderPath::Links::kept);
    const auto& libraries = libraryPackageExtensions();
    while (current.has_relative_path()) {
        if (libraries.count(asciiLowerExtension(current.filename().string()))) return current;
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

// Size on disk; a volume that reports no blocks for a non-empty file counts its length.
std::int64_t sizeOnDisk(const struct stat& st) {
    const std::int64_t allocated = static_cast<std::int64_t>(st.st_blocks) * 512;
    return allocated > 0 || st.st_size == 0 ? allocated : static_cast<std::int64_t>(st.st_size);
}

// Threads for reading folders or file facts at once: directory reads scale little beyond this.
int walkThreads() { return std::min(8, MachineCores::usable()); }

// One folder of the walk: its path and, once read, its media files and enterable subfolders
// in name order.
struct Folder {
    std::string path;
    std::vector<std::pair<dev_t, ino_t>> ancestors;  // identities of the folders above, outermost first
    PathList files;                                  // the media files' names, in name order
    // The enterable subfolders in name order, each with the number of files that precede it.
    std::vector<std::pair<std::size_t, Folder*>> children;
};

// What a folder's entries' names follow to make their paths.
std::string folderPrefix(const Folder& folder) { return folder.path == "/" ? folder.path : folder.path + "/"; }

// Reads folders on several threads; each folder's result lands in its own node, and the nodes
// are put together in walk order afterwards, so the result does not depend on timing.
class Walker {
public:
    Walker() : media_(mediaExtensions()) {
        for (const auto& e : media_) mediaViews_.insert(e);
        for (const auto& e : libraryPackageExtensions()) skippedViews_.insert(e);
        for (const auto& e : packageExtensions()) skippedViews_.insert(e);
    }

    void run(Folder* root, UniqueFd rootFd) {
        read(root, std::move(rootFd));
        const unsigned threads = static_cast<unsigned>(walkThreads());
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
            UniqueFd fd(::open(folder->path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (fd.valid()) read(folder, std::move(fd));
            {
                std::lock_guard lock(mutex_);
                --busy_;
            }
            ready_.notify_all();
        }
    }

    // Lists the open folder `fd` into `folder` and queues its subfolders; closes `fd` once it is
    // listed.
    void read(Folder* folder, UniqueFd fd) {
        struct stat self;
        if (::fstat(fd.get(), &self) != 0) return;
        const std::pair<dev_t, ino_t> identity{self.st_dev, self.st_ino};
        for (const auto& a : folder->ancestors) {
            if (a == identity) return;  // a folder inside itself (a bind mount): not entered again
        }
        // One folder's entries, and the raw listing they are read from, in buffers each thread
        // keeps for its next folder.
        struct Entry {
            std::string name;
            bool folder;
        };
        thread_local std::vector<Entry> entries;
        thread_local std::vector<char> listing(64 * 1024);
        entries.clear();
        char buffer[longestExtension + 1];
        for (;;) {
            const ssize_t length = ::getdents64(fd.get(), listing.data(), listing.size());
            if (length <= 0) break;  // the end, or a folder that cannot be read further
            for (ssize_t at = 0; at < length;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(listing.data() + at);
                at += d->d_reclen;
                if (d->d_name[0] == '.') continue;  // hidden, and "." and ".."
                unsigned char type = d->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st;
                    if (::fstatat(fd.get(), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
                }
                if (type == DT_DIR) {
                    if (skippedViews_.count(lowerExtension(d->d_name, buffer))) continue;
                    entries.push_back({d->d_name, true});
                } else if (type == DT_REG) {
                    // No stat where the folder entry tells a file's type.
                    if (!mediaViews_.count(lowerExtension(d->d_name, buffer))) continue;
                    entries.push_back({d->d_name, false});
                }
            }
        }
        fd.reset();
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

        const std::string prefix = folderPrefix(*folder);
        std::size_t folders = 0, fileBytes = 0;
        for (const Entry& e : entries) {
            folders += e.folder;
            if (!e.folder) fileBytes += e.name.size() + 1;
        }
        folder->files.reserve(entries.size() - folders, fileBytes);
        if (folders > 0) {
            folder->children.reserve(folders);
            {
                std::lock_guard lock(mutex_);
                std::size_t filesBefore = 0;
                for (const Entry& e : entries) {
                    if (!e.folder) {
                        ++filesBefore;
                        continue;
                    }
                    Folder& child = folders_.emplace_back();
                    child.path = prefix + e.name;
                    child.ancestors = folder->ancestors;
                    child.ancestors.push_back(identity);
                    folder->children.emplace_back(filesBefore, &child);
                    queue_.push_back(&child);
                }
            }
            ready_.notify_all();
        }
        for (const Entry& e : entries)
            if (!e.folder) folder->files.push_back(std::string_view(e.name));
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

// Appends the files of `root` and its subfolders in walk order: each folder's files and
// subfolders in name order, a subfolder's contents in its place.
void assemble(Folder& root, std::deque<Folder>& all, Scan& scan) {
    std::size_t count = 0, bytes = 0;
    for (const Folder& f : all) {
        count += f.files.size();
        bytes += f.files.byteSize() + f.files.size() * (f.path.size() + 1);
    }
    scan.images.reserve(count, bytes);
    struct Frame {
        Folder* folder;
        std::string prefix;  // what the folder's file names follow
        std::size_t child = 0;
        std::size_t file = 0;
    };
    std::vector<Frame> stack;
    stack.push_back({&root, folderPrefix(root)});
    std::string path;
    while (!stack.empty()) {
        Frame& frame = stack.back();
        Folder& folder = *frame.folder;
        if (frame.child < folder.children.size() && folder.children[frame.child].first == frame.file) {
            Folder* child = folder.children[frame.child++].second;
            stack.push_back({child, folderPrefix(*child)});
        } else if (frame.file < folder.files.size()) {
            path.assign(frame.prefix);
            path += folder.files.view(frame.file++);
            scan.images.push_back(std::string_view(path));
        } else {
            stack.pop_back();
        }
    }
}

}  // namespace

Scan list(const fs::path& root) {
    Scan result;
    if (auto library = enclosingLibrary(root)) {
        result.refusedLibrary = library->filename().string();
        return result;
    }
    UniqueFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return result;
    Walker walker;
    Folder& top = walker.folders().emplace_back();
    top.path = root.string();
    while (top.path.size() > 1 && top.path.back() == '/') top.path.pop_back();
    walker.run(&top, std::move(fd));
    assemble(top, walker.folders(), result);
    return result;
}

Scan scan(const fs::path& root) {
    Scan result = list(root);
    result.totalBytes = bytesOnDisk(result.images);
    return result;
}

std::int64_t bytesOnDisk(const PathList& files) {
    std::atomic<std::size_t> next{0};
    std::atomic<std::int64_t> total{0};
    const auto work = [&] {
        constexpr std::size_t chunk = 256;
        std::int64_t sum = 0;
        for (std::size_t begin; (begin = next.fetch_add(chunk)) < files.size();) {
            const std::size_t end = std::min(files.size(), begin + chunk);
            for (std::size_t i = begin; i < end; ++i) {
                struct stat st;
                if (::fstatat(AT_FDCWD, files.c_str(i), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode))
                    sum += sizeOnDisk(st);
            }
        }
        total += sum;
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(walkThreads()), files.size() / 1024 + 1);
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return total;
}

PathList collectImages(const fs::path& root) { return list(root).images; }

}  // namespace talonby::FileScanner
