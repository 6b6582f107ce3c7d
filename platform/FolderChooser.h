#pragma once
// Lets the user choose one folder. The chooser returns at once; `completion` is called exactly
// once, later, on the main thread, with the chosen folder's path or with nothing when the user
// cancelled. It does not check, store or remember the folder: the caller does.
#include <filesystem>
#include <functional>
#include <optional>

class QWidget;

namespace talonby::app {

using FolderCompletion = std::function<void(std::optional<std::filesystem::path>)>;
// The seam the main view opens choosers through; tests put their own in its place.
using FolderChooser = std::function<void(QWidget* parent, FolderCompletion completion)>;

// A fresh, non-modal directory dialog ("Choose a folder", confirming button "Select"; folders
// only, one at a time, new folders allowed) for every call; the window stays usable meanwhile.
void pickFolder(QWidget* parent, FolderCompletion completion);

}  // namespace talonby::app
