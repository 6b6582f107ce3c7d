#pragma once
// The largest picture a camera stored beside the raw data of a RAW file (the preview of a NEF,
// ARW, CR2, ORF, RW2 or DNG, the PRVW picture of a CR3), found through exiv2's readers of the
// allowed still and RAW types (ExivImage).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace talonby::EmbeddedPreview {

struct Preview {
    std::vector<std::uint8_t> data;  // an encoded JPEG or TIFF picture
    int width = 0;                   // as the file states it
    int height = 0;
    std::uint32_t orientation = 1;   // the file's EXIF orientation code, 1 when absent or not 1...8
};

// The preview with the most pixels (the larger in bytes on a tie), JPEG or TIFF; nothing when
// the file holds none or cannot be read. Never throws.
std::optional<Preview> largest(const std::filesystem::path& file);

}  // namespace talonby::EmbeddedPreview
