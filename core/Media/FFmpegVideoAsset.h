#pragma once
// The FFmpeg reader of video clips (libavformat, libavcodec, libswscale).
#include <filesystem>
#include <memory>

#include "Media/VideoAsset.h"

namespace talonby {

// The clip at `path` opened for reading, or null when it is not a regular file or cannot be
// opened as a media file.
// FFmpeg's own messages are silenced for the whole process on first use.
std::unique_ptr<VideoAsset> openFFmpegVideoAsset(const std::filesystem::path& path);

}  // namespace talonby
