/*
 * Finds and reports symbolic links among the folders a run files into, reading each entry itself,
 * with lstat or fstatat without following, so that a link is never followed.
 */
#include "Engine/LinkedFolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files/FileNames.h"
#include "Files/OwnFiles.h"

namespace talonby::LinkedFolders {

namespace fs = std::filesystem;

std::optional<std::string> find(const fs::path& destination, const std::function<bool(const std::string&)>& filesInto) {
    int error = 0;
    // A destination that cannot be opened yields none rather than an error, so the run is not
    // refused for it here.
    const UniqueFd dir = OwnFiles::openFolder(destination, error);
    if (!dir.valid()) return std::nullopt;
    for (const std::string& name : OwnFiles::names(dir.get())) {
        struct stat st;
        // Names are looked up relative to the opened folder, so each is checked in the folder that
        // was listed; filesInto is asked only about entries that are links.
        if (::fstatat(dir.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) && filesInto(name))
            return name;
    }
    return std::nullopt;
}

Error refusal(const fs::path& destination, const std::string& name, bool midRun) {
    const std::string folder = "\u201C" + FileNames::folderName(destination) + "\u201D";
    return Error::app(Error::appLinkedFolder,
                      "\u201C" + name + "\u201D in " + folder +
                          " is a link to a folder elsewhere, and photographs are filed only into folders inside "
                          "the destination, so " + (midRun ? "the run stopped" : "nothing was filed") +
                          ". Move that folder into " + folder + " in place of the link, or remove the link, and " +
                          (midRun ? "resume the run." : "sort again."));
}

bool isLink(const fs::path& destination, const std::string& name) {
    struct stat st;
    return ::lstat((destination / name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace talonby::LinkedFolders
