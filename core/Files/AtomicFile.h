#pragma once
// Replacing a small file whole: the new contents are written to a fresh file beside it and
// renamed over the old one, so a reader sees either the old file or the complete new one, never a
// part. A durable replacement also syncs the file before the rename and the folder after it, so
// that a crash too leaves the old file or the whole new one.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "Files/SafeFileOps.h"
#include "Models/Error.h"

namespace talonby::AtomicFile {

// Writes `bytes` as the file `target` (whose folder must exist), replacing any file there.
// The file gets `permissions` when given, else 0666 less the umask. `synced`: the new file and
// its name are on the disk when the call returns (a sync waits for everything the volume has yet
// to write, which can take long after large copies); `written`: the disk catches up in its own
// time. Fails with the errno of the failing call and "Could not write <name>: <reason>"; the
// older file, if any, then stays as it was and nothing else is left behind.
Status replace(const std::filesystem::path& target, std::string_view bytes,
               std::optional<mode_t> permissions = std::nullopt,
               SafeFileOps::Durability durability = SafeFileOps::Durability::synced);

// `replace` of the file `name` (one name) in the folder open as `dir`: the fresh file is made, and
// renamed over the old one, through that descriptor (nothing there is followed: a link at `name`
// is replaced itself).
Status replaceAt(int dir, std::string_view name, std::string_view bytes, std::optional<mode_t> permissions = std::nullopt,
                 SafeFileOps::Durability durability = SafeFileOps::Durability::synced);

// Removes the fresh files that a process killed inside `replace` left beside `target` (named
// "." + its name + "." + eight hexadecimal digits, regular files only); gives how many it removed.
int removeTemporaries(const std::filesystem::path& target);
// The same beside the file `name` in the folder open as `dir`.
int removeTemporariesAt(int dir, std::string_view name);

}  // namespace talonby::AtomicFile
