#include "Engine/LinkedFolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Files/FileNames.h"

namespace talonby::LinkedFolders {

namespace fs = std::filesystem;

std::optional<std::string> find(const fs::path& destination, const std::function<bool(const std::string&)>& filesInto) {
    const int fd = ::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return std::nullopt;
    }
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) continue;
        struct stat st;
        if (::fstatat(::dirfd(listing), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) continue;
        if (filesInto(name)) {
            found = name;
            break;
        }
    }
    ::closedir(listing);
    return found;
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
