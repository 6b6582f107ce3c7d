/*
 * Makes one folder path absolute and canonical, either by its text or through the file system.
 */
#include "Util/FolderPath.h"

namespace talonby::FolderPath {

namespace fs = std::filesystem;

fs::path canonical(const fs::path& path, Links links) {
    std::error_code ec;
    fs::path p = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec) p = path;
    if (links == Links::resolved) {
        fs::path real = fs::weakly_canonical(p, ec);
        p = ec ? p.lexically_normal() : std::move(real);
    } else {
        p = p.lexically_normal();
    }
    // "/x/a/" normalizes to "/x/a/" with an empty filename and becomes "/x/a"; "/" has no relative
    // path and stays.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // a trailing separator
    return p;
}

}  // namespace talonby::FolderPath
