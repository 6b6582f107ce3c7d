#pragma once
// Lets the user choose one folder. The chooser returns at once; `completion` is called exactly
// once, later, on the main thread, with the chosen folder's path or with nothing when the user
// cancelled. It does not check, store or remember the folder: the caller does.
#include <filesystem>
#include <functional>
#include <optional>

class QString;
class QWidget;

namespace talonby::app {

using FolderCompletion = std::function<void(std::optional<std::filesystem::path>)>;
// The seam the main view opens choosers through; tests put their own in its place.
using FolderChooser = std::function<void(QWidget* parent, FolderCompletion completion)>;

// A fresh, non-modal directory dialog ("Choose a folder", confirming button "Select"; folders
// only, one at a time, new folders allowed) for every call; the window stays usable meanwhile.
// The dialog opens within its screen's available area, its minimum cut to it (WindowFit).
void pickFolder(QWidget* parent, FolderCompletion completion);

// The file-system path of a folder the dialog names as `shown`: its bytes in the locale's file-name
// encoding; where such a path does not exist because a name on it is not valid in that encoding
// (shown with U+FFFD), each such name is the one entry of its folder that is shown the same way.
std::filesystem::path chosenFolderPath(const QString& shown);

}  // namespace talonby::app
