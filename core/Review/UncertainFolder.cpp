#include "Review/UncertainFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <system_error>
#include <vector>

#include "Files/AtomicFile.h"
#include "Files/DestinationLayout.h"
#include "Files/SafeFileOps.h"
#include "Files/Shots.h"

namespace talonby::UncertainFolder {

namespace {

constexpr std::string_view previewSuffix = ".jpg";

std::filesystem::path previewFolder(const std::filesystem::path& uncertain) {
    return uncertain / DestinationLayout::previewFolderName;
}

// Whether `folder` is a folder itself, not a link to one: previews are written and removed only
// in a preview folder of our own making, never through a link to somewhere else.
bool isOwnFolder(const std::filesystem::path& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool endsWith(std::string_view text, std::string_view end) {
    return text.size() > end.size() && text.substr(text.size() - end.size()) == end;
}

// A preview's replacement cut short (AtomicFile): "." + the preview's name + "." + eight
// hexadecimal digits.
bool isCutShort(std::string_view name) {
    if (name.size() < 1 + previewSuffix.size() + 9 || name[0] != '.') return false;
    const std::string_view digits = name.substr(name.size() - 8);
    return name[name.size() - 9] == '.' && endsWith(name.substr(0, name.size() - 9), previewSuffix) &&
           digits.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Moves each sidecar beside `placedName` in `speciesFolder`; failures are passed over.
void moveSidecars(const std::vector<Sidecars::Companion>& sidecars,
                  const std::filesystem::path& speciesFolder, const std::string& placedName) {
    for (const auto& sidecar : sidecars) {
        const auto target = DestinationLayout::resolveCollision(speciesFolder / sidecar.destinationName(placedName));
        (void)SafeFileOps::moveItem(sidecar.url, target);
    }
}

}  // namespace

Expected<bool> moveOut(SidecarIndex& index, const std::filesystem::path& from,
                       const std::filesystem::path& baseDest, const std::string& folder) {
    std::error_code ec;
    if (!std::filesystem::exists(from, ec)) return false;

    const std::filesystem::path speciesFolder = baseDest / folder;
    if (auto created = SafeFileOps::createDirectories(speciesFolder); !created) return created.error();
    const std::filesystem::path target = DestinationLayout::resolveCollision(speciesFolder / from.filename());

    // Looked up before anything moves: the sidecars through the cache, the siblings from a fresh
    // listing of the copy's folder.
    const std::vector<Sidecars::Companion> sidecars = index.companions(from);
    const std::filesystem::path uncertain = from.parent_path();
    std::vector<std::string> listing;
    for (std::filesystem::directory_iterator it(uncertain, ec), end; !ec && it != end; it.increment(ec))
        listing.push_back(it->path().filename().string());
    const std::vector<std::string> siblings = Shots::siblingNames(from.filename().string(), listing);

    if (auto moved = SafeFileOps::moveItem(from, target); !moved) return moved.error();

    for (const std::string& sibling : siblings) {
        const std::filesystem::path source = uncertain / sibling;
        const std::vector<Sidecars::Companion> siblingSidecars = index.companions(source);
        const std::filesystem::path siblingTarget = DestinationLayout::resolveCollision(speciesFolder / sibling);
        if (!SafeFileOps::moveItem(source, siblingTarget)) continue;
        removePreview(uncertain, sibling);
        moveSidecars(siblingSidecars, speciesFolder, siblingTarget.filename().string());
    }
    moveSidecars(sidecars, speciesFolder, target.filename().string());
    removePreview(uncertain, from.filename().string());

    if (!sidecars.empty()) index.forget(uncertain);
    return true;
}

std::string previewName(const std::string& copyName) {
    return std::string(DestinationLayout::previewFolderName) + "/" + copyName + std::string(previewSuffix);
}

Expected<std::string> writePreview(const std::filesystem::path& uncertain, const std::string& copyName,
                                   const std::vector<std::uint8_t>& jpeg) {
    if (auto made = SafeFileOps::createDirectories(previewFolder(uncertain)); !made) return made.error();
    if (!isOwnFolder(previewFolder(uncertain)))
        return Error::posix(ENOTDIR, "The previews' folder is a link to another folder.");
    const std::string name = previewName(copyName);
    const std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    if (auto written = AtomicFile::replace(uncertain / name, bytes, std::nullopt, SafeFileOps::Durability::written);
        !written)
        return written.error();
    return name;
}

void removePreview(const std::filesystem::path& uncertain, const std::string& copyName) {
    if (!isOwnFolder(previewFolder(uncertain))) return;
    if (::unlink((uncertain / previewName(copyName)).c_str()) == 0) ::rmdir(previewFolder(uncertain).c_str());
}

void prunePreviews(const std::filesystem::path& uncertain) {
    const std::filesystem::path folder = previewFolder(uncertain);
    if (!isOwnFolder(folder)) return;
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    for (const std::string& name : names) {
        const std::filesystem::path file = folder / name;
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (!isCutShort(name)) {
            if (!endsWith(name, previewSuffix)) continue;  // nothing of ours
            const std::filesystem::path copy = uncertain / name.substr(0, name.size() - previewSuffix.size());
            if (::lstat(copy.c_str(), &st) == 0 || errno != ENOENT) continue;  // only a copy that is gone
        }
        ::unlink(file.c_str());
    }
    ::rmdir(folder.c_str());
}

}  // namespace talonby::UncertainFolder
