/*
 * Sorts a shot's files into those still present and those gone, using lstat alone, and builds the
 * ENOENT sentences for one gone file or a whole shot, naming the folder through
 * FileNames::folderName.
 */
#include "Files/ShotRemains.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "Files/FileNames.h"

namespace talonby::ShotRemains {

namespace fs = std::filesystem;

namespace {

std::string quoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

std::string folderOf(const fs::path& file) {
    // A bare file name has no parent, so the folder name is taken from ".".
    return quoted(FileNames::folderName(file.has_parent_path() ? file.parent_path() : fs::path(".")));
}

}  // namespace

Remains of(const std::vector<fs::path>& files) {
    Remains remains;
    for (const fs::path& file : files) {
        struct stat st;
        // lstat keeps a broken symbolic link counted as there; only ENOENT and ENOTDIR mean gone.
        const bool gone = ::lstat(file.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
        (gone ? remains.gone : remains.there).push_back(file);
    }
    return remains;
}

Error goneError(const fs::path& file) {
    return Error::posix(ENOENT, quoted(file.filename().string()) + " is no longer in " + folderOf(file) + ".");
}

Error noneLeftError(const std::vector<fs::path>& files) {
    if (files.empty()) return Error::posix(ENOENT, "The shot has no file left.");
    if (files.size() == 1) return goneError(files.front());
    std::string names;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Commas between names and "and" before the last: three files give “A”, “B” and “C”.
        if (i > 0) names += i + 1 == files.size() ? " and " : ", ";
        names += quoted(files[i].filename().string());
    }
    // The folder named is that of the first file.
    return Error::posix(ENOENT, names + " are no longer in " + folderOf(files.front()) + ".");
}

}  // namespace talonby::ShotRemains
