#include "Coding/HeifItems.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string_view>

namespace talonby::HeifItems {
namespace {

using Type = std::array<char, 4>;

Type typeOf(std::string_view name) { return {name[0], name[1], name[2], name[3]}; }

// Big-endian fields read in order within bounds; a read past the end yields 0 and marks the
// reader failed.
struct Fields {
    const unsigned char* data;
    std::size_t size;
    std::size_t at = 0;
    bool ok = true;

    std::uint64_t get(std::size_t bytes) {
        if (bytes > size || at > size - bytes) {
            ok = false;
            at = size;
            return 0;
        }
        std::uint64_t v = 0;
        for (std::size_t k = 0; k < bytes; ++k) v = v << 8 | data[at + k];
        at += bytes;
        return v;
    }
    Type type() {
        Type t{};
        if (at + 4 <= size) std::memcpy(t.data(), data + at, 4);
        get(4);
        return t;
    }
};

struct Box {
    Type type{};
    const unsigned char* payload = nullptr;
    std::size_t size = 0;
};

// The boxes laid one after the other in `size` bytes, up to the first that does not fit.
std::vector<Box> boxesIn(const unsigned char* data, std::size_t size) {
    std::vector<Box> out;
    std::size_t at = 0;
    while (size - at >= 8) {
        Fields f{data + at, size - at};
        std::uint64_t length = f.get(4);
        const Type type = f.type();
        if (length == 1) length = f.get(8);
        else if (length == 0) length = size - at;
        if (!f.ok || length < f.at || length > size - at) break;
        out.push_back({type, data + at + f.at, static_cast<std::size_t>(length) - f.at});
        at += static_cast<std::size_t>(length);
    }
    return out;
}

struct Location {
    bool inFile = false;  // the data lie in the file itself
    std::vector<FileExtent> extents;
};

struct Meta {
    std::optional<std::uint32_t> primary;
    std::map<std::uint32_t, Type> types;
    std::map<std::uint32_t, Location> locations;
    std::multimap<std::uint32_t, std::uint32_t> derivedFrom;  // dimg: derived item -> its inputs
    std::vector<std::pair<std::uint32_t, std::uint32_t>> thumbnails;  // thmb: thumbnail, image
};

void readPrimary(Fields f, Meta& meta) {
    const auto version = f.get(1);
    f.get(3);
    const auto id = static_cast<std::uint32_t>(f.get(version == 0 ? 2 : 4));
    if (f.ok) meta.primary = id;
}

void readInfos(Fields f, Meta& meta) {
    const auto version = f.get(1);
    f.get(3);
    f.get(version == 0 ? 2 : 4);  // entry count: the boxes that follow say as much
    for (const Box& entry : boxesIn(f.data + f.at, f.ok ? f.size - f.at : 0)) {
        if (entry.type != typeOf("infe")) continue;
        Fields e{entry.payload, entry.size};
        const auto infeVersion = e.get(1);
        e.get(3);
        if (infeVersion < 2) continue;  // no item type
        const auto id = static_cast<std::uint32_t>(e.get(infeVersion == 2 ? 2 : 4));
        e.get(2);  // protection index
        const Type type = e.type();
        if (e.ok) meta.types[id] = type;
    }
}

void readLocations(Fields f, Meta& meta, std::uint64_t fileSize) {
    const auto version = f.get(1);
    f.get(3);
    if (version > 2) return;
    const auto sizes = f.get(1), more = f.get(1);
    const std::size_t offsetSize = sizes >> 4, lengthSize = sizes & 15, baseSize = more >> 4;
    const std::size_t indexSize = version == 0 ? 0 : (more & 15);
    const auto count = f.get(version < 2 ? 2 : 4);
    for (std::uint64_t i = 0; i < count && f.ok; ++i) {
        const auto id = static_cast<std::uint32_t>(f.get(version < 2 ? 2 : 4));
        const auto method = version == 0 ? 0 : f.get(2) & 15;
        const auto reference = f.get(2);
        const auto base = f.get(baseSize);
        const auto extents = f.get(2);
        Location location;
        location.inFile = method == 0 && reference == 0;
        for (std::uint64_t e = 0; e < extents && f.ok; ++e) {
            f.get(indexSize);
            const auto offset = base + f.get(offsetSize);
            auto length = f.get(lengthSize);
            // A length of 0: the data run to the end of the file.
            if (length == 0 && offset <= fileSize) length = fileSize - offset;
            location.extents.push_back({offset, length});
        }
        if (f.ok) meta.locations[id] = std::move(location);
    }
}

void readReferences(Fields f, Meta& meta) {
    const auto version = f.get(1);
    f.get(3);
    if (!f.ok) return;
    const std::size_t idSize = version == 0 ? 2 : 4;
    for (const Box& reference : boxesIn(f.data + f.at, f.size - f.at)) {
        Fields r{reference.payload, reference.size};
        const auto from = static_cast<std::uint32_t>(r.get(idSize));
        const auto count = r.get(2);
        for (std::uint64_t k = 0; k < count && r.ok; ++k) {
            const auto to = static_cast<std::uint32_t>(r.get(idSize));
            if (!r.ok) break;
            if (reference.type == typeOf("dimg")) meta.derivedFrom.emplace(from, to);
            else if (reference.type == typeOf("thmb")) meta.thumbnails.emplace_back(from, to);
        }
    }
}

// The coded items the image of item `id` is decoded from: the item itself, or the items a
// derived one names, in their order, followed to a bounded depth.
std::vector<CodedItem> codedItems(const Meta& meta, std::uint32_t id) {
    std::vector<CodedItem> out;
    std::set<std::uint32_t> seen;
    std::function<void(std::uint32_t, int)> visit = [&](std::uint32_t item, int depth) {
        if (depth > 8 || !seen.insert(item).second) return;
        const auto type = meta.types.find(item);
        const bool derived = type != meta.types.end() &&
                             (type->second == typeOf("grid") || type->second == typeOf("iovl") ||
                              type->second == typeOf("iden"));
        if (derived) {
            const auto [from, to] = meta.derivedFrom.equal_range(item);
            for (auto it = from; it != to; ++it) visit(it->second, depth + 1);
            return;
        }
        const auto location = meta.locations.find(item);
        if (location != meta.locations.end() && location->second.inFile)
            out.push_back({item, location->second.extents});
    };
    visit(id, 0);
    return out;
}

constexpr std::uint64_t mostMetaBytes = 64ull << 20;  // a meta box beyond this is not read

}  // namespace

std::optional<Images> parse(const unsigned char* data, std::size_t size, std::uint64_t fileSize) {
    Fields f{data, size};
    f.get(4);  // version and flags of the meta box
    if (!f.ok) return std::nullopt;
    Meta meta;
    for (const Box& box : boxesIn(data + f.at, size - f.at)) {
        const Fields fields{box.payload, box.size};
        if (box.type == typeOf("pitm")) readPrimary(fields, meta);
        else if (box.type == typeOf("iinf")) readInfos(fields, meta);
        else if (box.type == typeOf("iloc")) readLocations(fields, meta, fileSize);
        else if (box.type == typeOf("iref")) readReferences(fields, meta);
    }
    if (!meta.primary || meta.locations.empty()) return std::nullopt;
    Images images;
    images.primary = codedItems(meta, *meta.primary);
    for (const auto& [thumbnail, image] : meta.thumbnails)
        if (image == *meta.primary) images.thumbnails.push_back(codedItems(meta, thumbnail));
    return images;
}

std::optional<Images> read(const StillFile& file) {
    std::uint64_t at = 0;
    for (int box = 0; box < 64 && at + 8 <= file.size(); ++box) {
        unsigned char header[16];
        const long got = file.readAt(at, header, sizeof header);
        if (got < 8) return std::nullopt;
        Fields f{header, static_cast<std::size_t>(got)};
        std::uint64_t length = f.get(4);
        const Type type = f.type();
        if (length == 1) length = f.get(8);
        else if (length == 0) length = file.size() - at;
        if (!f.ok || length < f.at || length > file.size() - at) return std::nullopt;
        if (type == typeOf("meta")) {
            const std::uint64_t from = at + f.at, bytes = length - f.at;
            if (from + bytes <= file.head().size())
                return parse(file.head().data() + from, static_cast<std::size_t>(bytes), file.size());
            if (bytes > mostMetaBytes) return std::nullopt;
            std::vector<unsigned char> meta(static_cast<std::size_t>(bytes));
            if (file.readAt(from, meta.data(), meta.size()) != static_cast<long>(meta.size())) return std::nullopt;
            return parse(meta.data(), meta.size(), file.size());
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace talonby::HeifItems
