#include "Coding/HeifCodedSize.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

namespace talonby::HeifCodedSize {
namespace {

using Bytes = std::vector<unsigned char>;

// A meta box larger than this is left to libheif.
constexpr std::uint64_t mostMetaBytes = 16u << 20;
// A coded picture's sides are whole coding blocks (of up to 64 pixels) beyond what it shows.
constexpr std::uint64_t blockRounding = 64;
// The units of coded data (NAL units, OBUs) and the images looked at, at most.
constexpr int mostUnits = 100000;
constexpr std::size_t mostImages = 10000;
// The bytes of a parameter set or sequence header read, at most (they need a few dozen).
constexpr std::size_t headerBytes = 4096;

constexpr std::uint32_t fourCc(const char (&s)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(s[3]));
}

struct Size {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

std::optional<Size> larger(std::optional<Size> a, std::optional<Size> b) {
    if (!a) return b;
    if (!b) return a;
    return Size{std::max(a->width, b->width), std::max(a->height, b->height)};
}

// Big-endian fields read in turn from a span of bytes; a read past its end gives 0 and leaves
// the cursor failed.
class Cursor {
public:
    Cursor(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t get(int bytes) {
        std::uint64_t v = 0;
        if (bytes < 0 || static_cast<std::size_t>(bytes) > size_ - at_) {
            failed_ = true;
            at_ = size_;
            return 0;
        }
        for (int k = 0; k < bytes; ++k) v = v << 8 | data_[at_++];
        return v;
    }
    void skip(std::size_t bytes) {
        if (bytes > size_ - at_) {
            failed_ = true;
            at_ = size_;
            return;
        }
        at_ += bytes;
    }
    std::size_t at() const { return at_; }
    bool ok() const { return !failed_; }

private:
    const unsigned char* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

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

// Bytes [offset, offset + count) of the file (fewer at its end), the head read ahead taken first.
Bytes readFile(const StillFile& file, std::uint64_t offset, std::size_t count) {
    Bytes out(count);
    const auto& head = file.head();
    std::size_t done = 0;
    if (offset < head.size()) {
        done = std::min<std::uint64_t>(count, head.size() - offset);
        std::memcpy(out.data(), head.data() + offset, done);
    }
    if (done < count) {
        const long n = file.readAt(offset + done, out.data() + done, count - done);
        out.resize(done + static_cast<std::size_t>(std::max(0L, n)));
    }
    return out;
}

// The boxes in [from, to) of `b`: `f(type, body, end)` for each; false when one does not fit.
template <class F>
bool forEachBox(const Bytes& b, std::size_t from, std::size_t to, F&& f) {
    for (std::size_t at = from; at + 8 <= to;) {
        Cursor c(b.data() + at, to - at);
        std::uint64_t size = c.get(4);
        const auto type = static_cast<std::uint32_t>(c.get(4));
        if (size == 1) size = c.get(8);
        else if (size == 0) size = to - at;
        if (!c.ok() || size < c.at() || size > to - at) return false;
        f(type, at + c.at(), at + static_cast<std::size_t>(size));
        at += static_cast<std::size_t>(size);
    }
    return true;
}

struct Property {
    std::uint32_t type = 0;
    std::size_t body = 0;
    std::size_t end = 0;
};

struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

struct Location {
    int method = 0;  // 0: in the file, 1: in the meta box's idat
    std::vector<Extent> extents;
};

struct Reference {
    std::uint32_t type = 0;
    std::uint32_t to = 0;
};

// What the meta box says of the file's items.
struct Meta {
    Bytes bytes;  // the meta box's body
    std::optional<std::uint32_t> primary;
    std::map<std::uint32_t, std::uint32_t> types;
    std::map<std::uint32_t, std::vector<Reference>> references;  // from each item
    std::vector<Property> properties;                            // numbered from 1
    std::map<std::uint32_t, std::vector<std::size_t>> associations;
    std::map<std::uint32_t, Location> locations;
    std::size_t idatBody = 0, idatEnd = 0;

    const Property* property(std::uint32_t item, std::uint32_t type) const {
        const auto found = associations.find(item);
        if (found == associations.end()) return nullptr;
        for (const std::size_t index : found->second)
            if (index >= 1 && index <= properties.size() && properties[index - 1].type == type)
                return &properties[index - 1];
        return nullptr;
    }
    Cursor cursor(const Property& p) const { return Cursor(bytes.data() + p.body, p.end - p.body); }
};

// The body of the file's top-level meta box; nothing when there is none that can be read whole.
std::optional<Bytes> metaBody(const StillFile& file) {
    std::uint64_t at = 0;
    for (int boxes = 0; boxes < 1000 && at + 8 <= file.size(); ++boxes) {
        const Bytes h = readFile(file, at, 16);
        Cursor c(h.data(), h.size());
        std::uint64_t size = c.get(4);
        const auto type = static_cast<std::uint32_t>(c.get(4));
        if (size == 1) size = c.get(8);
        else if (size == 0) size = file.size() - at;
        if (!c.ok() || size < c.at()) return std::nullopt;
        if (type == fourCc("meta")) {
            if (size - c.at() > mostMetaBytes) return std::nullopt;
            Bytes body = readFile(file, at + c.at(), static_cast<std::size_t>(size - c.at()));
            if (body.size() != size - c.at()) return std::nullopt;
            return body;
        }
        at += size;
    }
    return std::nullopt;
}

void readItemInfo(Meta& m, std::size_t body, std::size_t end) {
    Cursor c(m.bytes.data() + body, end - body);
    const auto version = c.get(1);
    c.get(3);
    c.get(version == 0 ? 2 : 4);  // the entry count: the boxes that follow say it
    forEachBox(m.bytes, body + c.at(), end, [&](std::uint32_t type, std::size_t b, std::size_t e) {
        if (type != fourCc("infe")) return;
        Cursor i(m.bytes.data() + b, e - b);
        const auto v = i.get(1);
        i.get(3);
        if (v < 2) return;
        const auto id = static_cast<std::uint32_t>(i.get(v == 2 ? 2 : 4));
        i.get(2);  // protection index
        const auto itemType = static_cast<std::uint32_t>(i.get(4));
        if (i.ok()) m.types[id] = itemType;
    });
}

void readReferences(Meta& m, std::size_t body, std::size_t end) {
    Cursor c(m.bytes.data() + body, end - body);
    const int idSize = c.get(1) == 0 ? 2 : 4;
    c.get(3);
    forEachBox(m.bytes, body + c.at(), end, [&](std::uint32_t type, std::size_t b, std::size_t e) {
        Cursor r(m.bytes.data() + b, e - b);
        const auto from = static_cast<std::uint32_t>(r.get(idSize));
        const auto count = r.get(2);
        for (std::uint64_t k = 0; k < count && r.ok(); ++k) {
            const auto to = static_cast<std::uint32_t>(r.get(idSize));
            if (r.ok()) m.references[from].push_back({type, to});
        }
    });
}

void readProperties(Meta& m, std::size_t body, std::size_t end) {
    forEachBox(m.bytes, body, end, [&](std::uint32_t type, std::size_t b, std::size_t e) {
        if (type == fourCc("ipco")) {
            forEachBox(m.bytes, b, e, [&](std::uint32_t t, std::size_t pb, std::size_t pe) {
                m.properties.push_back({t, pb, pe});
            });
        } else if (type == fourCc("ipma")) {
            Cursor c(m.bytes.data() + b, e - b);
            const auto version = c.get(1);
            const auto flags = c.get(3);
            const auto count = c.get(4);
            for (std::uint64_t k = 0; k < count && c.ok(); ++k) {
                const auto id = static_cast<std::uint32_t>(c.get(version < 1 ? 2 : 4));
                const auto n = c.get(1);
                for (std::uint64_t a = 0; a < n && c.ok(); ++a) {
                    const auto v = c.get((flags & 1) ? 2 : 1);
                    m.associations[id].push_back(static_cast<std::size_t>(v & ((flags & 1) ? 0x7FFF : 0x7F)));
                }
            }
        }
    });
}

void readLocations(Meta& m, std::size_t body, std::size_t end) {
    Cursor c(m.bytes.data() + body, end - body);
    const auto version = c.get(1);
    c.get(3);
    const auto sizes = c.get(1), more = c.get(1);
    const int offsetSize = static_cast<int>(sizes >> 4), lengthSize = static_cast<int>(sizes & 15);
    const int baseSize = static_cast<int>(more >> 4), indexSize = version == 1 || version == 2 ? static_cast<int>(more & 15) : 0;
    const auto count = c.get(version < 2 ? 2 : 4);
    for (std::uint64_t k = 0; k < count && c.ok(); ++k) {
        const auto id = static_cast<std::uint32_t>(c.get(version < 2 ? 2 : 4));
        Location location;
        if (version == 1 || version == 2) location.method = static_cast<int>(c.get(2) & 15);
        c.get(2);  // data reference
        const auto base = c.get(baseSize);
        const auto extents = c.get(2);
        for (std::uint64_t x = 0; x < extents && c.ok(); ++x) {
            c.get(indexSize);
            const auto offset = c.get(offsetSize);
            const auto length = c.get(lengthSize);
            location.extents.push_back({base + offset, length});
        }
        if (c.ok()) m.locations[id] = std::move(location);
    }
}

std::optional<Meta> readMeta(const StillFile& file) {
    auto body = metaBody(file);
    if (!body || body->size() < 4) return std::nullopt;
    Meta m;
    m.bytes = std::move(*body);
    const bool whole = forEachBox(m.bytes, 4, m.bytes.size(), [&](std::uint32_t type, std::size_t b, std::size_t e) {
        if (type == fourCc("pitm")) {
            Cursor c(m.bytes.data() + b, e - b);
            const auto version = c.get(1);
            c.get(3);
            const auto id = static_cast<std::uint32_t>(c.get(version == 0 ? 2 : 4));
            if (c.ok()) m.primary = id;
        } else if (type == fourCc("iinf")) {
            readItemInfo(m, b, e);
        } else if (type == fourCc("iref")) {
            readReferences(m, b, e);
        } else if (type == fourCc("iprp")) {
            readProperties(m, b, e);
        } else if (type == fourCc("iloc")) {
            readLocations(m, b, e);
        } else if (type == fourCc("idat")) {
            m.idatBody = b;
            m.idatEnd = e;
        }
    });
    if (!whole || !m.primary) return std::nullopt;
    return m;
}

// An item's data, read where its location puts them (in the file or the meta box's idat), a
// window at a time.
class ItemData {
public:
    ItemData(const StillFile& file, const Meta& meta, const Location& location) : file_(file), meta_(meta), location_(location) {
        for (const Extent& e : location_.extents) {
            // A length of 0 reaches the end of what holds the data.
            const std::uint64_t holder = location_.method == 1 ? meta_.idatEnd - meta_.idatBody : file_.size();
            lengths_.push_back(e.length ? e.length : holder - std::min(holder, e.offset));
            size_ += lengths_.back();
        }
    }

    std::uint64_t size() const { return size_; }

    // Up to `count` bytes from `position` (fewer at the end of the data).
    Bytes read(std::uint64_t position, std::size_t count) {
        Bytes out;
        for (std::size_t k = 0; k < location_.extents.size() && out.size() < count; ++k) {
            if (position >= lengths_[k]) {
                position -= lengths_[k];
                continue;
            }
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count - out.size(), lengths_[k] - position));
            const std::uint64_t at = location_.extents[k].offset + position;
            if (location_.method == 1) {
                const std::uint64_t idat = meta_.idatEnd - meta_.idatBody;
                if (at >= idat) break;
                const std::size_t m = static_cast<std::size_t>(std::min<std::uint64_t>(n, idat - at));
                const unsigned char* p = meta_.bytes.data() + meta_.idatBody + at;
                out.insert(out.end(), p, p + m);
                if (m < n) break;
            } else {
                const Bytes part = fromFile(at, n);
                out.insert(out.end(), part.begin(), part.end());
                if (part.size() < n) break;
            }
            position = 0;
        }
        return out;
    }

    // A big-endian number of `bytes` bytes at `position`; nothing at the end of the data.
    std::optional<std::uint64_t> number(std::uint64_t position, int bytes) {
        const Bytes b = read(position, static_cast<std::size_t>(bytes));
        if (b.size() != static_cast<std::size_t>(bytes)) return std::nullopt;
        Cursor c(b.data(), b.size());
        return c.get(bytes);
    }

private:
    // The file's bytes through a window, so that a walk of many small units costs few reads.
    Bytes fromFile(std::uint64_t at, std::size_t n) {
        if (at < windowAt_ || at + n > windowAt_ + window_.size()) {
            window_ = readFile(file_, at, std::max<std::size_t>(n, 64 * 1024));
            windowAt_ = at;
        }
        const std::size_t from = static_cast<std::size_t>(at - windowAt_);
        const std::size_t m = std::min(n, window_.size() - std::min(window_.size(), from));
        return Bytes(window_.begin() + from, window_.begin() + from + m);
    }

    const StillFile& file_;
    const Meta& meta_;
    const Location& location_;
    std::vector<std::uint64_t> lengths_;
    std::uint64_t size_ = 0;
    Bytes window_;
    std::uint64_t windowAt_ = 0;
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

// What a HEVC item codes: the sequence parameter sets of its configuration and of its data.
std::optional<Size> hevcSize(const Meta& m, const StillFile& file, std::uint32_t item) {
    const Property* config = m.property(item, fourCc("hvcC"));
    if (!config) return std::nullopt;
    std::optional<Size> most;
    Cursor c = m.cursor(*config);
    c.skip(21);
    const int lengthSize = static_cast<int>(c.get(1) & 3) + 1;
    const auto arrays = c.get(1);
    for (std::uint64_t a = 0; a < arrays && c.ok(); ++a) {
        const int type = static_cast<int>(c.get(1) & 0x3F);
        const auto count = c.get(2);
        for (std::uint64_t n = 0; n < count && c.ok(); ++n) {
            const auto length = static_cast<std::size_t>(c.get(2));
            const std::size_t from = config->body + c.at();
            if (length > config->end - std::min(config->end, from)) return most;
            if (type == 33) most = larger(most, spsSize(Bytes(m.bytes.begin() + from, m.bytes.begin() + from + length)));
            c.skip(length);
        }
    }
    const auto location = m.locations.find(item);
    if (location == m.locations.end()) return most;
    ItemData data(file, m, location->second);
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
std::optional<Size> av1Size(const Meta& m, const StillFile& file, std::uint32_t item) {
    std::optional<Size> most;
    if (const Property* config = m.property(item, fourCc("av1C")); config && config->end - config->body > 4) {
        const std::size_t from = config->body + 4;
        most = obuSize(config->end - from, [&](std::uint64_t at, std::size_t n) {
            const std::size_t start = from + static_cast<std::size_t>(std::min<std::uint64_t>(at, config->end - from));
            return Bytes(m.bytes.begin() + start, m.bytes.begin() + std::min(config->end, start + n));
        });
    }
    const auto location = m.locations.find(item);
    if (location == m.locations.end()) return most;
    ItemData data(file, m, location->second);
    return larger(most, obuSize(data.size(), [&](std::uint64_t at, std::size_t n) { return data.read(at, n); }));
}

// The canvas a grid or overlay item states in its data.
std::optional<Size> canvasSize(const Meta& m, const StillFile& file, std::uint32_t item, bool overlay) {
    const auto location = m.locations.find(item);
    if (location == m.locations.end()) return std::nullopt;
    ItemData data(file, m, location->second);
    const Bytes b = data.read(0, 32);
    Cursor c(b.data(), b.size());
    c.get(1);
    const int fieldBytes = (c.get(1) & 1) ? 4 : 2;
    c.get(overlay ? 8 : 2);  // an overlay's fill colour, a grid's rows and columns
    const std::uint64_t width = c.get(fieldBytes), height = c.get(fieldBytes);
    if (!c.ok()) return std::nullopt;
    return Size{width, height};
}

std::optional<Size> claimed(const Meta& m, std::uint32_t item) {
    const Property* ispe = m.property(item, fourCc("ispe"));
    if (!ispe) return std::nullopt;
    Cursor c = m.cursor(*ispe);
    c.get(4);
    const std::uint64_t width = c.get(4), height = c.get(4);
    if (!c.ok()) return std::nullopt;
    return Size{width, height};
}

bool isAlpha(const Meta& m, std::uint32_t item) {
    const Property* aux = m.property(item, fourCc("auxC"));
    if (!aux || aux->end - aux->body <= 4) return false;
    const std::string_view type(reinterpret_cast<const char*>(m.bytes.data() + aux->body + 4), aux->end - aux->body - 4);
    const std::string_view name = type.substr(0, type.find('\0'));
    return name == "urn:mpeg:hevc:2015:auxid:1" || name == "urn:mpeg:mpegB:cicp:systems:auxiliary:alpha";
}

}  // namespace

bool withinClaims(const StillFile& file) {
    const auto meta = readMeta(file);
    if (!meta) return true;
    const Meta& m = *meta;
    // The images decoded with the primary one, each with the claim it is held to: an image decoded
    // for another, the larger of its own claim and that image's (libheif takes a tile or a
    // thumbnail that claims less than it codes as it is).
    auto heldTo = [&](std::uint32_t item, const std::optional<Size>& theirs) { return larger(claimed(m, item), theirs); };
    const auto primaryClaim = claimed(m, *m.primary);
    std::deque<std::pair<std::uint32_t, std::optional<Size>>> images = {{*m.primary, primaryClaim}};
    for (const auto& [from, references] : m.references)
        for (const Reference& r : references)
            if (r.to == *m.primary && (r.type == fourCc("thmb") || (r.type == fourCc("auxl") && isAlpha(m, from))))
                images.emplace_back(from, heldTo(from, primaryClaim));
    std::set<std::uint32_t> seen;
    while (!images.empty() && seen.size() < mostImages) {
        const auto [item, claim] = images.front();
        images.pop_front();
        if (!seen.insert(item).second) continue;
        const auto type = m.types.find(item);
        std::optional<Size> coded;
        if (type != m.types.end()) {
            if (type->second == fourCc("hvc1")) coded = hevcSize(m, file, item);
            else if (type->second == fourCc("av01")) coded = av1Size(m, file, item);
            else if (type->second == fourCc("grid")) coded = canvasSize(m, file, item, false);
            else if (type->second == fourCc("iovl")) coded = canvasSize(m, file, item, true);
        }
        if (claim && coded && (coded->width > claim->width + blockRounding || coded->height > claim->height + blockRounding))
            return false;
        // The images it is derived from.
        if (const auto references = m.references.find(item); references != m.references.end())
            for (const Reference& r : references->second)
                if (r.type == fourCc("dimg")) images.emplace_back(r.to, heldTo(r.to, claim));
    }
    return true;
}

}  // namespace talonby::HeifCodedSize
