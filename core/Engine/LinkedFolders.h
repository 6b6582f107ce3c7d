#pragma once
// A run files photographs only into folders that are inside its destination: a species folder or
// `_Uncertain` that is a symbolic link (to a folder on another disk, say) is refused before the
// run files anything, as pasted decisions and a killed run's records refuse what lies behind a
// link, so that no photograph is filed where they cannot reach it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "Models/Error.h"

namespace talonby::LinkedFolders {

// The first entry directly in `destination` that is a symbolic link and whose name `filesInto`
// says a run files into; none when there is none (or the destination cannot be listed).
std::optional<std::string> find(const std::filesystem::path& destination,
                                const std::function<bool(const std::string& name)>& filesInto);

// The error of a run refused for the link `name` in `destination` ("“Jabiru” in “dest” is a link
// to a folder elsewhere, ..."), domain app, code Error::appLinkedFolder; `midRun`: the run met it
// as it was to file a photograph there, and stops to be resumed.
Error refusal(const std::filesystem::path& destination, const std::string& name, bool midRun = false);

// Whether `destination`/`name` is a symbolic link (its entry looked at, not followed).
bool isLink(const std::filesystem::path& destination, const std::string& name);

}  // namespace talonby::LinkedFolders
