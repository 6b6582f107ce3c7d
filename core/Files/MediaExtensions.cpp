/*
 * Names the video extensions and tests a file's name against them.
 */
#include "Files/MediaExtensions.h"

#include "Files/FileNames.h"

namespace talonby::MediaExtensions {

const std::set<std::string>& video() {
    static const std::set<std::string> extensions{"mov", "mp4", "m4v"};
    return extensions;
}

bool isVideo(const std::filesystem::path& file) {
    // Only the last component of the path is passed on, so a dot in a folder's name plays no part.
    return video().count(FileNames::lowerExtension(file.filename().string())) > 0;
}

}  // namespace talonby::MediaExtensions
