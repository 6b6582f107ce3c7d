#pragma once
// Shows a folder in the user's file manager. The application holds one; tests put a recorder in
// its place.
#include <QString>
#include <filesystem>

namespace talonby {

class FolderRevealer {
public:
    virtual ~FolderRevealer() = default;
    // The file manager's name in the platform's words, for the button that reveals.
    virtual QString buttonTitle() const = 0;
    // Brings the file manager forward with `folder` selected. Returns at once; nothing is reported.
    virtual void reveal(const std::filesystem::path& folder) = 0;
};

}  // namespace talonby
