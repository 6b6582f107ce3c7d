#pragma once
// The source and destination folders that the user picked, newest first, at most `maxEntries`
// of each, one entry per folder, kept in the per-user defaults across launches.
//
// A folder is remembered by a bookmark: its absolute path with "." and ".." resolved and no
// trailing slash, as text. A path that is not UTF-8 (a folder named by an old card reader) is
// kept in the percent-encoded form of FileNameBytes, which gives its bytes back; every bookmark is
// UTF-8 text, and a plain path reads as it always has. A bookmark resolves while its path names
// a folder; a stored path in another form (relative parts, a trailing slash, the raw bytes of a
// path that is not UTF-8) resolves but is stale, and is renewed in its place.
// Two paths name the same folder when they are equal after resolving "." and ".." and then
// symbolic links. Nothing is reported: a folder that cannot be bookmarked leaves the store as
// it was; bookmarks that no longer resolve are dropped when next resolved.
//
// Called from one thread (the application's main thread).
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Settings/UserDefaults.h"

namespace talonby {

class RecentFoldersStore {
public:
    enum class Kind { source, destination };

    static constexpr std::size_t maxEntries = 10;
    static constexpr const char* sourceKey = "recentSourceBookmarks";
    static constexpr const char* destinationKey = "recentDestBookmarks";
    static const char* key(Kind kind) { return kind == Kind::source ? sourceKey : destinationKey; }

    // Reads both lists from `defaults`, which must outlive the store.
    explicit RecentFoldersStore(UserDefaults& defaults);

    // Published lists, newest first.
    const std::vector<std::filesystem::path>& sourceFolders() const { return sourceFolders_; }
    const std::vector<std::filesystem::path>& destinationFolders() const { return destinationFolders_; }
    // Called after either published list has changed.
    void setOnChange(std::function<void()> onChange) { onChange_ = std::move(onChange); }

    // Records `url` as the most recent folder of its kind, then republishes both lists.
    void addRecent(const std::filesystem::path& url, Kind kind);
    // The folders of one kind from the stored bookmarks, newest first; stores the list again
    // when bookmarks had to be dropped or renewed.
    std::vector<std::filesystem::path> resolve(Kind kind);
    // Republishes both lists from the stored bookmarks.
    void refreshPublished();

    // The bookmark of the folder `url`, or none when it names no folder.
    static std::optional<std::string> makeBookmark(const std::filesystem::path& url);
    struct Resolution {
        std::filesystem::path url;
        bool stale = false;
    };
    // The folder of a bookmark, or none when it names no folder.
    static std::optional<Resolution> resolveBookmark(const std::string& bookmark);
    // The identity of a folder: its path with "." and ".." and then symbolic links resolved.
    static std::string identity(const std::filesystem::path& url);

private:
    std::vector<std::string> stored(Kind kind) const;
    void saveBookmarks(const std::vector<std::string>& bookmarks, const char* key);

    UserDefaults& defaults_;
    std::vector<std::filesystem::path> sourceFolders_;
    std::vector<std::filesystem::path> destinationFolders_;
    std::function<void()> onChange_;
};

}  // namespace talonby
