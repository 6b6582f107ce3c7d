#pragma once
// Folder paths as the window shows and compares them: file-system paths, never URLs.
#include <filesystem>
#include <string>

namespace talonby::app {

// The last component of `path`, trailing separators ignored ("Birds/" gives "Birds"); empty for
// the root or an empty path.
std::string lastComponent(const std::filesystem::path& path);

enum class FolderRelation { apart, same, destinationInsideSource, sourceInsideDestination };

// How the destination lies against the source once "." and ".." and symbolic links are resolved
// (a part that does not exist yet is taken as written).
FolderRelation folderRelation(const std::filesystem::path& source, const std::filesystem::path& destination);

// Whether two paths name the same folder.
bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace talonby::app
