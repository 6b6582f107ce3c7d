/*
 * Compares folders as the window sees them: each path is first resolved through
 * FolderPath::canonical with links resolved, and the results are compared whole or element by
 * element. folderRelation checks equality first, then each direction of strict containment, and
 * otherwise returns apart. lastComponent works on the path's text alone and resolves nothing.
 */
#include "store/FolderPaths.h"

#include <algorithm>
#include <system_error>

#include "Util/FolderPath.h"

namespace talonby::app {

namespace fs = std::filesystem;

namespace {

fs::path resolved(const fs::path& path) { return FolderPath::canonical(path, FolderPath::Links::resolved); }

// Whether `inner` lies strictly inside `outer` (both resolved).
bool strictlyInside(const fs::path& inner, const fs::path& outer) {
    // Steps through outer's elements and inner's elements together. Every element of outer must
    // equal the element of inner at the same place, and inner must then have at least one more
    // element. Example: outer /a/b and inner /a/b/c give true; inner /a/b gives false; inner /a/bc
    // gives false, because elements are compared whole and not as text prefixes.
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing empty element
        if (i == inner.end() || *i != *o) return false;
    }
    return i != inner.end();
}

}  // namespace

std::string lastComponent(const fs::path& path) {
    // Only '/' counts as a separator. "Birds//" loses both trailing slashes and gives "Birds", and
    // "/" is emptied entirely, so it gives "".
    std::string text = path.string();
    while (!text.empty() && text.back() == '/') text.pop_back();
    const auto slash = text.rfind('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

FolderRelation folderRelation(const fs::path& source, const fs::path& destination) {
    const fs::path s = resolved(source);
    const fs::path d = resolved(destination);
    // Equality is tested before containment. Neither containment test can be true for equal paths,
    // because each needs inner to be strictly longer.
    if (s == d) return FolderRelation::same;
    if (strictlyInside(d, s)) return FolderRelation::destinationInsideSource;
    if (strictlyInside(s, d)) return FolderRelation::sourceInsideDestination;
    return FolderRelation::apart;
}

bool sameFolder(const fs::path& a, const fs::path& b) { return resolved(a) == resolved(b); }

}  // namespace talonby::app
