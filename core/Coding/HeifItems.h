#pragma once
// Where the coded data of a HEIF file's images lie, from its meta box: the primary item (`pitm`),
// each item's type (`iinf`), the stretches of the file its data are stored in (`iloc`), and the
// references between items (`iref`). A derived image (a grid of tiles, an overlay, an identity
// transform) is decoded from the items its `dimg` references name, which may be derived in turn;
// a thumbnail names the image it stands for with a `thmb` reference.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Coding/FileExtent.h"
#include "Coding/StillFile.h"

namespace talonby::HeifItems {

// An item whose data are coded image data, as the stretches of the file they are stored in, in
// their order.
struct CodedItem {
    std::uint32_t id = 0;
    std::vector<FileExtent> extents;
};

// The coded items each image is decoded from. An item whose data do not lie in the file itself
// (in the meta box's `idat`, in another item or another file) is left out.
struct Images {
    std::vector<CodedItem> primary;
    std::vector<std::vector<CodedItem>> thumbnails;  // the primary's, in the order they are named
};

// The images of the meta box whose payload (what follows its box header) is `meta`, in a file of
// `fileSize` bytes; nothing when the box does not hold a primary item and where the items lie.
std::optional<Images> parse(const unsigned char* meta, std::size_t size, std::uint64_t fileSize);

// The images of `file`, from its top-level meta box (read from the head, or from the file when
// it reaches beyond); nothing when it has none that parses.
std::optional<Images> read(const StillFile& file);

}  // namespace talonby::HeifItems
