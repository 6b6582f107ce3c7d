/*
 * Files one camera shot (a leader, its partners and their sidecars) into a destination folder by
 * copying, then disposes of the originals when the mode sends them to the Trash. place picks the
 * folder and names; fileShot, or fileBeside for a shot an interrupted run began, copies every file
 * and gathers one block of warnings per file; finish then syncs and either disposes of the
 * originals at once or, with a journal, hands them back for dispose or keepOriginals. copiedAs_
 * records each copy with the identity its original had, so disposal can tell whether the original
 * is still the same file and whether the copy still stands. Every file created for a failing shot
 * is unlinked, newest first, and folders made for it are removed when empty.
 */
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
    const bool uncertain = folder == DestinationLayout::uncertainFolderName;
    // A shot that an interrupted run began, and whose copies were kept, is finished beside those
    // copies in their folder, whatever `folder` now says.
    if (keptFolder()) {
        std::vector<fs::path> files{listedLeader};
        files.insert(files.end(), shotPartners.begin(), shotPartners.end());
        // The copies kept used a number of the folder's numbering, as filing the shot afresh would.
        if (options.rename && !uncertain) ++perSpeciesCounter_[folder];
        const std::string leaderName = listedLeader.filename().string();
        auto filed = fileBeside(files, baseDest,
                                [&](const fs::path& partner, const Error& error) {
                                    return "Filed " + leaderName + " but not " + partner.filename().string() + ": " +
                                           error.localizedDescription();
                                },
                                options);
        if (uncertain && filed) {
            sidecarIndex_.forget(filed->copy.parent_path());
            // The copies just made join the stems taken in _Uncertain, and the sidecar index for
            // that folder is forgotten because its files changed.
            uncertainStems_.add(filed->copy.parent_path(), filed->created);
        }
        return filed;
    }
    auto remains = remainsOf(listedLeader, shotPartners);
    if (!remains) return remains.error();
    const fs::path& source = remains->there.front();
    // remainsOf guarantees at least one file left; the first one left stands as leader and the
    // rest as partners.
    const std::vector<fs::path> partners(remains->there.begin() + 1, remains->there.end());
    std::vector<fs::path> gone = remains->gone;
    std::vector<fs::path> listed{listedLeader};
    filing::append(listed, shotPartners);
    // Sidecars recorded by the interrupted run that are gone now are reported along with the
    // shot's gone files.
    filing::append(gone, begunSidecarsGone(listed));

    auto folderURL = filing::targetFolder(baseDest, folder, options.dateSubfolders, metadata, source);
    if (!folderURL) return folderURL.error();
    std::vector<fs::path> madeFolders;
    if (auto made = filing::makeFolder(*folderURL, madeFolders); !made) return made.error();
    // Made folders are recorded before any copy; if recording fails they are removed, so the shot
    // leaves nothing behind.
    if (auto noted = noteFolders(madeFolders); !noted) {
        filing::removeEmptyFolders(madeFolders);
        return noted.error();
    }

    const std::string sourceName = source.filename().string();
    const bool renamed = options.rename && !uncertain;
    std::string name = sourceName;
    if (renamed) {
        // The counter advances per folder only when a copy is named from it: for folder "Blue
        // Jay", a counter of 0 becomes 1 and an extension of jpg gives "Blue_Jay_001.jpg"; %03lld
        // is a minimum width, so 1234 stays "1234".
        const std::int64_t number = ++perSpeciesCounter_[folder];
        char digits[24];
        std::snprintf(digits, sizeof digits, "%03lld", static_cast<long long>(number));
        name = withExtension(filing::cleanedForFileName(folder) + "_" + digits, FileNames::extension(sourceName));
    }
    // In _Uncertain a shot's files are found again by their stem (the burst pass, pasted
    // decisions), so each shot takes a stem that no other file there starts with, nor any name
    // review.csv has listed or is to list (a row names its photograph for good, filed or not); its
    // partners take the leader's stem.
    if (uncertain) {
        // review.csv's names are read once per ShotFiling, the first time a shot goes to
        // _Uncertain; later shots rely on the stems added after each filing.
        if (!reviewedNamesTaken_) uncertainStems_.take(*folderURL, ReviewSpreadsheet::takenNames(baseDest));
        reviewedNamesTaken_ = true;
        name = uncertainStems_.freeName(*folderURL, sourceName);
    }
    // Whenever the leader's name changed, partners take the leader's final stem, including any
    // collision suffix, with their own extension; otherwise each keeps its own name.
    const bool partnersFollowLeader = renamed || name != sourceName;
    auto filed = fileShot(
        source, partners, gone, *folderURL, name,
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
    // Only folders this call made are removed, deepest first, and only when they are empty.
    if (!filed) filing::removeEmptyFolders(madeFolders);
    if (uncertain) {
        // Forgotten even on failure, because the filing may have added files to the folder and
        // then taken them back.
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
    // A shot with no file left at all fails, with an error built from every file listed.
    if (remains.there.empty()) return ShotRemains::noneLeftError(files);
    return remains;
}

Expected<ShotFiling::Filed> ShotFiling::fileShot(const fs::path& source, const std::vector<fs::path>& partners,
                                                 const std::vector<fs::path>& gone, const fs::path& folderURL,
                                                 const std::string& leaderName, const PartnerName& partnerName,
                                                 const PartnerWarning& partnerWarning, const SortOptions& options) {
    std::vector<fs::path> created;
    // takeBack unlinks every file this call created, newest first, so a failing shot leaves no
    // partial copies; the originals are untouched.
    auto takeBack = [&](const Error& error) -> Error {
        for (auto it = created.rbegin(); it != created.rend(); ++it) ::unlink(it->c_str());
        return error;
    };

    std::vector<fs::path> shotFiles{source};
    filing::append(shotFiles, partners);
    // The shot's sidecars are recorded in the journal before the first copy, so a killed run's
    // records already hold them.
    if (auto noted = noteSidecars(shotFiles); !noted) return noted.error();
    const fs::path target = DestinationLayout::resolveCollision(folderURL / leaderName);
    // A failed leader copy fails the shot before anything is created; when the source folder went
    // away, the error is the lost-source one with the copy error as its cause.
    if (auto copied = copy(source, target); !copied)
        return sourceLost() ? lostSourceError().causedBy(copied.error()) : copied.error();
    created.push_back(target);

    // One block per file of the shot, in order: its copy's warnings, then (once every copy is
    // written) the disposal of its original.
    std::vector<Block> blocks;
    // The sidecars of the shot's files so far, filed or found gone: a sidecar that several of
    // them share by stem is filed (or reported) once.
    std::vector<fs::path> filedSidecars;

    // Sidecars are copied right after the file they belong to; running out of space on one takes
    // the whole shot back.
    auto companions = copyCompanions(source, target, filedSidecars, created, true, &partnerWarning);
    if (!companions) return takeBack(companions.error());
    blocks.push_back(Block{source, true, companions->copied, companions->warnings});
    filing::append(filedSidecars, companions->copied);
    filing::append(filedSidecars, companions->gone);

    for (const fs::path& partner : partners) {
        const fs::path partnerTarget = DestinationLayout::resolveCollision(folderURL / partnerName(partner, target));
        if (auto copied = copy(partner, partnerTarget); !copied) {
            // Running out of space takes back the whole shot; any other partner failure only adds
            // a warning block and leaves the partner in place.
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
    // Files gone before filing get a block holding a warning, with no copy and nothing to dispose
    // of.
    for (const fs::path& file : gone)
        blocks.push_back(Block{file, false, {}, {partnerWarning(file, ShotRemains::goneError(file))}});

    return finish(target, created, {}, blocks, options);
}

Expected<ShotFiling::Filed> ShotFiling::finish(const fs::path& leaderCopy, std::vector<fs::path>& created,
                                               const std::vector<fs::path>& kept, const std::vector<Block>& blocks,
                                               const SortOptions& options) {
    auto takeBack = [&](const Error& error) -> Error {
        for (auto it = created.rbegin(); it != created.rend(); ++it) ::unlink(it->c_str());
        return error;
    };
    // A source that went away while the shot was copied may have kept some of its files from
    // it (a partner, a sidecar): the shot is taken back whole, to be filed again once it is back.
    if (sourceLost()) return takeBack(lostSourceError());
    // Before any original can leave, every copy of the shot, kept ones included, is synced; a
    // failed sync takes back the new copies but leaves the kept ones.
    if (options.mode == CopyMode::del) {
        std::vector<fs::path> toSync = kept;
        filing::append(toSync, created);
        if (auto synced = SafeFileOps::syncItems(toSync); !synced) return takeBack(synced.error());
    }

    std::vector<fs::path> made = kept;
    filing::append(made, created);
    Filed filed{leaderCopy, {}, made, {}};
    // With a journal and originals headed for the Trash, disposal is deferred: each block becomes
    // an Undisposed, with an empty original when its file was not copied, so disposals() and
    // dispose skip it.
    if (journal_ && options.mode == CopyMode::del) {
        // The run records the shot as filed first; `dispose` then sends the originals.
        for (const Block& block : blocks) {
            filing::append(filed.warnings, block.warnings);
            filed.undisposed.push_back(Undisposed{block.copied ? block.original : fs::path(), block.sidecars,
                                                  block.warnings});
        }
        return filed;
    }
    // Otherwise each copied original is disposed of now, in block order, and its disposal warnings
    // follow the block's own.
    for (const Block& block : blocks) {
        filing::append(filed.warnings, block.warnings);
        if (block.copied) filing::append(filed.warnings, disposeOriginal(block.original, block.sidecars, options));
    }
    return filed;
}

std::optional<std::string> ShotFiling::keptFolder() const {
    // Only a begun shot that kept copies has a folder; the anchor's recorded path is relative to
    // the destination and its first component is the folder, so "Heron/Heron_004.jpg" gives
    // "Heron".
    if (!forBegunShot() || !begun_->keepsCopies()) return std::nullopt;
    const fs::path& anchorCopy = begun_->anchor()->to;
    if (anchorCopy.is_absolute() || anchorCopy.empty()) return std::nullopt;
    return anchorCopy.begin()->string();
}

std::vector<fs::path> ShotFiling::begunSidecarsGone(const std::vector<fs::path>& files) const {
    std::vector<fs::path> gone;
    if (!forBegunShot()) return gone;
    // When the source is lost, a missing sidecar is missing because of that, not because it left
    // the shot.
    if (sourceLost()) return gone;
    std::vector<fs::path> known = begun_->sidecars, kept;
    // `known` holds the sidecars the run knew of plus originals it copied without keeping;
    // originals of kept copies are set apart, because their copies stand.
    for (const BegunShot::Copy& c : begun_->copies) (c.kept ? kept : known).push_back(c.from);
    for (const fs::path& sidecar : known) {
        const auto listed = [&](const std::vector<fs::path>& list) {
            return std::find(list.begin(), list.end(), sidecar) != list.end();
        };
        if (listed(files) || listed(kept) || listed(gone)) continue;
        // Each sidecar is listed at most once, and only when nothing of it remains.
        if (ShotRemains::of({sidecar}).there.empty()) gone.push_back(sidecar);
    }
    return gone;
}

std::vector<fs::path> ShotFiling::sidecarsGone(const std::vector<fs::path>& files) {
    std::vector<fs::path> gone = begunSidecarsGone(files);
    if (sourceLost()) return gone;
    for (const fs::path& file : files)
        for (const Sidecars::Companion& companion : sidecarIndex_.companions(file)) {
            // Sidecars this run trashed itself are not gone from the shot, and a sidecar already
            // listed is not listed again.
            if (trashedSidecars_.count(companion.url) || std::find(gone.begin(), gone.end(), companion.url) != gone.end())
                continue;
            if (ShotRemains::of({companion.url}).there.empty()) gone.push_back(companion.url);
        }
    return gone;
}

namespace {

// A copy kept from a begun shot whose original is gone or is another file now.
std::string keptCopyWarning(const fs::path& original, const fs::path& copy, const fs::path& baseDest,
                            CopiedOriginal::State state) {
    // An original with no parent path is taken to be in the current folder.
    const std::string folder = FileNames::folderName(original.has_parent_path() ? original.parent_path() : fs::path("."));
    const std::string head = "Kept the copy of " + original.filename().string() +
                             " made before the run was interrupted, \u201C" + copy.lexically_relative(baseDest).string() +
                             "\u201D: ";
    if (state == CopiedOriginal::State::gone)
        return head + "the original is no longer in \u201C" + folder + "\u201D.";
    return head + "the file named " + original.filename().string() + " in \u201C" + folder +
           "\u201D now is another one, and was left there.";
}

}  // namespace

Expected<ShotFiling::Filed> ShotFiling::fileBeside(const std::vector<fs::path>& files, const fs::path& baseDest,
                                                   const PartnerWarning& partnerWarning, const SortOptions& options) {
    const BegunShot& begun = *begun_;
    // Paths recorded relative to the destination are resolved against baseDest; absolute ones
    // stand as they are.
    const auto inDestination = [&](const fs::path& p) { return p.is_absolute() ? p : baseDest / p; };
    // Every file of the shot goes into the folder of the copy kept first, under its stem.
    const fs::path anchor = inDestination(begun.anchor()->to);
    const fs::path folderURL = anchor.parent_path();
    const std::string stem = FileNames::stem(anchor.filename().string());
    std::vector<fs::path> madeFolders;
    // The kept folder is made again if it was removed in the meantime, and is recorded like any
    // other made folder.
    if (auto made = filing::makeFolder(folderURL, madeFolders); !made) return made.error();
    if (auto noted = noteFolders(madeFolders); !noted) {
        filing::removeEmptyFolders(madeFolders);
        return noted.error();
    }
    // A missing file while the source is lost stops the run instead of being reported gone.
    if (std::any_of(files.begin(), files.end(), [](const fs::path& f) { return ShotRemains::of({f}).there.empty(); }) &&
        sourceLost())
        return lostSourceError();

    // The kept copies by original; a kept sidecar belongs to the file of the shot announced
    // before it, and is neither copied nor reported again.
    std::map<fs::path, fs::path> keptCopy;
    std::map<fs::path, std::vector<fs::path>> keptSidecars;
    std::vector<fs::path> kept, filedSidecars;
    // owner follows the order of begun.copies: each kept sidecar goes to the last file of the shot
    // seen before it, or to the first file when none was seen yet.
    fs::path owner = files.front();
    for (const BegunShot::Copy& c : begun.copies) {
        const bool shotFile = std::find(files.begin(), files.end(), c.from) != files.end();
        if (shotFile) owner = c.from;
        if (!c.kept) continue;
        const fs::path copy = inDestination(c.to);
        // Kept copies enter copiedAs_ with the identity their original had when copied, so
        // stillCopied can tell whether it has changed since.
        copiedAs_[c.from] = Copied{c.original, copy};
        kept.push_back(copy);
        if (shotFile) {
            keptCopy[c.from] = copy;
        } else {
            keptSidecars[owner].push_back(c.from);
            filedSidecars.push_back(c.from);
        }
    }
    const std::vector<fs::path> sidecarsGone = begunSidecarsGone(files);
    // Kept sidecars and begun sidecars now gone count as filed, so copyCompanions neither copies
    // nor reports them again.
    filing::append(filedSidecars, sidecarsGone);
    if (auto noted = noteSidecars(files); !noted) {
        filing::removeEmptyFolders(madeFolders);
        return noted.error();
    }

    std::vector<fs::path> created;
    auto takeBack = [&](const Error& error) -> Error {
        for (auto it = created.rbegin(); it != created.rend(); ++it) ::unlink(it->c_str());
        return error;
    };
    // Gives a warning only when the original is no longer the same file it was when copied.
    const auto keptWarnings = [&](const fs::path& original) {
        std::vector<std::string> warnings;
        const Copied& copied = copiedAs_.at(original);
        if (const auto state = stillCopied(original); state != CopiedOriginal::State::same)
            warnings.push_back(keptCopyWarning(original, copied.copy, baseDest, state));
        return warnings;
    };
    // The shot's copy is that of its first file filed (kept or copied now).
    std::optional<fs::path> leaderTarget;
    std::vector<Block> blocks;
    for (const fs::path& file : files) {
        fs::path target;
        Block block{file, false, {}, {}};
        if (const auto k = keptCopy.find(file); k != keptCopy.end()) {
            target = k->second;
            // Another file under the original's name stays; an original gone has its sidecars follow.
            block.copied = stillCopied(file) != CopiedOriginal::State::other;
            block.warnings = keptWarnings(file);
            for (const fs::path& sidecar : keptSidecars[file]) {
                // A kept sidecar is queued for disposal only when its original is still the same
                // file; a changed or gone one yields only its warning.
                filing::append(block.warnings, keptWarnings(sidecar));
                if (stillCopied(sidecar) == CopiedOriginal::State::same) block.sidecars.push_back(sidecar);
            }
        } else if (ShotRemains::of({file}).there.empty()) {
            blocks.push_back(Block{file, false, {}, {partnerWarning(file, ShotRemains::goneError(file))}});
            continue;
        } else {
            // Each file keeps its own extension under the shot's stem.
            const std::string name = withExtension(stem, FileNames::extension(file.filename().string()));
            target = DestinationLayout::resolveCollision(folderURL / name);
            if (auto copied = copy(file, target); !copied) {
                // A failure on the shot's first file, or running out of space, takes back the
                // whole shot; other files only get a warning.
                if (isOutOfSpace(copied.error()) || file == files.front()) return takeBack(copied.error());
                blocks.push_back(Block{file, false, {}, {partnerWarning(file, copied.error())}});
                continue;
            }
            created.push_back(target);
            block.copied = true;
        }
        if (!leaderTarget) leaderTarget = target;
        // Sidecars that were not kept are copied beside each file, whether that file was kept or
        // copied now.
        auto own = copyCompanions(file, target, filedSidecars, created, true, &partnerWarning);
        if (!own) return takeBack(own.error());
        filing::append(block.sidecars, own->copied);
        filing::append(block.warnings, own->warnings);
        filing::append(filedSidecars, own->copied);
        filing::append(filedSidecars, own->gone);
        blocks.push_back(std::move(block));
    }
    for (const fs::path& sidecar : sidecarsGone)
        blocks.push_back(Block{sidecar, false, {}, {partnerWarning(sidecar, ShotRemains::goneError(sidecar))}});
    // When no file of the shot was filed, the anchor's path stands as the shot's copy.
    auto filed = finish(leaderTarget.value_or(anchor), created, kept, blocks, options);
    // Folders this call made are removed again, when empty, after a failed finish.
    if (!filed) filing::removeEmptyFolders(madeFolders);
    return filed;
}

std::optional<std::string> ShotFiling::copyGoneWarning(const fs::path& original) const {
    const auto it = copiedAs_.find(original);
    // No warning when the original has no recorded copy or its copy still stands.
    if (it == copiedAs_.end() || CopiedOriginal::copyStands(it->second.copy, it->second.identity)) return std::nullopt;
    const fs::path& copy = it->second.copy;
    // The copy is named relative to the destination when one is set, and by its file name alone
    // otherwise.
    return CopiedOriginal::copyGoneWarning(original,
                                           destination_.empty() ? copy.filename() : copy.lexically_relative(destination_));
}

CopiedOriginal::State ShotFiling::stillCopied(const fs::path& original) const {
    if (const auto it = copiedAs_.find(original); it != copiedAs_.end())
        return CopiedOriginal::stateOf(original, it->second.identity, it->second.copy);
    // Without a recorded copy only presence is checked: a missing file is gone and a present one
    // counts as the same.
    return ShotRemains::of({original}).there.empty() ? CopiedOriginal::State::gone : CopiedOriginal::State::same;
}

std::vector<RunJournal::Disposal> ShotFiling::Filed::disposals() const {
    std::vector<RunJournal::Disposal> list;
    // Entries with an empty original, for files that were not copied, carry no disposal, and their
    // sidecars are dropped with them.
    for (const Undisposed& u : undisposed)
        if (!u.original.empty()) list.push_back(RunJournal::Disposal{u.original, u.sidecars});
    return list;
}

std::vector<std::string> ShotFiling::dispose(Filed& filed, const SortOptions& options) {
    std::vector<std::string> warnings;
    // Undisposed is cleared afterwards, so a second call disposes of nothing, and filed.warnings
    // is replaced by the full list, disposal warnings included.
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
        // Each copied original is reported as not trashable, with `why` as the reason; nothing is
        // sent to the Trash.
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
    // Without a claim, the message is built from an empty path.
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

Status ShotFiling::noteSidecars(const std::vector<fs::path>& files) {
    if (!journal_) return ok();
    std::vector<fs::path> sidecars;
    // Companion URLs shared by several files of the shot are recorded only once.
    for (const fs::path& file : files)
        for (const Sidecars::Companion& companion : sidecarIndex_.companions(file))
            if (std::find(sidecars.begin(), sidecars.end(), companion.url) == sidecars.end())
                sidecars.push_back(companion.url);
    return journal_->shotSidecars(index_, sidecars);
}

Status ShotFiling::copy(const fs::path& from, const fs::path& to) {
    // The copy is announced in the journal before it starts, and it is not made if the
    // announcement fails.
    if (journal_)
        if (auto announced = journal_->copying(index_, from, to); !announced) return announced;
    // The original's identity is read before copying, so the record describes the file as it was
    // when copying began.
    const auto identity = CopiedOriginal::of(from);
    // Copies are left for the disk to catch up with, except where originals go to the Trash:
    // there every copy of the shot is synced before the first original leaves (fileShot).
    Status copied = SafeFileOps::copyItem(from, to, SafeFileOps::Durability::written);
    // Only a successful copy of an original whose identity could be read is recorded; later
    // disposal decisions rest on that record.
    if (copied && identity) copiedAs_[from] = Copied{*identity, to};
    return copied;
}

ShotFiling::PlacedCompanions ShotFiling::placeCompanions(const fs::path& photo, const fs::path& placed,
                                                         const std::vector<fs::path>& alreadyFiled) {
    std::vector<fs::path> created;
    // With stopWhenFull false, copyCompanions never returns an error, so value() holds a result;
    // nothing here takes back the copies it creates.
    return std::move(copyCompanions(photo, placed, alreadyFiled, created, false).value());
}

Expected<ShotFiling::PlacedCompanions> ShotFiling::copyCompanions(const fs::path& photo, const fs::path& placed,
                                                                  const std::vector<fs::path>& alreadyFiled,
                                                                  std::vector<fs::path>& created, bool stopWhenFull,
                                                                  const PartnerWarning* goneWarning) {
    PlacedCompanions result;
    const std::string placedName = placed.filename().string();
    for (const Sidecars::Companion& companion : sidecarIndex_.companions(photo)) {
        // Sidecars already filed for an earlier file of the shot are skipped.
        if (std::find(alreadyFiled.begin(), alreadyFiled.end(), companion.url) != alreadyFiled.end()) continue;
        // Only a regular file in the photograph's own folder is its sidecar: a symbolic link
        // (wherever it points) or anything else of that name is passed over. One gone since the
        // folder was listed is reported as a file of the shot that could not be filed.
        std::error_code ec;
        // symlink_status looks at the entry itself; an error reading it leaves a type that is not
        // regular, so that sidecar is skipped.
        const fs::file_type type = fs::symlink_status(companion.url, ec).type();
        // A missing sidecar counts as gone only when a warning callback was given, this run did
        // not trash it, and the source is not lost.
        if (type == fs::file_type::not_found && goneWarning && !trashedSidecars_.count(companion.url) &&
            !sourceLost()) {
            result.warnings.push_back((*goneWarning)(companion.url, ShotRemains::goneError(companion.url)));
            result.gone.push_back(companion.url);
            continue;
        }
        if (type != fs::file_type::regular) continue;
        // The companion derives its copy's name from the placed file's name, and the copy goes
        // into the placed file's folder with any collision resolved.
        const fs::path target =
            DestinationLayout::resolveCollision(placed.parent_path() / companion.destinationName(placedName));
        if (auto copied = copy(companion.url, target); !copied) {
            // Running out of space stops the shot only when asked to; otherwise the sidecar stays
            // in place with a warning.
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
    // Originals leave only in del mode; every other mode keeps them and adds no warnings.
    if (options.mode != CopyMode::del) return {};
    const SourceClaim unclaimed;
    // An original claimed by another run is kept, with its sidecars, and reported.
    if (const auto claimed = (claim_ ? *claim_ : unclaimed).claimedByAnother(original))
        return {SourceClaim::keptWarning(original, *claimed)};
    // An original gone since it was copied has left the source as the Trash would take it; its
    // sidecars follow it all the same.
    const auto state = stillCopied(original);
    // An original replaced by another file stays where it is, and so do its sidecars.
    if (state == CopiedOriginal::State::other) return {CopiedOriginal::notTrashedWarning(original)};
    // When the original is unchanged but its copy no longer stands, nothing is trashed, sidecars
    // included.
    if (auto copyGone = copyGoneWarning(original); state == CopiedOriginal::State::same && copyGone)
        return {*copyGone};
    // An original with no entry in copiedAs_ is trashed whatever stillCopied reports; a failed
    // trash keeps every sidecar.
    if (state == CopiedOriginal::State::same || !copiedAs_.count(original))
        if (auto trashed = Trash::trash(original); !trashed) return {trashed.error().localizedDescription()};
    std::vector<std::string> warnings;
    for (const fs::path& companion : companions) {
        const auto sidecarState = stillCopied(companion);
        // Sidecars are handled one by one, and a failure on one does not stop the others.
        if (sidecarState == CopiedOriginal::State::gone) continue;
        if (sidecarState == CopiedOriginal::State::other) {
            warnings.push_back(CopiedOriginal::notTrashedWarning(companion));
            continue;
        }
        if (auto copyGone = copyGoneWarning(companion)) {
            warnings.push_back(*copyGone);
            continue;
        }
        // Trashed sidecars are remembered, so later lookups do not report them as gone from a
        // shot.
        if (auto trashed = Trash::trash(companion); !trashed)
            warnings.push_back(trashed.error().localizedDescription());
        else
            trashedSidecars_.insert(companion);
    }
    return warnings;
}

Expected<bool> ShotFiling::moveOutOfUncertain(const fs::path& from, const fs::path& baseDest,
                                              const std::string& folder) {
    // Delegates to UncertainFolder::moveOut, passing this object's sidecar index.
    return UncertainFolder::moveOut(sidecarIndex_, from, baseDest, folder);
}

}  // namespace talonby
