#pragma once
// Shows a folder in the user's file manager. The application holds one; tests put a recorder in
// its place.
#include <QString>
#include <filesystem>
#include <functional>

namespace talonby {

class FolderRevealer {
public:
    virtual ~FolderRevealer() = default;
    // The file manager's name in the platform's words, for the button that reveals.
    virtual QString buttonTitle() const = 0;
    // Brings the file manager forward with `folder` selected. Returns at once; `unshown` is called
    // once, later, on the main thread, when no file manager could show the folder.
    virtual void reveal(const std::filesystem::path& folder, std::function<void()> unshown) = 0;
};

}  // namespace talonby
