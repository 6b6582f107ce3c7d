#pragma once
// The user's base folders by the XDG Base Directory rules: a variable's value counts only when it
// is an absolute path, and the home folder is $HOME when absolute, else the one of the user's
// account entry.
#include <filesystem>
#include <optional>

namespace talonby::BaseDirectories {

// The user's home folder; absent when neither $HOME nor the account entry gives an absolute path.
std::optional<std::filesystem::path> home();

// $XDG_DATA_HOME, else ~/.local/share; absent without a home folder.
std::optional<std::filesystem::path> dataHome();

// $XDG_CACHE_HOME, else ~/.cache; absent without a home folder.
std::optional<std::filesystem::path> cacheHome();

}  // namespace talonby::BaseDirectories
