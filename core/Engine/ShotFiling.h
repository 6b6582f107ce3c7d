#pragma once
// Filing a run's camera shots into the destination: the copy of a shot (its leader, its partners
// and the sidecars of each) into its species or uncertain folder, the disposal of originals in
// delete mode, and a burst-promoted copy moved out of the uncertain folder. Nothing filed replaces
// a file (DestinationLayout::resolveCollision). It keeps the numbering of renamed copies, the
// stems taken in _Uncertain and a cache of folder listings for sidecars; one thread uses it at a
// time (the run that owns it).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Files/CopiedOriginal.h"
#include "Files/ShotRemains.h"
#include "Files/Sidecars.h"
#include "Files/StemRegistry.h"
#include "Files/SourceClaim.h"
#include "Media/PhotoMetadata.h"
#include "Models/DomainTypes.h"
#include "Models/Error.h"
#include "Run/BegunShot.h"
#include "Run/RunJournal.h"

namespace talonby {

class ShotFiling {
public:
    // One file of a filed shot whose original waits for the Trash (see `attach`): its copy's
    // warnings, and the sidecars copied with it, which follow it.
    struct Undisposed {
        std::filesystem::path original;
        std::vector<std::filesystem::path> sidecars;
        std::vector<std::string> warnings;
    };
    // Where a shot's leader was copied, the warnings of everything after that copy, and every
    // file the filing made (the copies of the leader, the partners and their sidecars).
    struct Filed {
        std::filesystem::path copy;
        std::vector<std::string> warnings;
        std::vector<std::filesystem::path> created;
        // In delete mode while a journal is attached: the files of the shot, in order, whose
        // originals go to the Trash with `dispose`. Empty otherwise.
        std::vector<Undisposed> undisposed;

        // The originals (with their sidecars) that `dispose` sends to the Trash.
        std::vector<RunJournal::Disposal> disposals() const;
    };

    // Attaches a run's journal (none: detaches it) and names the photograph `index` that the
    // next filing is for. While attached, every copy is announced in the journal before it is
    // made (an announcement that fails fails that copy), the folders made for a shot are noted,
    // and in delete mode the originals of a filed shot stay where they are until `dispose`, so
    // that the run records the shot as filed before the first original leaves.
    void attach(RunJournal* journal, std::int64_t index = 0) {
        journal_ = journal;
        index_ = index;
    }
    // The claim of the run on its photographs' folder (none: the run's ended); an original that
    // another run claims (SourceClaim::claimedByAnother) is kept where it is, with a warning, and
    // a shot filed while that folder went away (SourceClaim::lost) fails with lostSourceError.
    void claim(const SourceClaim* claim) { claim_ = claim; }
    // The error of a shot that could not be filed because the folder of the run's photographs is
    // gone (app code Error::appSourceLost), with its sentence naming the folder.
    Error lostSourceError() const;
    static std::string lostSourceMessage(const std::filesystem::path& source);
    // Notes folders made for the current shot in the attached journal.
    Status noteFolders(const std::vector<std::filesystem::path>& made);
    // Notes the sidecars of the current shot's `files` (from the folder listings) in the
    // attached journal, as its filing begins.
    Status noteSidecars(const std::vector<std::filesystem::path>& files);
    // Sends the originals of `filed` to the Trash as fileShot would have: each file's original
    // once its copy is written, then (only when that worked) its copied sidecars. Gives the
    // shot's warnings in full, each file's copy warnings followed by those of its disposal, and
    // sets `filed.warnings` to them.
    std::vector<std::string> dispose(Filed& filed, const SortOptions& options);
    // Leaves the originals of `filed` where they are, each with the Trash's warning that names
    // `why`; gives the shot's warnings in full as dispose does.
    std::vector<std::string> keepOriginals(Filed& filed, const Error& why);

    // The shot that a run whose process died had begun to file (BegunShot), for the run that
    // continues it; none: no such shot. When the filing is for its photograph (`attach`), `place`
    // and FindFiling::place file it as `fileBeside` says when it keeps copies, and otherwise
    // afresh, a sidecar announced for it and gone since being a warning as a file gone is.
    void continueBegunShot(std::optional<BegunShot> shot) { begun_ = std::move(shot); }
    // The folder (the first part of its path in the destination: a species folder or _Uncertain)
    // of the kept copies of the begun shot, when the filing is for its photograph and it keeps
    // copies; the shot is filed there, whatever its identification says now.
    std::optional<std::string> keptFolder() const;

    // Files one sort-mode shot into *baseDest*/*folder*[/*day*] (no day folder in _Uncertain):
    // copies the leader (renamed *folder*_NNN when asked, outside _Uncertain; in _Uncertain under
    // a stem no other file there starts with, nor any name review.csv lists or is to list), its
    // partners under the leader's stem and the
    // sidecars of each, then disposes of the originals in delete mode (fileShot). The shot is
    // what is left of it (remainsOf): its first file still there leads it, and each file gone
    // since the run's list was made is a partner warning. Fails when no file of the shot is
    // left, the folder cannot be made, the leader cannot be copied, or the shot is taken back for
    // a full volume or for a source folder that went away, leaving no folder of its own making;
    // every other failure is a returned warning. A number given to a renamed copy stays used even
    // when the call fails.
    Expected<Filed> place(const std::filesystem::path& source, const std::vector<std::filesystem::path>& shotPartners,
                          const std::filesystem::path& baseDest, const std::string& folder,
                          const SortOptions& options, const PhotoMetadata& metadata);

    // Copies a shot into `folderURL`: the leader as `leaderName`, each partner under the name
    // `partnerName` gives (from the partner and the leader's copy), with their sidecars; then,
    // once every copy is written (and, in delete mode, synced), disposes of the originals. A copy
    // that fails because the volume is full, a failed sync, or the run's source folder gone once
    // the copies are made takes back every copy of the shot and fails the call, so a resumed run
    // files the whole shot once; any other partner failure becomes `partnerWarning`, and so does
    // each file of `gone` (the shot's files gone before it was filed, ShotRemains::goneError) and
    // each sidecar found gone when its turn came.
    using PartnerName = std::function<std::string(const std::filesystem::path& partner,
                                                  const std::filesystem::path& leaderCopy)>;
    using PartnerWarning = std::function<std::string(const std::filesystem::path& partner, const Error& error)>;
    Expected<Filed> fileShot(const std::filesystem::path& source, const std::vector<std::filesystem::path>& partners,
                             const std::vector<std::filesystem::path>& gone, const std::filesystem::path& folderURL,
                             const std::string& leaderName, const PartnerName& partnerName,
                             const PartnerWarning& partnerWarning, const SortOptions& options);
    // Files the rest of the begun shot beside its kept copies (when keptFolder() has a value):
    // into the folder of its leader's copy, each file not yet copied under that copy's stem. An
    // original whose copy is kept is not copied again, and in delete mode goes to the Trash only
    // while it is still the file that was copied (its sidecars then follow it); a copy kept for a
    // file gone or replaced is a warning saying so. Each of `files` (the shot as listed, leader
    // first) gone since, and each sidecar announced for the shot and gone since, is a partner
    // warning. Fails as fileShot does, taking back only the copies it made.
    Expected<Filed> fileBeside(const std::vector<std::filesystem::path>& files, const std::filesystem::path& baseDest,
                               const PartnerWarning& partnerWarning, const SortOptions& options);
    // The sidecars announced for the begun shot that are not among `files` and are gone since,
    // when the filing is for its photograph.
    std::vector<std::filesystem::path> begunSidecarsGone(const std::vector<std::filesystem::path>& files) const;

    // The sidecars of `files` (a shot) that are gone since the run knew them: those of its folder
    // listings (listed now where not listed yet) and those announced for the begun shot, but
    // those the run itself sent to the Trash; none while the run's source is lost.
    std::vector<std::filesystem::path> sidecarsGone(const std::vector<std::filesystem::path>& files);

    // What is left of the shot of `source` and its `partners` (ShotRemains::of). Fails with
    // lostSourceError when files are gone because the folder of the run's photographs went away
    // (SourceClaim::lost), and with ShotRemains::noneLeftError when no file of the shot is left.
    Expected<ShotRemains::Remains> remainsOf(const std::filesystem::path& source,
                                             const std::vector<std::filesystem::path>& partners) const;

    struct PlacedCompanions {
        std::vector<std::filesystem::path> copied;  // source paths of the sidecars copied
        std::vector<std::string> warnings;
        std::vector<std::filesystem::path> gone;  // sidecars listed beside the photograph, gone since
    };
    // Copies the sidecars of `photo` beside its copy `placed`. Sidecars listed in `alreadyFiled`
    // (those of the shot's earlier files) are passed over, so a sidecar that a shot's files share
    // by stem is filed once, with the first of them.
    PlacedCompanions placeCompanions(const std::filesystem::path& photo, const std::filesystem::path& placed,
                                     const std::vector<std::filesystem::path>& alreadyFiled = {});
    // In delete mode: the original to the Trash, then (only when that worked) its copied sidecars.
    // An original or sidecar that is no longer the file the run copied stays where it is, with a
    // warning (CopiedOriginal); an original gone since it was copied is passed over, and its
    // sidecars go all the same.
    std::vector<std::string> disposeOriginal(const std::filesystem::path& original,
                                             const std::vector<std::filesystem::path>& companions,
                                             const SortOptions& options);

    // Moves a burst-promoted copy (with its siblings and sidecars) out of _Uncertain into
    // *baseDest*/*folder* (UncertainFolder::moveOut); false when the copy is no longer there.
    Expected<bool> moveOutOfUncertain(const std::filesystem::path& from, const std::filesystem::path& baseDest,
                                      const std::string& folder);

    // The last number given per species folder to a renamed copy.
    const std::map<std::string, std::int64_t>& perSpeciesCounter() const { return perSpeciesCounter_; }
    // Sets the numbering: empty for a run that starts afresh, the carried one for a continued run.
    void setNumbering(std::map<std::string, std::int64_t> counter) { perSpeciesCounter_ = std::move(counter); }
    // Forgets the folder listings and the stems taken in _Uncertain, so that a run sees its
    // folders as they are when it starts; `destination` is the run's (its copies are named
    // relative to it in warnings).
    void startRun(std::filesystem::path destination = {}) {
        destination_ = std::move(destination);
        sidecarIndex_ = SidecarIndex();
        uncertainStems_.clear();
        reviewedNamesTaken_ = false;
        trashedSidecars_.clear();
        copiedAs_.clear();
    }

private:
    // Whether the folder of the run's photographs went away (SourceClaim::lost).
    bool sourceLost() const;
    // SafeFileOps::copyItem, announced first in the attached journal.
    Status copy(const std::filesystem::path& from, const std::filesystem::path& to);
    // placeCompanions, recording each copy in `created`; with `stopWhenFull` a copy that fails
    // because the volume is full fails the call instead of becoming a warning. With
    // `goneWarning`, a sidecar gone since its folder was listed becomes that warning (and is
    // listed in `gone`); without it, it is passed over as any sidecar that is not a regular file.
    Expected<PlacedCompanions> copyCompanions(const std::filesystem::path& photo, const std::filesystem::path& placed,
                                              const std::vector<std::filesystem::path>& alreadyFiled,
                                              std::vector<std::filesystem::path>& created, bool stopWhenFull,
                                              const PartnerWarning* goneWarning = nullptr);

    std::map<std::string, std::int64_t> perSpeciesCounter_;
    SidecarIndex sidecarIndex_;
    StemRegistry uncertainStems_;  // stems taken in _Uncertain during the run
    bool reviewedNamesTaken_ = false;  // whether uncertainStems_ holds the names review.csv lists or is to list
    // Sidecars the run sent to the Trash: one that another shot of the same stem finds gone (a
    // HEIC and a JPEG of one name) went with the shot filed first, and is no file gone from it.
    std::set<std::filesystem::path> trashedSidecars_;
    // Each original copied (or kept from a begun shot): what it was when copied, and its copy.
    struct Copied {
        CopiedOriginal::Identity identity;
        std::filesystem::path copy;
    };
    std::map<std::filesystem::path, Copied> copiedAs_;
    std::optional<BegunShot> begun_;
    // What is at `original` against its copy (CopiedOriginal::stateOf); for a file the run did
    // not copy, `same` when something is there.
    CopiedOriginal::State stillCopied(const std::filesystem::path& original) const;
    // The warning of an original that stays because its copy no longer stands in the destination
    // (CopiedOriginal::copyStands); none when it stands, or when the run did not copy it.
    std::optional<std::string> copyGoneWarning(const std::filesystem::path& original) const;
    std::filesystem::path destination_;
    // Whether the filing is for the begun shot's photograph.
    bool forBegunShot() const { return begun_ && begun_->index == index_; }
    // The files `copied` made and the blocks of a shot, once every copy is made: the shot taken
    // back when its source went away, the copies (and `kept`) synced in delete mode, and the
    // shot's warnings and disposals (fileShot).
    struct Block {
        std::filesystem::path original;
        bool copied = false;
        std::vector<std::filesystem::path> sidecars;
        std::vector<std::string> warnings;
    };
    Expected<Filed> finish(const std::filesystem::path& leaderCopy, std::vector<std::filesystem::path>& created,
                           const std::vector<std::filesystem::path>& kept, const std::vector<Block>& blocks,
                           const SortOptions& options);
    RunJournal* journal_ = nullptr;
    const SourceClaim* claim_ = nullptr;
    std::int64_t index_ = 0;
};

}  // namespace talonby
