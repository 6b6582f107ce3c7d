#pragma once
// A small JPEG of an image already decoded (a preview to show where the photograph itself cannot
// be shown): turned upright and reduced by plain code over its pixels, then encoded by libjpeg,
// in the media module. Nothing reads a file, and no libvips pipeline runs: the identification
// ahead of filing already keeps libvips busy on every worker.
#include <cstdint>
#include <optional>
#include <vector>

#include "Models/Image.h"

namespace talonby::PreviewEncoder {

// `image` turned upright by the EXIF `orientation` code it travels with (1 or an unknown code:
// as it is), scaled to fit within maxWidth x maxHeight (never enlarged; each side at least 1)
// and encoded as a baseline sRGB JPEG without metadata. Nothing when the image is empty, the
// box is not positive, or the encoder fails. Safe to call from several threads at once.
std::optional<std::vector<std::uint8_t>> jpeg(const Image& image, std::uint32_t orientation, int maxWidth,
                                              int maxHeight);

}  // namespace talonby::PreviewEncoder
