#include "Coding/JpegDataFloor.h"

namespace talonby::JpegDataFloor {

std::uint64_t leastBytes(const jpeg_decompress_struct& cinfo) {
    if (cinfo.arith_code || !cinfo.comp_info) return 0;
    std::uint64_t bits = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& comp = cinfo.comp_info[c];
        // A row of MCUs holds at most v_samp_factor rows of the component's blocks (one in a
        // scan of that component alone).
        const std::uint64_t rows = comp.height_in_blocks;
        const std::uint64_t lastRow = static_cast<std::uint64_t>(comp.v_samp_factor > 0 ? comp.v_samp_factor : 1);
        if (rows > lastRow) bits += std::uint64_t{comp.width_in_blocks} * (rows - lastRow);
    }
    return bits / 8;
}

}  // namespace talonby::JpegDataFloor
