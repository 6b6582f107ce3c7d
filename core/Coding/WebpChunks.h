#pragma once
// Where the coded data of a WebP file's first image lie: the payload of its `VP8 ` (lossy) or
// `VP8L` (lossless) chunk, found by walking the chunks of the RIFF container by their lengths
// (an animation's first frame inside its first `ANMF` chunk).
#include <optional>

#include "Coding/FileExtent.h"
#include "Coding/StillFile.h"

namespace talonby::WebpChunks {

struct ImageData {
    FileExtent extent;
    bool lossless = false;
};

// Nothing when the file is not a RIFF WebP or its chunks end before an image's.
std::optional<ImageData> imageData(const StillFile& file);

}  // namespace talonby::WebpChunks
