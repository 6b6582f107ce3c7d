/*
 * Keeps the recent source and destination folders in user defaults as lists of text bookmarks,
 * newest first. A bookmark is a folder's standardized path, or the percent-encoded form of a path
 * that is not UTF-8. Resolving a list drops entries that no longer name a folder and rewrites
 * those whose text is no longer standardized, saving the list back when anything changed. The
 * published folder lists are refreshed after each addition, and the change callback runs only when
 * they differ.
 */
#include "Settings/RecentFoldersStore.h"

#include <sys/stat.h>

#include "Models/FileNameBytes.h"
#include "Models/UnicodeText.h"
#include "Util/FolderPath.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

// The folder as it is kept: absolute, "." and ".." resolved by the text, no trailing separator.
fs::path standardized(const fs::path& url) { return FolderPath::canonical(url, FolderPath::Links::kept); }

// The bookmark text of a standardized path: the path itself when it is UTF-8, else its
// percent-encoded form (which is never absolute, so it is never taken for a path).
std::string bookmarkText(const fs::path& p) {
    const std::string& bytes = p.native();
    return isWellFormedUTF8(bytes) ? bytes : FileNameBytes::carried(bytes);
}

// The path a bookmark names: a path as it stands ("%" is an ordinary character of a name), or the
// bytes that a percent-encoded form carries.
fs::path bookmarkPath(const std::string& bookmark) {
    // Text not starting with '/' is tried as a percent-encoded form; if that fails it stays a
    // relative path, which resolveBookmark refuses.
    if (!bookmark.starts_with('/'))
        if (auto bytes = FileNameBytes::fromCarried(bookmark)) return fs::path(*bytes);
    return fs::path(bookmark);
}

bool isFolder(const fs::path& p) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder here.
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// Resolving may already rewrite the stored lists, dropping or renewing bookmarks.
RecentFoldersStore::RecentFoldersStore(UserDefaults& defaults) : defaults_(defaults) {
    sourceFolders_ = resolve(Kind::source);
    destinationFolders_ = resolve(Kind::destination);
}

std::optional<std::string> RecentFoldersStore::makeBookmark(const fs::path& url) {
    if (url.empty()) return std::nullopt;
    fs::path p = standardized(url);
    if (!isFolder(p)) return std::nullopt;
    return bookmarkText(p);
}

std::optional<RecentFoldersStore::Resolution> RecentFoldersStore::resolveBookmark(const std::string& bookmark) {
    const fs::path p = bookmarkPath(bookmark);
    if (bookmark.empty() || !p.is_absolute()) return std::nullopt;
    fs::path url = standardized(p);
    if (!isFolder(url)) return std::nullopt;
    // Stale when the stored text is not the folder's standardized text: "/a/b/../c" resolves to
    // "/a/c", whose text differs, so resolve rewrites the entry.
    return Resolution{url, bookmarkText(url) != bookmark};
}

std::string RecentFoldersStore::identity(const fs::path& url) {
    // Links are resolved here, so a folder and a link to it give one identity and count as one
    // entry.
    return FolderPath::canonical(standardized(url), FolderPath::Links::resolved).string();
}

std::vector<std::string> RecentFoldersStore::stored(Kind kind) const {
    return defaults_.stringList(key(kind)).value_or(std::vector<std::string>{});
}

void RecentFoldersStore::saveBookmarks(const std::vector<std::string>& bookmarks, const char* key) {
    // An empty list removes the key instead of storing an empty list.
    if (bookmarks.empty())
        defaults_.remove(key);
    else
        defaults_.setStringList(key, bookmarks);
}

void RecentFoldersStore::addRecent(const fs::path& url, Kind kind) {
    auto bookmark = makeBookmark(url);
    if (!bookmark) return;
    const std::string id = identity(url);
    // The new folder goes first; older entries naming the same folder, or no folder at all, are
    // dropped before the list is cut to maxEntries.
    std::vector<std::string> list{*bookmark};
    for (const std::string& old : stored(kind)) {
        auto resolved = resolveBookmark(old);
        if (resolved && identity(resolved->url) != id) list.push_back(old);
    }
    if (list.size() > maxEntries) list.resize(maxEntries);
    saveBookmarks(list, key(kind));
    refreshPublished();
}

std::vector<fs::path> RecentFoldersStore::resolve(Kind kind) {
    const std::vector<std::string> list = stored(kind);
    std::vector<fs::path> folders;
    if (list.empty()) return folders;
    std::vector<std::string> kept;
    bool changed = false;
    for (const std::string& bookmark : list) {
        auto resolved = resolveBookmark(bookmark);
        if (!resolved) {
            changed = true;
            continue;
        }
        if (!resolved->stale) {
            kept.push_back(bookmark);
            folders.push_back(resolved->url);
            continue;
        }
        changed = true;
        if (auto renewed = makeBookmark(resolved->url)) {
            kept.push_back(*renewed);
            folders.push_back(resolved->url);
        }
    }
    // The list is written back only when an entry was dropped or renewed.
    if (changed) saveBookmarks(kept, key(kind));
    return folders;
}

void RecentFoldersStore::refreshPublished() {
    auto sources = resolve(Kind::source);
    auto destinations = resolve(Kind::destination);
    bool changed = sources != sourceFolders_ || destinations != destinationFolders_;
    sourceFolders_ = std::move(sources);
    destinationFolders_ = std::move(destinations);
    if (changed && onChange_) onChange_();
}

}  // namespace talonby
