#include "Engine/ShotFiling.h"

#include <algorithm>
#include <cstdio>
#include <unistd.h>

#include "Engine/FilingSupport.h"
#include "Files/DestinationLayout.h"
#include "Files/FileNames.h"
#include "Files/SafeFileOps.h"
#include "Files/Trash.h"
#include "Review/ReviewSpreadsheet.h"
#include "Review/UncertainFolder.h"

namespace talonby {

namespace fs = std::filesystem;

namespace {

std::string withExtension(const std::string& stem, const std::string& extension) {
    return extension.empty() ? stem : stem + "." + extension;
}

}  // namespace

Expected<ShotFiling::Filed> ShotFiling::place(const fs::path& listedLeader, const std::vector<fs::path>& shotPartners,
                                              const fs::path& baseDest, const std::string& folder,
                                              const SortOptions& options, const PhotoMetadata& metadata) {
    auto remains = remainsOf(listedLeader, shotPartners);
    if (!remains) return remains.error();
    const fs::path& source = remains->there.front();
    const std::vector<fs::path> partners(remains->there.begin() + 1, remains->there.end());

    const bool uncertain = folder == DestinationLayout::uncertainFolderName;
    auto folderURL = filing::targetFolder(baseDest, folder, options.dateSubfolders, metadata, source);
    if (!folderURL) return folderURL.error();
    std::vector<fs::path> madeFolders;
    if (auto made = filing::makeFolder(*folderURL, madeFolders); !made) return made.error();
    if (auto noted = noteFolders(madeFolders); !noted) {
        filing::removeEmptyFolders(madeFolders);
        return noted.error();
    }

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
    // decisions), so each shot takes a stem that no other file there starts with, nor any name
    // review.csv has listed (a row names its photograph for good, filed or not); its partners
    // take the leader's stem.
    if (uncertain) {
        if (!reviewedNamesTaken_) uncertainStems_.take(*folderURL, ReviewSpreadsheet::listedNames(baseDest));
        reviewedNamesTaken_ = true;
        name = uncertainStems_.freeName(*folderURL, sourceName);
    }
    const bool partnersFollowLeader = renamed || name != sourceName;
    auto filed = fileShot(
        source, partners, remains->gone, *folderURL, name,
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
    if (!filed) filing::removeEmptyFolders(madeFolders);
    if (uncertain) {
        sidecarIndex_.forget(*folderURL);
        if (filed) uncertainStems_.add(*folderURL, filed->created);
    }
    return filed;
}

Expected<ShotRemains::Remains> ShotFiling::remainsOf(const fs::path& source, const std::vector<fs::path>& partners) const {
    std::vector<fs::path> files{source};
    files.insert(files.end(), partners.begin(), partners.end());
    ShotRemains::Remains remains = ShotRemains::of(files);
    // Files that went with the folder of the run's photographs are not gone from their shot: the
    // run stops, to file the shot whole once the folder is back.
    if (!remains.gone.empty() && sourceLost()) return lostSourceError();
    if (remains.there.empty()) return ShotRemains::noneLeftError(files);
    return remains;
}

Expected<ShotFiling::Filed> ShotFiling::fileShot(const fs::path& source, const std::vector<fs::path>& partners,
                                                 const std::vector<fs::path>& gone, const fs::path& folderURL,
                                                 const std::string& leaderName, const PartnerName& partnerName,
                                                 const PartnerWarning& partnerWarning, const SortOptions& options) {
    std::vector<fs::path> created;
    auto takeBack = [&](const Error& error) -> Error {
        for (auto it = created.rbegin(); it != created.rend(); ++it) ::unlink(it->c_str());
        return error;
    };

    const fs::path target = DestinationLayout::resolveCollision(folderURL / leaderName);
    if (auto copied = copy(source, target); !copied)
        return sourceLost() ? lostSourceError().causedBy(copied.error()) : copied.error();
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
    // The sidecars of the shot's files so far, filed or found gone: a sidecar that several of
    // them share by stem is filed (or reported) once.
    std::vector<fs::path> filedSidecars;

    auto companions = copyCompanions(source, target, filedSidecars, created, true, &partnerWarning);
    if (!companions) return takeBack(companions.error());
    blocks.push_back(Block{source, true, companions->copied, companions->warnings});
    filing::append(filedSidecars, companions->copied);
    filing::append(filedSidecars, companions->gone);

    for (const fs::path& partner : partners) {
        const fs::path partnerTarget = DestinationLayout::resolveCollision(folderURL / partnerName(partner, target));
        if (auto copied = copy(partner, partnerTarget); !copied) {
            if (isOutOfSpace(copied.error())) return takeBack(copied.error());
            blocks.push_back(Block{partner, false, {}, {partnerWarning(partner, copied.error())}});
            continue;
        }
        created.push_back(partnerTarget);
        auto own = copyCompanions(partner, partnerTarget, filedSidecars, created, true, &partnerWarning);
        if (!own) return takeBack(own.error());
        blocks.push_back(Block{partner, true, own->copied, own->warnings});
        filing::append(filedSidecars, own->copied);
        filing::append(filedSidecars, own->gone);
    }
    for (const fs::path& file : gone)
        blocks.push_back(Block{file, false, {}, {partnerWarning(file, ShotRemains::goneError(file))}});

    // A source that went away while the shot was copied may have kept some of its files from
    // it (a partner, a sidecar): the shot is taken back whole, to be filed again once it is back.
    if (sourceLost()) return takeBack(lostSourceError());
    if (options.mode == CopyMode::del)
        if (auto synced = SafeFileOps::syncItems(created); !synced) return takeBack(synced.error());

    Filed filed{target, {}, created, {}};
    if (journal_ && options.mode == CopyMode::del) {
        // The run records the shot as filed first; `dispose` then sends the originals.
        for (const Block& block : blocks) {
            filing::append(filed.warnings, block.warnings);
            filed.undisposed.push_back(Undisposed{block.copied ? block.original : fs::path(), block.sidecars,
                                                  block.warnings});
        }
        return filed;
    }
    for (const Block& block : blocks) {
        filing::append(filed.warnings, block.warnings);
        if (block.copied) filing::append(filed.warnings, disposeOriginal(block.original, block.sidecars, options));
    }
    return filed;
}

std::vector<RunJournal::Disposal> ShotFiling::Filed::disposals() const {
    std::vector<RunJournal::Disposal> list;
    for (const Undisposed& u : undisposed)
        if (!u.original.empty()) list.push_back(RunJournal::Disposal{u.original, u.sidecars});
    return list;
}

std::vector<std::string> ShotFiling::dispose(Filed& filed, const SortOptions& options) {
    std::vector<std::string> warnings;
    for (const Undisposed& u : filed.undisposed) {
        filing::append(warnings, u.warnings);
        if (!u.original.empty()) filing::append(warnings, disposeOriginal(u.original, u.sidecars, options));
    }
    filed.undisposed.clear();
    filed.warnings = warnings;
    return warnings;
}

std::vector<std::string> ShotFiling::keepOriginals(Filed& filed, const Error& why) {
    std::vector<std::string> warnings;
    for (const Undisposed& u : filed.undisposed) {
        filing::append(warnings, u.warnings);
        if (!u.original.empty())
            warnings.push_back(Trash::Failure{Trash::Failure::Kind::notTrashable, u.original.filename().string(),
                                              why.localizedDescription()}
                                   .localizedDescription());
    }
    filed.undisposed.clear();
    filed.warnings = warnings;
    return warnings;
}

bool ShotFiling::sourceLost() const { return claim_ && claim_->lost(); }

Error ShotFiling::lostSourceError() const {
    return Error::app(Error::appSourceLost, lostSourceMessage(claim_ ? claim_->source() : fs::path()));
}

std::string ShotFiling::lostSourceMessage(const fs::path& source) {
    return "The folder of the photographs, \u201C" + FileNames::folderName(source) +
           "\u201D, was moved, removed or unplugged while the run was reading it, so the run stopped. Once it "
           "is back, the run can be resumed.";
}

Status ShotFiling::noteFolders(const std::vector<fs::path>& made) {
    return journal_ ? journal_->madeFolders(index_, made) : ok();
}

Status ShotFiling::copy(const fs::path& from, const fs::path& to) {
    if (journal_)
        if (auto announced = journal_->copying(index_, from, to); !announced) return announced;
    // Copies are left for the disk to catch up with, except where originals go to the Trash:
    // there every copy of the shot is synced before the first original leaves (fileShot).
    return SafeFileOps::copyItem(from, to, SafeFileOps::Durability::written);
}

ShotFiling::PlacedCompanions ShotFiling::placeCompanions(const fs::path& photo, const fs::path& placed,
                                                         const std::vector<fs::path>& alreadyFiled) {
    std::vector<fs::path> created;
    return std::move(copyCompanions(photo, placed, alreadyFiled, created, false).value());
}

Expected<ShotFiling::PlacedCompanions> ShotFiling::copyCompanions(const fs::path& photo, const fs::path& placed,
                                                                  const std::vector<fs::path>& alreadyFiled,
                                                                  std::vector<fs::path>& created, bool stopWhenFull,
                                                                  const PartnerWarning* goneWarning) {
    PlacedCompanions result;
    const std::string placedName = placed.filename().string();
    for (const Sidecars::Companion& companion : sidecarIndex_.companions(photo)) {
        if (std::find(alreadyFiled.begin(), alreadyFiled.end(), companion.url) != alreadyFiled.end()) continue;
        // Only a regular file in the photograph's own folder is its sidecar: a symbolic link
        // (wherever it points) or anything else of that name is passed over. One gone since the
        // folder was listed is reported as a file of the shot that could not be filed.
        std::error_code ec;
        const fs::file_type type = fs::symlink_status(companion.url, ec).type();
        if (type == fs::file_type::not_found && goneWarning && !trashedSidecars_.count(companion.url) &&
            !sourceLost()) {
            result.warnings.push_back((*goneWarning)(companion.url, ShotRemains::goneError(companion.url)));
            result.gone.push_back(companion.url);
            continue;
        }
        if (type != fs::file_type::regular) continue;
        const fs::path target =
            DestinationLayout::resolveCollision(placed.parent_path() / companion.destinationName(placedName));
        if (auto copied = copy(companion.url, target); !copied) {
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

std::vector<std::string> ShotFiling::disposeOriginal(const fs::path& original,
                                                     const std::vector<fs::path>& companions,
                                                     const SortOptions& options) {
    if (options.mode != CopyMode::del) return {};
    const SourceClaim unclaimed;
    if (const auto claimed = (claim_ ? *claim_ : unclaimed).claimedByAnother(original))
        return {SourceClaim::keptWarning(original, *claimed)};
    if (auto trashed = Trash::trash(original); !trashed) return {trashed.error().localizedDescription()};
    std::vector<std::string> warnings;
    for (const fs::path& companion : companions) {
        std::error_code ec;
        if (fs::symlink_status(companion, ec).type() == fs::file_type::not_found) continue;
        if (auto trashed = Trash::trash(companion); !trashed)
            warnings.push_back(trashed.error().localizedDescription());
        else
            trashedSidecars_.insert(companion);
    }
    return warnings;
}

Expected<bool> ShotFiling::moveOutOfUncertain(const fs::path& from, const fs::path& baseDest,
                                              const std::string& folder) {
    return UncertainFolder::moveOut(sidecarIndex_, from, baseDest, folder);
}

}  // namespace talonby
