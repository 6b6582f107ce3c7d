#pragma once
// A PNG decoded once by libpng, row after row, each row handed on as it comes, so that the image
// is never held whole: only the rows libpng keeps to undo its filters (an interlaced file, whose
// rows come in seven passes, is held whole). Every row is 8-bit RGB: a palette looked up, grey
// made RGB, 16-bit samples cut to their high byte, transparency laid over black; its colour
// profile and gamma are left aside, as libvips leaves them. The file is read through its
// descriptor, the head read ahead taken first.
//
// Nothing is allocated by the image's size before `start` has been told that size and has agreed
// to go on (the decode takes its share of the DecodeBudget there).
#include <cstdint>
#include <functional>

#include "Coding/StillFile.h"

namespace talonby::PngRows {

// Told the stored width and height and whether the file is interlaced before any memory is taken
// by them; false stops the decode.
using Start = std::function<bool(int width, int height, bool interlaced)>;
// Given each row of the image, top to bottom: `width` pixels of three bytes.
using Row = std::function<void(const unsigned char* rgb)>;

// What the decode allocates by the image's size: the rows libpng keeps, the row handed on and,
// for an interlaced file, the whole image.
std::uint64_t need(int width, int height, bool interlaced);

enum class Outcome {
    whole,    // every row was decoded and handed on
    damaged,  // the file is no PNG that libpng decodes to its last row (cut short, corrupt)
    stopped,  // `start` said no
};

Outcome decode(const StillFile& file, const Start& start, const Row& row);

}  // namespace talonby::PngRows
