#pragma once
// The fewest bytes of image data a whole JPEG of a given frame can hold, told from its headers
// alone, so that a file whose data cannot hold the image its header claims is refused before
// the image's memory is taken (a file of 60 KB whose header claims 16384 x 16384).
//
// In a Huffman-coded file every block of every component is coded in at least one scan that
// spends at least one bit on it: a sequential scan codes each block's DC coefficient (a Huffman
// code is 1 to 16 bits long), a progressive file's first DC scan does the same, and each DC
// refinement scan spends one bit to a block. A whole file has such a scan for every component
// (JpegCompleteness), whose data may end only inside its last row of MCUs: so its data hold at
// least one bit for each block of each component outside that row. Stuffed bytes, restart
// markers, the other scans and the headers only add to that.
//
// Arithmetic coding has no such floor: its adaptive coder spends far less than a bit on a
// decision it has learnt to expect, so that a whole picture of one colour takes far less than a
// bit to a block. An arithmetic-coded file is never refused here.
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

namespace talonby::JpegDataFloor {

// The floor, in bytes, for the frame whose headers `cinfo` has read (jpeg_read_header); 0 for
// an arithmetic-coded file.
std::uint64_t leastBytes(const jpeg_decompress_struct& cinfo);

}  // namespace talonby::JpegDataFloor
