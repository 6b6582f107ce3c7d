#include "Coding/HeifCodedSize.h"

#include <algorithm>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "Coding/BigEndian.h"
#include "Coding/FileWindow.h"

namespace talonby::HeifCodedSize {
namespace {

using BigEndian::Fields;
using HeifItems::fourCc;
using HeifItems::Items;
using HeifItems::Location;
using HeifItems::Property;
using Bytes = std::vector<unsigned char>;

// A coded picture's sides are whole coding blocks (of up to 64 pixels) beyond what it shows.
constexpr std::uint64_t blockRounding = 64;
// The units of coded data (NAL units, OBUs) and the images looked at, at most.
constexpr int mostUnits = 100000;
constexpr std::size_t mostImages = 10000;
// The bytes of a parameter set or sequence header read, at most (they need a few dozen).
constexpr std::size_t headerBytes = 4096;

struct Size {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

std::optional<Size> larger(std::optional<Size> a, std::optional<Size> b) {
    if (!a) return b;
    if (!b) return a;
    return Size{std::max(a->width, b->width), std::max(a->height, b->height)};
}

// Bits read in turn, most significant first; reads past the end give 0 and leave it failed.
class Bits {
public:
    Bits(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t u(int n) {
        std::uint64_t v = 0;
        for (int k = 0; k < n; ++k) {
            if (bit_ >= size_ * 8) {
                failed_ = true;
                return 0;
            }
            v = v << 1 | ((data_[bit_ / 8] >> (7 - bit_ % 8)) & 1u);
            ++bit_;
        }
        return v;
    }
    // An unsigned exponential-Golomb code (HEVC's ue(v)).
    std::uint64_t ue() {
        int zeros = 0;
        while (u(1) == 0 && ok()) {
            if (++zeros > 32) {
                failed_ = true;
                return 0;
            }
        }
        return (std::uint64_t{1} << zeros) - 1 + u(zeros);
    }
    // AV1's uvlc().
    std::uint64_t uvlc() {
        int zeros = 0;
        while (u(1) == 0 && ok()) ++zeros;
        if (zeros >= 32) return 0xFFFFFFFFu;
        return u(zeros) + (std::uint64_t{1} << zeros) - 1;
    }
    bool ok() const { return !failed_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t bit_ = 0;
    bool failed_ = false;
};

// An item's data, read where its location puts them (in the file, through the window the file's
// items share, or in the meta box's idat).
class ItemData {
public:
    ItemData(FileWindow& window, const Items& items, const Location& location) : window_(window), items_(items), location_(location) {
        for (const FileExtent& e : location_.extents) size_ += e.length;
    }

    std::uint64_t size() const { return size_; }

    // Up to `count` bytes from `position` (fewer at the end of the data).
    Bytes read(std::uint64_t position, std::size_t count) {
        Bytes out;
        for (std::size_t k = 0; k < location_.extents.size() && out.size() < count; ++k) {
            const FileExtent& extent = location_.extents[k];
            if (position >= extent.length) {
                position -= extent.length;
                continue;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count - out.size(), extent.length - position));
            const std::uint64_t at = extent.offset + position;
            if (location_.method == 1) {
                const std::uint64_t idat = items_.idat.size;
                if (at >= idat) break;
                const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, idat - at));
                const unsigned char* p = items_.data(items_.idat) + at;
                out.insert(out.end(), p, p + m);
                if (m < n) break;
            } else {
                const auto part = window_.bytes(at, n);
                out.insert(out.end(), part.begin(), part.end());
                if (part.size() < n) break;
            }
            position = 0;
        }
        return out;
    }

    // A big-endian number of `bytes` bytes at `position`; nothing at the end of the data.
    std::optional<std::uint64_t> number(std::uint64_t position, std::size_t bytes) {
        const Bytes b = read(position, bytes);
        if (b.size() != bytes) return std::nullopt;
        return Fields(b.data(), b.size()).get(bytes);
    }

private:
    FileWindow& window_;  // so that a walk of many small units, of one item or many, costs few reads
    const Items& items_;
    const Location& location_;
    std::uint64_t size_ = 0;
};

// The picture size of a HEVC sequence parameter set NAL unit (its two-byte header first).
std::optional<Size> spsSize(const Bytes& nal) {
    // The raw payload: every emulation prevention byte (0x03 after two zeros) taken out.
    Bytes rbsp;
    int zeros = 0;
    for (std::size_t k = 2; k < nal.size(); ++k) {
        if (zeros >= 2 && nal[k] == 3) {
            zeros = 0;
            continue;
        }
        zeros = nal[k] == 0 ? zeros + 1 : 0;
        rbsp.push_back(nal[k]);
    }
    Bits b(rbsp.data(), rbsp.size());
    b.u(4);  // video parameter set
    const int subLayers = static_cast<int>(b.u(3));
    b.u(1);
    b.u(96);  // the general profile, tier and level
    std::vector<bool> profile(static_cast<std::size_t>(subLayers)), level(static_cast<std::size_t>(subLayers));
    for (int k = 0; k < subLayers; ++k) {
        profile[k] = b.u(1) != 0;
        level[k] = b.u(1) != 0;
    }
    if (subLayers > 0)
        for (int k = subLayers; k < 8; ++k) b.u(2);
    for (int k = 0; k < subLayers; ++k) {
        if (profile[k]) b.u(88);
        if (level[k]) b.u(8);
    }
    b.ue();  // sequence parameter set
    if (b.ue() == 3) b.u(1);  // 4:4:4, and whether its planes are coded apart
    const std::uint64_t width = b.ue(), height = b.ue();
    if (!b.ok()) return std::nullopt;
    return Size{width, height};
}

// The largest frame an AV1 sequence header OBU's payload allows.
std::optional<Size> sequenceHeaderSize(const unsigned char* data, std::size_t size) {
    Bits b(data, size);
    b.u(3);  // profile
    b.u(1);  // still picture
    if (b.u(1)) {  // a reduced still-picture header
        b.u(5);
    } else {
        bool decoderModel = false;
        int delayBits = 0;
        if (b.u(1)) {  // timing information
            b.u(32);
            b.u(32);
            if (b.u(1)) b.uvlc();
            decoderModel = b.u(1) != 0;
            if (decoderModel) {
                delayBits = static_cast<int>(b.u(5)) + 1;
                b.u(32);
                b.u(5);
                b.u(5);
            }
        }
        const bool displayDelay = b.u(1) != 0;
        const int points = static_cast<int>(b.u(5)) + 1;
        for (int k = 0; k < points && b.ok(); ++k) {
            b.u(12);
            if (b.u(5) > 7) b.u(1);
            if (decoderModel && b.u(1)) {
                b.u(delayBits);
                b.u(delayBits);
                b.u(1);
            }
            if (displayDelay && b.u(1)) b.u(4);
        }
    }
    const int widthBits = static_cast<int>(b.u(4)) + 1, heightBits = static_cast<int>(b.u(4)) + 1;
    const std::uint64_t width = b.u(widthBits) + 1, height = b.u(heightBits) + 1;
    if (!b.ok()) return std::nullopt;
    return Size{width, height};
}

// The largest picture the sequence headers among AV1 OBUs allow: `read(position, count)` gives
// the OBUs' bytes, `size` how many there are.
template <class Read>
std::optional<Size> obuSize(std::uint64_t size, Read&& read) {
    std::optional<Size> most;
    std::uint64_t at = 0;
    for (int units = 0; units < mostUnits && at < size; ++units) {
        const Bytes h = read(at, 10);
        if (h.empty()) break;
        const int type = (h[0] >> 3) & 15;
        std::size_t header = (h[0] & 4) ? 2 : 1;
        std::uint64_t length = size - at;
        if (h[0] & 2) {  // a size field, LEB128
            length = 0;
            std::size_t k = 0;
            for (; k < 8 && header + k < h.size(); ++k) {
                length |= static_cast<std::uint64_t>(h[header + k] & 0x7F) << (7 * k);
                if (!(h[header + k] & 0x80)) break;
            }
            if (header + k >= h.size()) break;
            header += k + 1;
        } else {
            length -= std::min<std::uint64_t>(length, header);
        }
        if (type == 1) {
            const Bytes payload = read(at + header, static_cast<std::size_t>(std::min<std::uint64_t>(length, headerBytes)));
            most = larger(most, sequenceHeaderSize(payload.data(), payload.size()));
        }
        at += header + length;
    }
    return most;
}

Fields fieldsOf(const Items& items, const Property& property) {
    return Fields(items.data(property.payload), property.payload.size);
}

// What a HEVC item codes: the sequence parameter sets of its configuration and of its data.
std::optional<Size> hevcSize(const Items& items, FileWindow& window, std::uint32_t item) {
    const Property* config = items.property(item, fourCc("hvcC"));
    if (!config) return std::nullopt;
    std::optional<Size> most;
    Fields c = fieldsOf(items, *config);
    c.skip(21);
    const std::size_t lengthSize = (c.get(1) & 3) + 1;
    const auto arrays = c.get(1);
    for (std::uint64_t a = 0; a < arrays && c.ok(); ++a) {
        const int type = static_cast<int>(c.get(1) & 0x3F);
        const auto count = c.get(2);
        for (std::uint64_t n = 0; n < count && c.ok(); ++n) {
            const auto length = static_cast<std::size_t>(c.get(2));
            if (length > c.left()) return most;
            if (type == 33) most = larger(most, spsSize(Bytes(c.rest(), c.rest() + length)));
            c.skip(length);
        }
    }
    const auto location = items.locations.find(item);
    if (location == items.locations.end()) return most;
    ItemData data(window, items, location->second);
    std::uint64_t at = 0;
    for (int units = 0; units < mostUnits && at + lengthSize <= data.size(); ++units) {
        const auto length = data.number(at, lengthSize);
        if (!length) break;
        const Bytes header = data.read(at + lengthSize, 2);
        if (header.size() == 2 && ((header[0] >> 1) & 0x3F) == 33)
            most = larger(most, spsSize(data.read(at + lengthSize, static_cast<std::size_t>(std::min<std::uint64_t>(*length, headerBytes)))));
        at += lengthSize + *length;
    }
    return most;
}

// What an AV1 item codes: the sequence headers of its configuration and of its data.
std::optional<Size> av1Size(const Items& items, FileWindow& window, std::uint32_t item) {
    std::optional<Size> most;
    if (const Property* config = items.property(item, fourCc("av1C")); config && config->payload.size > 4) {
        const unsigned char* obus = items.data(config->payload) + 4;
        const std::size_t size = config->payload.size - 4;
        most = obuSize(size, [&](std::uint64_t at, std::size_t n) {
            const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(at, size));
            return Bytes(obus + start, obus + std::min(size, start + n));
        });
    }
    const auto location = items.locations.find(item);
    if (location == items.locations.end()) return most;
    ItemData data(window, items, location->second);
    return larger(most, obuSize(data.size(), [&](std::uint64_t at, std::size_t n) { return data.read(at, n); }));
}

// The canvas a grid or overlay item states in its data.
std::optional<Size> canvasSize(const Items& items, FileWindow& window, std::uint32_t item, bool overlay) {
    const auto location = items.locations.find(item);
    if (location == items.locations.end()) return std::nullopt;
    ItemData data(window, items, location->second);
    const Bytes b = data.read(0, 32);
    Fields c(b.data(), b.size());
    c.get(1);
    const std::size_t fieldBytes = (c.get(1) & 1) ? 4 : 2;
    c.get(overlay ? 8 : 2);  // an overlay's fill colour, a grid's rows and columns
    const std::uint64_t width = c.get(fieldBytes), height = c.get(fieldBytes);
    if (!c.ok()) return std::nullopt;
    return Size{width, height};
}

std::optional<Size> claimed(const Items& items, std::uint32_t item) {
    const Property* ispe = items.property(item, fourCc("ispe"));
    if (!ispe) return std::nullopt;
    Fields c = fieldsOf(items, *ispe);
    c.get(4);
    const std::uint64_t width = c.get(4), height = c.get(4);
    if (!c.ok()) return std::nullopt;
    return Size{width, height};
}

bool isAlpha(const Items& items, std::uint32_t item) {
    const Property* aux = items.property(item, fourCc("auxC"));
    if (!aux || aux->payload.size <= 4) return false;
    const std::string_view type(reinterpret_cast<const char*>(items.data(aux->payload)) + 4, aux->payload.size - 4);
    const std::string_view name = type.substr(0, type.find('\0'));
    return name == "urn:mpeg:hevc:2015:auxid:1" || name == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
}

}  // namespace

bool withinClaims(const StillFile& file, const Items& items) {
    if (!items.whole) return true;
    FileWindow window(file);  // the items' data lie one after the other: one window serves several
    // The images decoded with the primary one, each with the claim it is held to: an image decoded
    // for another, the larger of its own claim and that image's (libheif takes a tile or a
    // thumbnail that claims less than it codes as it is).
    auto heldTo = [&](std::uint32_t item, const std::optional<Size>& theirs) { return larger(claimed(items, item), theirs); };
    const auto primaryClaim = claimed(items, items.primary);
    std::deque<std::pair<std::uint32_t, std::optional<Size>>> images = {{items.primary, primaryClaim}};
    for (const auto& [from, r] : items.references)
        if (r.to == items.primary && (r.type == fourCc("thmb") || (r.type == fourCc("auxl") && isAlpha(items, from))))
            images.emplace_back(from, heldTo(from, primaryClaim));
    std::set<std::uint32_t> seen;
    while (!images.empty() && seen.size() < mostImages) {
        const auto [item, claim] = images.front();
        images.pop_front();
        if (!seen.insert(item).second) continue;
        const auto type = items.types.find(item);
        std::optional<Size> coded;
        if (type != items.types.end()) {
            if (type->second == fourCc("hvc1")) coded = hevcSize(items, window, item);
            else if (type->second == fourCc("av01")) coded = av1Size(items, window, item);
            else if (type->second == fourCc("grid")) coded = canvasSize(items, window, item, false);
            else if (type->second == fourCc("iovl")) coded = canvasSize(items, window, item, true);
        }
        if (claim && coded && (coded->width > claim->width + blockRounding || coded->height > claim->height + blockRounding))
            return false;
        // The images it is derived from.
        const auto [from, to] = items.references.equal_range(item);
        for (auto r = from; r != to; ++r)
            if (r->second.type == fourCc("dimg")) images.emplace_back(r->second.to, heldTo(r->second.to, claim));
    }
    return true;
}

}  // namespace talonby::HeifCodedSize
