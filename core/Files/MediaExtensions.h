#pragma once
// The one list of clip extensions and the one test for a clip by its name, apart from the code that
// reads clips (Media/VideoDecoder.h), so that listing folders and grouping shots need nothing of it.
#include <filesystem>
#include <set>
#include <string>

namespace talonby::MediaExtensions {

// Lower-case file extensions (without the dot) treated as video: mov, mp4, m4v.
const std::set<std::string>& video();

// Whether the file's name names a clip: its extension, lower-cased, is one of `video()`.
bool isVideo(const std::filesystem::path& file);

}  // namespace talonby::MediaExtensions
