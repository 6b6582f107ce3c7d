#pragma once
// The core library's resource bundle: a folder of data files and the classifier, found at run
// time. TALONBY_RESOURCES in the environment names it; otherwise the build tree's resources
// folder when it exists, else the installed share/talonby.
#include <filesystem>
#include <optional>
#include <string_view>

namespace talonby::ResourceBundle {

std::filesystem::path directory();
// The resource `name` + "." + `extension` (no dot; empty for none) when it exists.
std::optional<std::filesystem::path> url(std::string_view name, std::string_view extension);

}  // namespace talonby::ResourceBundle
