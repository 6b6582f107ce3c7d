/*
 * Locates the resource folder and checks for named files in it; url looks up the folder again on
 * every call.
 */
#include "Util/ResourceBundle.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace talonby::ResourceBundle {

std::filesystem::path directory() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("TALONBY_RESOURCES"); env && *env) return env;
    std::error_code ec;
    std::filesystem::path build = TALONBY_BUILD_RESOURCES_DIR;
    if (std::filesystem::is_directory(build, ec)) return build;
    return TALONBY_INSTALL_RESOURCES_DIR;
}

std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension) {
    std::string file(name);
    if (!extension.empty()) file += "." + std::string(extension);
    std::filesystem::path p = directory() / file;
    std::error_code ec;
    // An error while checking counts like a missing file and gives nullopt.
    if (std::filesystem::exists(p, ec)) return p;
    return std::nullopt;
}

}  // namespace talonby::ResourceBundle
