#pragma once
// A run's claim on the folder its photographs come from, so that no other run sends to the Trash
// an original that the first still needs. While a run goes it holds a shared lock (an open file
// description lock, released when the process dies) on the innermost folder that holds all of
// its photographs. A run in delete mode asks, before each original goes to the Trash, whether
// another run claims a folder around it; such an original stays where it is.
//
// The claim also tells when that folder goes away under the run (moved, removed, its card
// unplugged or its volume unmounted): a photograph that cannot be read then is not at fault, the
// source is gone.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "Models/PathList.h"
#include "Util/UniqueFd.h"

namespace talonby {

class SourceClaim {
public:
    // Claims nothing (asking still sees the claims of every run).
    SourceClaim() = default;
    // Claims the innermost folder holding every path of `photographs`; claims nothing when the
    // list is empty or the folder cannot be opened.
    explicit SourceClaim(const PathList& photographs);
    SourceClaim(SourceClaim&& other) noexcept;
    SourceClaim& operator=(SourceClaim&& other) noexcept;
    SourceClaim(const SourceClaim&) = delete;
    SourceClaim& operator=(const SourceClaim&) = delete;

    // The claimed folder (empty when none).
    const std::filesystem::path& folder() const { return folder_; }
    // The innermost folder holding every photograph (empty for none).
    const std::filesystem::path& source() const { return source_; }
    // Whether the source folder is gone since the claim was made: its path no longer leads to a
    // folder, or leads to another one (not the same device and inode: moved away and another put
    // in its place, or its volume unmounted). False when it could not be opened at the claim.
    bool lost() const;
    // The innermost folder around `item` that a run other than this one claims, if any.
    std::optional<std::filesystem::path> claimedByAnother(const std::filesystem::path& item) const;

    // The warning of an original kept because another run claims `folder` around it.
    static std::string keptWarning(const std::filesystem::path& original, const std::filesystem::path& folder);

    // The innermost folder holding every path of `paths` (empty for an empty list).
    static std::filesystem::path commonFolder(const PathList& paths);

private:
    std::filesystem::path folder_;
    UniqueFd fd_;
    std::filesystem::path source_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_;  // device and inode
};

}  // namespace talonby
