#pragma once
// Reading a whole file into memory, with the file system's error on failure.
#include <filesystem>
#include <string>
#include <string_view>

#include "Models/Error.h"

namespace talonby::FileBytes {

// The bytes of `file`. Fails with the errno of the failed open or read and the sentence
// "The file “NAME” couldn't be read: REASON."
Expected<std::string> read(const std::filesystem::path& file);
// Writes `bytes` to a new file `file` (replacing one that exists). Fails with the errno and
// "The file “NAME” couldn't be written: REASON."
Status write(const std::filesystem::path& file, std::string_view bytes);
// The error `read` reports for `file` failing with `err`.
Error readError(const std::filesystem::path& file, int err);

}  // namespace talonby::FileBytes
