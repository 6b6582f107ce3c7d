#pragma once
// The one rule by which a folder's path is made canonical: two spellings of one folder ("a/b/",
// "/x/a/./b", "/x/a/c/../b") give one path.
#include <filesystem>

namespace talonby::FolderPath {

enum class Links {
    // By the text alone: "." and ".." are resolved as written and a symbolic link stays in the
    // path. The form a folder is kept and shown in (the recent folders keep the folder the user
    // chose, through its links), and the form whose volume the space estimate and the Trash look
    // for, walking up to a folder that exists.
    kept,
    // Through the file system: every symbolic link of the part of the path that exists is
    // resolved, and "." and ".." there as the system walks them (after a link, ".." leads from its
    // target); the part that does not exist yet is taken as written. Tells whether two paths lead
    // to one folder (the window's same-folder and folder-inside checks, the recent folders'
    // identity) and where an item's folder really is (the Trash).
    resolved,
};

// `path` made absolute (a relative path against the working folder; kept relative when that
// cannot be read), made canonical as `links` says, and without a trailing separator ("/" stays
// "/"). With Links::resolved, a path the system cannot walk (a folder on the way that may not be
// searched) is taken by its text, as with Links::kept. Never fails; reads the disk only for
// Links::resolved.
std::filesystem::path canonical(const std::filesystem::path& path, Links links);

}  // namespace talonby::FolderPath
