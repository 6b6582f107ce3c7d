#pragma once
// Whether the pictures a HEIF file's coded images hold are within the sizes its items claim, so
// that a file whose coded data would take more memory than its claims say is refused before its
// decoder takes it.
//
// The decode's share of the budget follows what the file's items claim (their image spatial
// extents, `ispe`), while libheif's decoders take the memory of what the coded data themselves
// state: the picture size of a HEVC sequence parameter set (in the item's `hvcC` configuration or
// among its data) or the largest frame of an AV1 sequence header (in its `av1C` configuration or
// its data), and the canvas a grid or overlay states in its data. libheif compares the two only
// once it has decoded the picture: a file of 3 KB whose primary image claims 1000 x 1000 and codes
// 16384 x 16384 takes 1.8 GB before it is refused. Here the images that decoding the primary image
// decodes (the primary item, the items it is derived from, its alpha image and its thumbnails) are
// held to claims from the file's boxes and the headers of their coded data alone: the primary
// image to its own, each of the others to the larger of its own and that of the image it is
// decoded for (libheif takes a tile that claims less than it codes as it is).
#include "Coding/HeifItems.h"
#include "Coding/StillFile.h"

namespace talonby::HeifCodedSize {

// Whether the images of `file`, whose meta box describes `items`, keep to their claims: false
// when such an image codes a picture, or states a canvas, larger than its claim (beyond the
// rounding of a coded size to whole coding blocks); true when they all keep to their claims, and
// when the meta box's boxes do not lie whole within it (libheif then answers for the file, as it
// does for a file whose items cannot be read).
bool withinClaims(const StillFile& file, const HeifItems::Items& items);

}  // namespace talonby::HeifCodedSize
