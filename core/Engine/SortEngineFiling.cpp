// Sort-mode filing: the copy of a shot into its species or uncertain folder, its sidecars, and
// the disposal of originals in delete mode.
#include "Engine/SortEngineFiling.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <unistd.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "Engine/SortEngine.h"
#include "Files/FileNames.h"
#include "Files/PhotoDate.h"
#include "Files/SafeFileOps.h"
#include "Files/Trash.h"

namespace talonby {

namespace fs = std::filesystem;

namespace filing {

namespace {

// Whether `name` names one folder inside its parent: not empty, not "." or "..", no slash or NUL.
bool isOneComponent(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

Expected<fs::path> targetFolder(const fs::path& baseDest, const std::string& folder, bool dateSubfolders,
                                const PhotoMetadata& metadata, const fs::path& source) {
    fs::path url = baseDest / folder;
    if (dateSubfolders && folder != SortEngine::uncertainFolderName) {
        std::string day = PhotoDate::string(metadata, source);
        // A capture day that would not stay one folder inside the species folder counts as no
        // capture day: the file's own day names the folder.
        if (!isOneComponent(day)) {
            PhotoMetadata undated = metadata;
            undated.captureDate.reset();
            day = PhotoDate::string(undated, source);
        }
        if (!isOneComponent(day)) return Error::posix(EINVAL, "The capture day of " + source.filename().string() +
                                                                  " cannot name a folder.");
        url /= day;
    }
    return url;
}

Status makeFolder(const fs::path& folder, std::vector<fs::path>& made) {
    made.clear();
    std::error_code ec;
    for (fs::path p = folder; !p.empty() && p.has_relative_path(); p = p.parent_path()) {
        if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) break;
        made.push_back(p);
    }
    auto status = SafeFileOps::createDirectories(folder);
    if (!status) removeEmptyFolders(made);
    return status;
}

void removeEmptyFolders(const std::vector<fs::path>& made) {
    for (const fs::path& p : made) ::rmdir(p.c_str());  // fails, harmlessly, when not empty
}

std::string cleanedForFileName(const std::string& folder) {
    std::string out;
    const auto* s = reinterpret_cast<const uint8_t*>(folder.data());
    const int32_t length = static_cast<int32_t>(folder.size());
    bool keptLast = false;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) {  // not UTF-8: dropped
            keptLast = false;
            continue;
        }
        const uint32_t category = U_GET_GC_MASK(c);
        bool keep;
        if (c == ' ' || c == '_') {
            out += '_';
            keptLast = true;
            continue;
        } else if (category & U_GC_M_MASK) {
            keep = keptLast;  // a combining mark stays with the letter it belongs to
        } else {
            keep = (category & (U_GC_L_MASK | U_GC_N_MASK)) != 0;
        }
        if (keep) out.append(folder, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        keptLast = keep;
    }
    return out;
}

}  // namespace filing

namespace {

std::string withExtension(const std::string& stem, const std::string& extension) {
    return extension.empty() ? stem : stem + "." + extension;
}

}  // namespace

Expected<std::vector<std::string>> SortEngine::place(const fs::path& source, const std::vector<fs::path>& shotPartners,
                                                     const fs::path& baseDest, const std::string& folder,
                                                     const SortOptions& options, const PhotoMetadata& metadata) {
    const bool uncertain = folder == uncertainFolderName;
    auto folderURL = filing::targetFolder(baseDest, folder, options.dateSubfolders, metadata, source);
    if (!folderURL) return folderURL.error();
    std::vector<fs::path> madeFolders;
    if (auto made = filing::makeFolder(*folderURL, madeFolders); !made) return made.error();

    const std::string sourceName = source.filename().string();
    const bool renamed = options.rename && !uncertain;
    std::string name = sourceName;
    if (renamed) {
        const std::int64_t number = ++perSpeciesCounter_[folder];
        char digits[24];
        std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(number));
        name = withExtension(filing::cleanedForFileName(folder) + "_" + digits, FileNames::extension(sourceName));
    }
    // In _Uncertain a shot's files are found again by their stem (the burst pass, pasted
    // decisions), so each shot takes a stem that no other file there starts with; its partners
    // take the leader's stem.
    if (uncertain) name = uncertainStems_.freeName(*folderURL, sourceName);
    const bool partnersFollowLeader = renamed || name != sourceName;
    auto warnings = fileShot(
        source, shotPartners, *folderURL, name,
        [&](const fs::path& partner, const fs::path& leaderTarget) {
            const std::string partnerName = partner.filename().string();
            return partnersFollowLeader ? withExtension(FileNames::stem(leaderTarget.filename().string()),
                                                        FileNames::extension(partnerName))
                                        : partnerName;
        },
        [&](const fs::path& partner, const Error& error) {
            return "Filed " + sourceName + " but not " + partner.filename().string() + ": " +
                   error.localizedDescription();
        },
        options);
    if (!warnings) filing::removeEmptyFolders(madeFolders);
    if (uncertain) {
        sidecarIndex_.forget(*folderURL);
        if (warnings) uncertainStems_.add(*folderURL, lastCreated_);
    }
    return warnings;
}

Expected<std::vector<std::string>> SortEngine::fileShot(
    const fs::path& source, const std::vector<fs::path>& partners, const fs::path& folderURL,
    const std::string& leaderName, const std::function<std::string(const fs::path&, const fs::path&)>& partnerName,
    const std::function<std::string(const fs::path&, const Error&)>& partnerWarning, const SortOptions& options) {
    std::vector<fs::path> created;
    auto takeBack = [&](const Error& error) -> Error {
        for (auto it = created.rbegin(); it != created.rend(); ++it) ::unlink(it->c_str());
        return error;
    };

    // Copies are left for the disk to catch up with, except where originals go to the Trash:
    // there every copy of the shot is synced (below) before the first original leaves.
    const auto durability = SafeFileOps::Durability::written;
    const fs::path target = resolveCollision(folderURL / leaderName);
    if (auto copied = SafeFileOps::copyItem(source, target, durability); !copied) return copied.error();
    created.push_back(target);

    // One block per file of the shot, in order: its copy's warnings, then (once every copy is
    // written) the disposal of its original.
    struct Block {
        fs::path original;
        bool copied = false;
        std::vector<fs::path> sidecars;
        std::vector<std::string> warnings;
    };
    std::vector<Block> blocks;
    std::vector<fs::path> filedSidecars;

    auto companions = copyCompanions(source, target, filedSidecars, created, true);
    if (!companions) return takeBack(companions.error());
    blocks.push_back(Block{source, true, companions->copied, companions->warnings});
    filing::append(filedSidecars, companions->copied);

    for (const fs::path& partner : partners) {
        const fs::path partnerTarget = resolveCollision(folderURL / partnerName(partner, target));
        if (auto copied = SafeFileOps::copyItem(partner, partnerTarget, durability); !copied) {
            if (isOutOfSpace(copied.error())) return takeBack(copied.error());
            blocks.push_back(Block{partner, false, {}, {partnerWarning(partner, copied.error())}});
            continue;
        }
        created.push_back(partnerTarget);
        auto own = copyCompanions(partner, partnerTarget, filedSidecars, created, true);
        if (!own) return takeBack(own.error());
        blocks.push_back(Block{partner, true, own->copied, own->warnings});
        filing::append(filedSidecars, own->copied);
    }

    if (options.mode == CopyMode::del)
        if (auto synced = SafeFileOps::syncItems(created); !synced) return takeBack(synced.error());

    lastPlacedURL_ = target;
    lastCreated_ = created;
    std::vector<std::string> warnings;
    for (const Block& block : blocks) {
        filing::append(warnings, block.warnings);
        if (block.copied) filing::append(warnings, disposeOriginal(block.original, block.sidecars, options));
    }
    return warnings;
}

SortEngine::PlacedCompanions SortEngine::placeCompanions(const fs::path& photo, const fs::path& placed,
                                                         const std::vector<fs::path>& alreadyFiled) {
    std::vector<fs::path> created;
    return std::move(copyCompanions(photo, placed, alreadyFiled, created, false).value());
}

Expected<SortEngine::PlacedCompanions> SortEngine::copyCompanions(const fs::path& photo, const fs::path& placed,
                                                                  const std::vector<fs::path>& alreadyFiled,
                                                                  std::vector<fs::path>& created, bool stopWhenFull) {
    PlacedCompanions result;
    const std::string placedName = placed.filename().string();
    for (const Sidecars::Companion& companion : sidecarIndex_.companions(photo)) {
        if (std::find(alreadyFiled.begin(), alreadyFiled.end(), companion.url) != alreadyFiled.end()) continue;
        // Only a regular file in the photograph's own folder is its sidecar: a symbolic link
        // (wherever it points) or anything else of that name is passed over.
        std::error_code ec;
        if (fs::symlink_status(companion.url, ec).type() != fs::file_type::regular) continue;
        const fs::path target =
            resolveCollision(placed.parent_path() / companion.destinationName(placedName));
        if (auto copied = SafeFileOps::copyItem(companion.url, target, SafeFileOps::Durability::written); !copied) {
            if (stopWhenFull && isOutOfSpace(copied.error())) return copied.error();
            result.warnings.push_back("Kept " + companion.url.filename().string() +
                                      " where it was — couldn't file it with " + photo.filename().string() +
                                      ": " + copied.error().localizedDescription());
            continue;
        }
        created.push_back(target);
        result.copied.push_back(companion.url);
    }
    return result;
}

std::vector<std::string> SortEngine::disposeOriginal(const fs::path& original,
                                                     const std::vector<fs::path>& companions,
                                                     const SortOptions& options) {
    if (options.mode != CopyMode::del) return {};
    if (auto trashed = Trash::trash(original); !trashed) return {trashed.error().localizedDescription()};
    std::vector<std::string> warnings;
    for (const fs::path& companion : companions) {
        std::error_code ec;
        if (fs::symlink_status(companion, ec).type() == fs::file_type::not_found) continue;
        if (auto trashed = Trash::trash(companion); !trashed)
            warnings.push_back(trashed.error().localizedDescription());
    }
    return warnings;
}

}  // namespace talonby
