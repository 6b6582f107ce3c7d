#pragma once
// A HEIF file's items as its meta box describes them: the primary item (`pitm`), each item's
// type (`iinf`), where its data are stored (`iloc`, and the meta box's own `idat`), the
// references between items (`iref`) and the properties each item is associated with (`iprp`:
// `ipco` and `ipma`). From them, where the coded data of the file's images lie: a derived image
// (a grid of tiles, an overlay, an identity transform) is decoded from the items its `dimg`
// references name, which may be derived in turn; a thumbnail names the image it stands for with
// a `thmb` reference.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "Coding/FileExtent.h"
#include "Coding/StillFile.h"

namespace talonby::HeifItems {

// A four-character code (an item's, a reference's or a property's type), as a big-endian number.
using Type = std::uint32_t;
constexpr Type fourCc(const char (&name)[5]) {
    return Type{static_cast<unsigned char>(name[0])} << 24 | Type{static_cast<unsigned char>(name[1])} << 16 |
           Type{static_cast<unsigned char>(name[2])} << 8 | Type{static_cast<unsigned char>(name[3])};
}

// A stretch of the meta box's payload.
struct Span {
    std::size_t offset = 0;
    std::size_t size = 0;
};

// Where an item's data are stored: as stretches of what holds them, in their order, a length of
// 0 (the rest of what holds them) made the length of that rest.
struct Location {
    int method = 0;  // 0: in the file, 1: in the meta box's `idat`, 2: in another item
    std::uint64_t dataReference = 0;  // 0: this file, another: a file the meta box names
    std::vector<FileExtent> extents;

    // The data lie in the file itself.
    bool inFile() const { return method == 0 && dataReference == 0; }
};

struct Reference {
    Type type = 0;
    std::uint32_t to = 0;
};

struct Property {
    Type type = 0;
    Span payload;  // what follows its box header
};

struct Items {
    std::vector<unsigned char> meta;  // the meta box's payload, which `Span`s lie in
    bool whole = true;                // every box the meta box holds lies whole within it
    std::uint32_t primary = 0;
    std::map<std::uint32_t, Type> types;
    std::map<std::uint32_t, Location> locations;
    std::multimap<std::uint32_t, Reference> references;  // from each item, in the order given
    std::vector<Property> properties;                    // numbered from 1
    std::map<std::uint32_t, std::vector<std::size_t>> associations;  // each item's property numbers
    Span idat;

    // The first property of `type` associated with `item`; null when there is none.
    const Property* property(std::uint32_t item, Type type) const;
    const unsigned char* data(Span span) const { return meta.data() + span.offset; }
};

// The items of the meta box whose payload (what follows its box header) is `meta`, in a file of
// `fileSize` bytes; nothing when the box does not name its primary item.
std::optional<Items> parse(const unsigned char* meta, std::size_t size, std::uint64_t fileSize);

// The items of `file`, from its top-level meta box (read from the head, or from the file when
// it reaches beyond); nothing when it has none that parses.
std::optional<Items> read(const StillFile& file);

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
    std::vector<std::vector<CodedItem>> thumbnails;  // the primary image's
};

Images images(const Items& items);

}  // namespace talonby::HeifItems
