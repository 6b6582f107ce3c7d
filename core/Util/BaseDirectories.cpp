/*
 * Finds the home folder and the XDG data and cache folders; a variable counts only when its value
 * begins with '/', and each default is built below home, so it is absent without one.
 */
#include "Util/BaseDirectories.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace talonby::BaseDirectories {

namespace fs = std::filesystem;

namespace {

bool absolute(const char* text) { return text && text[0] == '/'; }

std::optional<fs::path> lookup(const char* variable, const fs::path& belowHome) {
    // An unset, empty or relative value falls through to the default, e.g. XDG_CACHE_HOME=cache
    // gives $HOME/.cache.
    if (const char* value = std::getenv(variable); absolute(value)) return fs::path(value);
    auto base = home();
    if (!base) return std::nullopt;
    return *base / belowHome;
}

}  // namespace

std::optional<fs::path> home() {
    if (const char* value = std::getenv("HOME"); absolute(value)) return fs::path(value);
    if (const passwd* pw = ::getpwuid(::getuid()); pw && absolute(pw->pw_dir)) return fs::path(pw->pw_dir);
    return std::nullopt;
}

std::optional<fs::path> dataHome() { return lookup("XDG_DATA_HOME", fs::path(".local") / "share"); }

std::optional<fs::path> cacheHome() { return lookup("XDG_CACHE_HOME", ".cache"); }

}  // namespace talonby::BaseDirectories
