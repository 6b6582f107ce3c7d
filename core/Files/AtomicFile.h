#pragma once
// Replacing a small file whole: the new contents are written to a fresh file beside it, synced,
// renamed over the old one, and the folder is synced, so a reader (or a crash) sees either the
// old file or the complete new one, never a part.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "Models/Error.h"

namespace talonby::AtomicFile {

// Writes `bytes` as the file `target` (whose folder must exist), replacing any file there.
// The file gets `permissions` when given, else 0666 less the umask. Fails with the errno of the
// failing call and "Could not write <name>: <reason>"; the older file, if any, then stays as it
// was and nothing else is left behind.
Status replace(const std::filesystem::path& target, std::string_view bytes,
               std::optional<mode_t> permissions = std::nullopt);

// Removes the fresh files that a process killed inside `replace` left beside `target` (named
// "." + its name + "." + eight hexadecimal digits); gives how many it removed.
int removeTemporaries(const std::filesystem::path& target);

}  // namespace talonby::AtomicFile
