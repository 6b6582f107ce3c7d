#pragma once
// Moving a file or folder to the user's Trash, as the freedesktop.org Trash standard lays
// it out, so that the desktop's file manager can show and restore it: the item goes into
// files/ of a Trash folder and a .trashinfo file in info/ records its original path and the
// time of deletion.
//
// An item on the volume of the user's data home ($XDG_DATA_HOME, else ~/.local/share) goes to
// the Trash there, which is created when missing. An item on another volume goes to that
// volume's $topdir/.Trash/$uid (when $topdir/.Trash is a real folder with the sticky bit set) or
// else $topdir/.Trash-$uid; items are never copied across volumes. A failure leaves the item
// where it was.
#include <filesystem>
#include <optional>
#include <string>

#include "Models/Error.h"

namespace talonby::Trash {

// The error of a failed move to the Trash.
struct Failure {
    enum class Kind { notTrashable };
    static constexpr int notTrashableCode = Error::appNotTrashable;  // the code of its Error (domain app)

    Kind kind = Kind::notTrashable;
    std::string path;        // the item's name (never its folder)
    std::string underlying;  // the description of what went wrong

    // "Kept " + path + " — couldn't move it to the Trash: " + underlying
    std::string localizedDescription() const;
    // As an Error of domain app and code `notTrashableCode`; `cause` becomes its underlying error.
    Error error(std::optional<Error> cause = std::nullopt) const;
};

// Moves the item at `url` to the Trash and gives its path in the Trash (always known here).
// Fails with the error of a `Failure`, whose underlying error carries the errno.
Expected<std::optional<std::filesystem::path>> trash(const std::filesystem::path& url);

// Removes the records that moves of the item at `url` (still in its place) left in its Trash when
// their process died between naming the record and moving the item: records of its path with
// nothing under their name in files/. Made for an item that is to stay where it is, so that no
// record in the Trash stands for nothing; gives how many went. Nothing is made.
int forgetUnmoved(const std::filesystem::path& url);

}  // namespace talonby::Trash
