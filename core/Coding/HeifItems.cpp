/*
 * Reads a HEIF file's meta box into `Items` and finds the coded items that the primary image and
 * its thumbnails are decoded from. `read` walks the file's top-level box headers to the meta box,
 * reads that box's payload whole and hands it to `parseMeta`. `parseMeta` splits the payload with
 * `boxesIn`, and `Reader` fills the types, locations, references, properties and associations from
 * the boxes it knows. Every `Span` is an offset into the payload that `Items` holds. After
 * parsing, lengths of 0 are resolved against `idat` or the file size. `images` then follows `dimg`
 * references from the primary item and from each item pointing to it by `thmb`.
 */
#include "Coding/HeifItems.h"

#include <algorithm>
#include <functional>
#include <set>
#include <utility>

#include "Coding/BigEndian.h"

namespace talonby::HeifItems {
namespace {

using BigEndian::Fields;

// The top-level boxes passed over looking for the meta box, and the largest meta box read.
constexpr int mostBoxes = 1000;
// 64 << 20 is 64 MiB; `read` returns nothing for a meta box with a larger payload.
constexpr std::uint64_t mostMetaBytes = 64ull << 20;

struct Box {
    Type type = 0;
    Span payload;
};

struct Boxes {
    std::vector<Box> boxes;
    bool whole = true;  // every box fit; what follows the last is too short for a box header
};

// The boxes laid one after the other in [from, to) of `data`, up to the first that does not fit.
Boxes boxesIn(const unsigned char* data, std::size_t from, std::size_t to) {
    Boxes out;
    // A tail shorter than a box header ends the loop with `whole` still true. `at` never passes
    // `to`, because each accepted length is at most `to - at`, so the subtraction cannot wrap.
    for (std::size_t at = from; to - at >= 8;) {
        Fields f(data + at, to - at);
        std::uint64_t length = f.get(4);
        const auto type = static_cast<Type>(f.get(4));
        // A length of 1 means a 64-bit length follows, making the header 16 bytes (`f.at()` is
        // 16). A length of 0 means the box runs to `to`.
        if (length == 1) length = f.get(8);
        else if (length == 0) length = to - at;
        // A length smaller than the header just read, or reaching past `to`, stops the walk and
        // marks it not whole; the boxes after it are dropped.
        if (!f.ok() || length < f.at() || length > to - at) {
            out.whole = false;
            break;
        }
        // The payload excludes the header, and its offset counts from `data`. Every caller passes
        // the meta payload, so spans index into `Items::meta`.
        out.boxes.push_back({type, {at + f.at(), static_cast<std::size_t>(length) - f.at()}});
        at += static_cast<std::size_t>(length);
    }
    return out;
}

// Reads the boxes of the meta box into the items as it goes.
class Reader {
public:
    explicit Reader(Items& items) : items_(items) {}

    Fields fields(Span span) const { return Fields(items_.data(span), span.size); }
    // The boxes that follow what `f`, the fields of `span`, has read.
    std::vector<Box> boxesAfter(const Fields& f, Span span) const {
        // `f.at()` counts from the start of `span`, so `span.offset` is added to place the
        // children in the meta payload.
        return boxesIn(items_.meta.data(), span.offset + f.at(), span.offset + span.size).boxes;
    }

    std::optional<std::uint32_t> primary(Span box) const {
        Fields f = fields(box);
        const auto version = f.get(1);
        f.skip(3);
        // Version 0 of `pitm` stores a 16-bit item ID; later versions store a 32-bit one.
        const auto id = static_cast<std::uint32_t>(f.get(version == 0 ? 2 : 4));
        if (!f.ok()) return std::nullopt;
        return id;
    }

    void infos(Span box) {
        Fields f = fields(box);
        const auto version = f.get(1);
        f.skip(3);
        f.get(version == 0 ? 2 : 4);  // the entry count: the boxes that follow say as much
        // Entries are found by walking the child boxes, so a wrong entry count has no effect.
        for (const Box& entry : boxesAfter(f, box)) {
            if (entry.type != fourCc("infe")) continue;
            Fields e = fields(entry.payload);
            const auto infeVersion = e.get(1);
            e.skip(3);
            if (infeVersion < 2) continue;  // no item type
            // Version 2 stores a 16-bit item ID, version 3 a 32-bit one. A later entry for the
            // same ID replaces the earlier one.
            const auto id = static_cast<std::uint32_t>(e.get(infeVersion == 2 ? 2 : 4));
            e.get(2);  // protection index
            const auto type = static_cast<Type>(e.get(4));
            if (e.ok()) items_.types[id] = type;
        }
    }

    void locations(Span box) {
        Fields f = fields(box);
        const auto version = f.get(1);
        f.skip(3);
        // Unknown versions leave `locations` empty, and `images` then returns nothing.
        if (version > 2) return;
        const auto sizes = f.get(1), more = f.get(1);
        // Each byte holds two 4-bit byte counts. For example, 0x44 gives offsets and lengths of 4
        // bytes each.
        const std::size_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
        const std::size_t indexSize = version == 0 ? 0 : (more & 15);
        const auto count = f.get(version < 2 ? 2 : 4);
        for (std::uint64_t i = 0; i < count && f.ok(); ++i) {
            const auto id = static_cast<std::uint32_t>(f.get(version < 2 ? 2 : 4));
            Location location;
            // The construction method is the low 4 bits of a 16-bit field that version 0 lacks, so
            // version 0 items lie in the file.
            location.method = version == 0 ? 0 : static_cast<int>(f.get(2) & 15);
            location.dataReference = f.get(2);
            const auto base = f.get(baseSize);
            const auto extents = f.get(2);
            for (std::uint64_t e = 0; e < extents && f.ok(); ++e) {
                f.skip(indexSize);
                // Each extent's offset is the item's base offset plus its own.
                const auto offset = base + f.get(offsetSize);
                location.extents.push_back({offset, f.get(lengthSize)});
            }
            // An entry cut short by the end of the box is not stored. A repeated ID replaces the
            // earlier entry.
            if (f.ok()) items_.locations[id] = std::move(location);
        }
    }

    void references(Span box) {
        Fields f = fields(box);
        // Version 0 stores 16-bit item IDs, other versions 32-bit IDs.
        const std::size_t idSize = f.get(1) == 0 ? 2 : 4;
        f.skip(3);
        for (const Box& reference : boxesAfter(f, box)) {
            Fields r = fields(reference.payload);
            const auto from = static_cast<std::uint32_t>(r.get(idSize));
            const auto count = r.get(2);
            for (std::uint64_t k = 0; k < count && r.ok(); ++k) {
                const auto to = static_cast<std::uint32_t>(r.get(idSize));
                // A multimap keeps entries with equal keys in insertion order, so the `dimg` tiles
                // stay in file order for `codedItems`.
                if (r.ok()) items_.references.emplace(from, Reference{reference.type, to});
            }
        }
    }

    void properties(Span box) {
        // `ipco` properties are appended in file order, so a property's position plus 1 is the
        // number `ipma` uses.
        for (const Box& part : boxesIn(items_.meta.data(), box.offset, box.offset + box.size).boxes) {
            if (part.type == fourCc("ipco")) {
                const Span ipco = part.payload;
                for (const Box& property : boxesIn(items_.meta.data(), ipco.offset, ipco.offset + ipco.size).boxes)
                    items_.properties.push_back({property.type, property.payload});
            } else if (part.type == fourCc("ipma")) {
                associations(part.payload);
            }
        }
    }

private:
    void associations(Span box) {
        Fields f = fields(box);
        const auto version = f.get(1);
        const auto flags = f.get(3);
        // Flag bit 0 selects 16-bit entries with a 15-bit index; otherwise entries are 8-bit with
        // a 7-bit index. For example, the byte 0x83 yields property 3 once the mask strips the
        // essential bit.
        const std::size_t indexSize = (flags & 1) ? 2 : 1;
        const std::uint64_t indexMask = (flags & 1) ? 0x7FFF : 0x7F;  // the top bit: essential
        const auto count = f.get(4);
        for (std::uint64_t k = 0; k < count && f.ok(); ++k) {
            // Version 0 of `ipma` stores 16-bit item IDs.
            const auto id = static_cast<std::uint32_t>(f.get(version < 1 ? 2 : 4));
            const auto n = f.get(1);
            for (std::uint64_t a = 0; a < n && f.ok(); ++a)
                items_.associations[id].push_back(static_cast<std::size_t>(f.get(indexSize) & indexMask));
        }
    }

    Items& items_;
};

std::optional<Items> parseMeta(std::vector<unsigned char> meta, std::uint64_t fileSize) {
    // The meta box is a full box, so its children start after 4 bytes of version and flags.
    if (meta.size() < 4) return std::nullopt;  // the meta box's version and flags
    Items items;
    items.meta = std::move(meta);
    Reader reader(items);
    std::optional<std::uint32_t> primary;
    const Boxes boxes = boxesIn(items.meta.data(), 4, items.meta.size());
    items.whole = boxes.whole;
    for (const Box& box : boxes.boxes) {
        if (box.type == fourCc("pitm")) primary = reader.primary(box.payload);
        else if (box.type == fourCc("iinf")) reader.infos(box.payload);
        else if (box.type == fourCc("iloc")) reader.locations(box.payload);
        else if (box.type == fourCc("iref")) reader.references(box.payload);
        else if (box.type == fourCc("iprp")) reader.properties(box.payload);
        else if (box.type == fourCc("idat")) items.idat = box.payload;
    }
    if (!primary) return std::nullopt;
    items.primary = *primary;
    // A length of 0: the data run to the end of what holds them.
    for (auto& [id, location] : items.locations) {
        // Example: with an `idat` of 100 bytes, an extent at offset 30 with length 0 becomes 70
        // bytes long. An offset past the end gives a length of 0 through `min`.
        const std::uint64_t holder = location.method == 1 ? items.idat.size : fileSize;
        for (FileExtent& extent : location.extents)
            if (extent.length == 0) extent.length = holder - std::min(holder, extent.offset);
    }
    return items;
}

// The coded items the image of item `id` is decoded from: the item itself, or the items a
// derived one names, in their order, followed to a bounded depth.
std::vector<CodedItem> codedItems(const Items& items, std::uint32_t id) {
    std::vector<CodedItem> out;
    std::set<std::uint32_t> seen;
    std::function<void(std::uint32_t, int)> visit = [&](std::uint32_t item, int depth) {
        // The depth limit and `seen` stop reference cycles, and an item named twice is listed
        // once.
        if (depth > 8 || !seen.insert(item).second) return;
        const auto type = items.types.find(item);
        // An item without a known type is treated as coded data.
        const bool derived = type != items.types.end() &&
                             (type->second == fourCc("grid") || type->second == fourCc("iovl") || type->second == fourCc("iden"));
        if (derived) {
            const auto [from, to] = items.references.equal_range(item);
            for (auto it = from; it != to; ++it)
                if (it->second.type == fourCc("dimg")) visit(it->second.to, depth + 1);
            return;
        }
        const auto location = items.locations.find(item);
        // Items stored in `idat`, in another item or in another file are left out.
        if (location != items.locations.end() && location->second.inFile())
            out.push_back({item, location->second.extents});
    };
    visit(id, 0);
    return out;
}

}  // namespace

const Property* Items::property(std::uint32_t item, Type type) const {
    const auto found = associations.find(item);
    if (found == associations.end()) return nullptr;
    for (const std::size_t index : found->second)
        if (index >= 1 && index <= properties.size() && properties[index - 1].type == type) return &properties[index - 1];
    return nullptr;
}

std::optional<Items> parse(const unsigned char* meta, std::size_t size, std::uint64_t fileSize) {
    return parseMeta(std::vector<unsigned char>(meta, meta + size), fileSize);
}

std::optional<Items> read(const StillFile& file) {
    std::uint64_t at = 0;
    // At most `mostBoxes` headers are examined, and the walk stops when fewer than 8 bytes remain.
    for (int box = 0; box < mostBoxes && file.size() - at >= 8; ++box) {
        unsigned char header[16];
        // Up to 16 bytes are read so that a 64-bit length fits; fewer than 8 bytes means the
        // header could not be read.
        const long got = file.readAt(at, header, sizeof header);
        if (got < 8) return std::nullopt;
        Fields f(header, static_cast<std::size_t>(got));
        std::uint64_t length = f.get(4);
        const auto type = static_cast<Type>(f.get(4));
        if (length == 1) length = f.get(8);
        else if (length == 0) length = file.size() - at;
        // A box that claims to run past the end of the file ends the search with nothing.
        if (!f.ok() || length < f.at() || length > file.size() - at) return std::nullopt;
        if (type == fourCc("meta")) {
            const std::uint64_t bytes = length - f.at();
            if (bytes > mostMetaBytes) return std::nullopt;
            std::vector<unsigned char> meta(static_cast<std::size_t>(bytes));
            if (file.readAt(at + f.at(), meta.data(), meta.size()) != static_cast<long>(meta.size())) return std::nullopt;
            return parseMeta(std::move(meta), file.size());
        }
        at += length;
    }
    return std::nullopt;
}

Images images(const Items& items) {
    Images out;
    // With no locations (for example, an unread `iloc`), both lists stay empty.
    if (items.locations.empty()) return out;
    out.primary = codedItems(items, items.primary);
    for (const auto& [from, reference] : items.references)
        if (reference.type == fourCc("thmb") && reference.to == items.primary) out.thumbnails.push_back(codedItems(items, from));
    return out;
}

}  // namespace talonby::HeifItems
