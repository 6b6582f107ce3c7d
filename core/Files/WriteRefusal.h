#pragma once
// Whether a folder refuses new files from this process: the test that tells a destination whose
// folders stopped taking writes (permission taken away, a read-only mount) from a failure of one
// file of its own.
#include <filesystem>

namespace talonby::WriteRefusal {

// True when `folder` refuses to take a new file from this process: the kernel answers a write
// and search access check for the process's effective user with EACCES, EPERM or EROFS, or, where
// that check passes, an unnamed file (never linked, gone when closed) cannot be made in it for
// one of those reasons (a network share that decides on its own side). False for a folder that
// takes one, a missing folder and any other answer.
bool refuses(const std::filesystem::path& folder);

}  // namespace talonby::WriteRefusal
