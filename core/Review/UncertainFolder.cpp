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
// The folder inside the preview folder for the previews of copies whose names are too long to
// take the suffix: one folder per copy, named as the copy, holding its preview under one name.
// No flat preview takes this name, since every one ends in the suffix.
constexpr std::string_view longNamesFolderName = "long-names";
constexpr std::string_view longNamePreview = "preview.jpg";
// What AtomicFile adds to a name for the replacement it writes first: "." before, and "." and
// eight hexadecimal digits after.
constexpr std::size_t replacementExtra = 10;

std::filesystem::path previewFolder(const std::filesystem::path& uncertain) {
    return uncertain / DestinationLayout::previewFolderName;
}

std::filesystem::path longNamesFolder(const std::filesystem::path& uncertain) {
    return previewFolder(uncertain) / longNamesFolderName;
}

// The longest name, in bytes, that a folder on `folder`'s file system takes: never above 255, the
// bound of the system's calls, also where a file system counts its names otherwise.
std::size_t nameLimit(const std::filesystem::path& folder) {
    const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    return limit > 0 && limit < 255 ? static_cast<std::size_t>(limit) : 255;
}

// Whether the preview of `copyName` goes straight into the preview folder as copyName + ".jpg".
bool takesFlatName(const std::filesystem::path& uncertain, std::string_view copyName) {
    return copyName.size() + previewSuffix.size() + replacementExtra <= nameLimit(uncertain);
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

// Whether nothing lies at `p` (not even a dangling link).
bool isGone(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
}

std::vector<std::string> namesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    return names;
}

bool isRegularFile(const std::filesystem::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes the preview in a long name's own folder `folder` (unless `keepPreview`) and the
// replacements cut short there, then the folder once it is empty.
void pruneLongNameFolder(const std::filesystem::path& folder, bool keepPreview) {
    for (const std::string& name : namesIn(folder)) {
        const bool ours = isCutShort(name) || (!keepPreview && name == longNamePreview);
        if (ours && isRegularFile(folder / name)) ::unlink((folder / name).c_str());
    }
    ::rmdir(folder.c_str());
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

std::string previewName(const std::filesystem::path& uncertain, const std::string& copyName) {
    const std::string folder(DestinationLayout::previewFolderName);
    if (takesFlatName(uncertain, copyName)) return folder + "/" + copyName + std::string(previewSuffix);
    return folder + "/" + std::string(longNamesFolderName) + "/" + copyName + "/" + std::string(longNamePreview);
}

Expected<std::string> writePreview(const std::filesystem::path& uncertain, const std::string& copyName,
                                   const std::vector<std::uint8_t>& jpeg) {
    const std::string name = previewName(uncertain, copyName);
    const std::filesystem::path file = uncertain / name;
    // Each folder on the way, from the preview folder down, made as needed and never a link.
    for (std::filesystem::path folder = previewFolder(uncertain);; folder = folder / *file.lexically_relative(folder).begin()) {
        if (auto made = SafeFileOps::createDirectories(folder); !made) return made.error();
        if (!isOwnFolder(folder)) return Error::posix(ENOTDIR, "The previews' folder is a link to another folder.");
        if (folder == file.parent_path()) break;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    if (auto written = AtomicFile::replace(file, bytes, std::nullopt, SafeFileOps::Durability::written); !written)
        return written.error();
    return name;
}

void removePreview(const std::filesystem::path& uncertain, const std::string& copyName) {
    const std::filesystem::path previews = previewFolder(uncertain);
    if (!isOwnFolder(previews)) return;
    ::unlink((previews / (copyName + std::string(previewSuffix))).c_str());
    const std::filesystem::path longNames = longNamesFolder(uncertain);
    if (isOwnFolder(longNames) && isOwnFolder(longNames / copyName)) {
        ::unlink((longNames / copyName / longNamePreview).c_str());
        ::rmdir((longNames / copyName).c_str());
        ::rmdir(longNames.c_str());
    }
    ::rmdir(previews.c_str());
}

void prunePreviews(const std::filesystem::path& uncertain) {
    const std::filesystem::path folder = previewFolder(uncertain);
    if (!isOwnFolder(folder)) return;
    for (const std::string& name : namesIn(folder)) {
        const std::filesystem::path file = folder / name;
        if (!isRegularFile(file)) continue;
        if (!isCutShort(name)) {
            if (!endsWith(name, previewSuffix)) continue;  // nothing of ours
            if (!isGone(uncertain / name.substr(0, name.size() - previewSuffix.size()))) continue;  // only a copy that is gone
        }
        ::unlink(file.c_str());
    }
    const std::filesystem::path longNames = longNamesFolder(uncertain);
    if (isOwnFolder(longNames)) {
        for (const std::string& name : namesIn(longNames))
            if (isOwnFolder(longNames / name)) pruneLongNameFolder(longNames / name, !isGone(uncertain / name));
        ::rmdir(longNames.c_str());
    }
    ::rmdir(folder.c_str());
}

}  // namespace talonby::UncertainFolder
