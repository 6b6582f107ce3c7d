#pragma once
// Still-image fixtures made by the real encoders: ImageMagick's convert, heif-enc and exiftool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/ByteFields.h"
#include "support/FileContents.h"
#include "support/RunCommand.h"

namespace talonby::test {

// A width x height picture: blue, with a red block in its top-left quarter, so that a turn or
// a mirror of the pixels can be seen. The format follows the extension; "heic" is encoded by
// heif-enc from a JPEG (which carries that JPEG's EXIF along). Returns false on failure.
inline bool makeStill(const std::filesystem::path& path, int width, int height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const std::string block = "rectangle 0,0 " + std::to_string(width / 2 - 1) + "," +
                              std::to_string(height / 2 - 1);
    std::string ext = path.extension().string();
    if (ext == ".heic" || ext == ".heif") {
        std::filesystem::path jpeg = path;
        jpeg.replace_extension(".src.jpg");
        if (!makeStill(jpeg, width, height)) return false;
        bool ok = runCommand({"heif-enc", "-q", "90", jpeg.string(), "-o", path.string()}).ok();
        std::filesystem::remove(jpeg);
        return ok;
    }
    return runCommand({"convert", "-size", size, "xc:blue", "-fill", "red", "-draw", block,
                       path.string()})
        .ok();
}

// `picture` (any format heif-enc reads) encoded by heif-enc at a quality of 50: as AVIF when
// `out` is named .avif, else as HEIC, with any further `options` (e.g. {"-t", "160"}, a
// thumbnail). Returns false on failure.
inline bool encodeHeif(const std::filesystem::path& picture, const std::filesystem::path& out,
                       const std::vector<std::string>& options = {}) {
    std::vector<std::string> argv = {"heif-enc", "-q", "50"};
    if (out.extension() == ".avif") argv.push_back("-A");
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {picture.string(), "-o", out.string()});
    return runCommand(argv).ok();
}

// Writes metadata tags with exiftool, e.g. {"-Orientation#=6", "-DateTimeOriginal=..."}.
inline bool exiftoolWrite(const std::filesystem::path& path, const std::vector<std::string>& tags) {
    std::vector<std::string> argv = {"exiftool", "-q", "-q", "-overwrite_original"};
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(path.string());
    return runCommand(argv).ok();
}

// Tags that put a full set of the read metadata into a file.
inline std::vector<std::string> fullTags() {
    return {"-Orientation#=6",
            "-DateTimeOriginal=2024:05:17 06:12:00",
            "-ModifyDate=2023:01:02 03:04:05",
            "-ISO=3200",
            "-GPSLatitude=51.5",
            "-GPSLatitudeRef=S",
            "-GPSLongitude=0.1275",
            "-GPSLongitudeRef=W"};
}

// The boxes of a HEIF file as heif-enc writes it, held in memory: reading and writing big-endian
// fields, finding boxes, and the item locations (`iloc`) that point into the file.
struct HeifBytes {
    std::string b;

    static std::optional<HeifBytes> read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return HeifBytes{std::string(std::istreambuf_iterator<char>(in), {})};
    }
    bool write(const std::filesystem::path& path) const { return writeAll(path, b); }
    std::uint64_t get(std::size_t at, int size) const { return getBigEndian(b, at, size); }
    void put(std::size_t at, std::uint64_t v, int size) { putBigEndian(b, at, v, size); }
    // The child box of type `type` among the boxes in [from, to): its offset, or npos.
    std::size_t child(std::size_t from, std::size_t to, const char* type) const {
        for (std::size_t at = from; at + 8 <= to && get(at, 4) >= 8; at += get(at, 4))
            if (b.compare(at + 4, 4, type) == 0) return at;
        return std::string::npos;
    }
    std::size_t meta() const { return child(0, b.size(), "meta"); }
    std::size_t metaChild(const char* type) const {
        const std::size_t m = meta();
        return m == std::string::npos ? m : child(m + 12, m + get(m, 4), type);
    }

    struct Extent {
        std::uint64_t item = 0;
        std::uint64_t method = 0;  // 0: in the file, 1: in the meta box's idat
        std::size_t baseAt = 0;    // where the item's base offset is written (baseSize 0: none)
        int baseSize = 0;
        bool first = false;        // the item's first extent
        std::size_t offsetAt = 0;
        int offsetSize = 0;
        std::size_t lengthAt = 0;
        int lengthSize = 0;
    };
    // Every extent of every item in the item locations, in order; empty when there are none.
    std::vector<Extent> extents() const {
        std::vector<Extent> out;
        const std::size_t iloc = metaChild("iloc");
        if (iloc == std::string::npos) return out;
        const int version = b[iloc + 8];
        const int offsetSize = static_cast<int>(get(iloc + 12, 1) >> 4), lengthSize = static_cast<int>(get(iloc + 12, 1) & 15);
        const int baseSize = static_cast<int>(get(iloc + 13, 1) >> 4), extentIndexSize = version ? static_cast<int>(get(iloc + 13, 1) & 15) : 0;
        const int itemIdSize = version < 2 ? 2 : 4;
        std::size_t p = iloc + 14;
        const std::uint64_t items = get(p, itemIdSize);
        p += itemIdSize;
        for (std::uint64_t i = 0; i < items; ++i) {
            Extent e;
            e.item = get(p, itemIdSize);
            p += itemIdSize;
            e.method = version ? get(p, 2) & 15 : 0;
            p += version ? 2 : 0;
            p += 2;  // data reference index
            e.baseAt = p;
            e.baseSize = baseSize;
            p += baseSize;
            const std::uint64_t count = get(p, 2);
            p += 2;
            for (std::uint64_t k = 0; k < count; ++k) {
                p += extentIndexSize;
                e.first = k == 0;
                e.offsetAt = p;
                e.offsetSize = offsetSize;
                e.lengthAt = p + offsetSize;
                e.lengthSize = lengthSize;
                out.push_back(e);
                p += offsetSize + lengthSize;
            }
        }
        return out;
    }
    // Where an extent's data start in the file.
    std::uint64_t start(const Extent& e) const {
        return (e.baseSize ? get(e.baseAt, e.baseSize) : 0) + (e.offsetSize ? get(e.offsetAt, e.offsetSize) : 0);
    }
    // Moves the data of every item kept in the file at or after `from` along by `grown` bytes
    // (bytes were inserted at `from`).
    void shiftItemData(std::size_t from, std::uint64_t grown) {
        for (const Extent& e : extents()) {
            if (e.method != 0 || start(e) < from) continue;
            if (e.baseSize && e.first) put(e.baseAt, get(e.baseAt, e.baseSize) + grown, e.baseSize);
            else if (!e.baseSize) put(e.offsetAt, get(e.offsetAt, e.offsetSize) + grown, e.offsetSize);
        }
    }
};

// Gives the primary image of a HEIF file written by heif-enc an image rotation property (`irot`,
// `turns` quarter turns anticlockwise), as a phone records a shot held upright: the property goes
// at the end of the item properties, the primary item is associated with it, the enclosing boxes
// grow and the item locations after it move along. Returns false when the file is not laid out
// as expected.
inline bool addHeifRotation(const std::filesystem::path& path, int turns) {
    auto file = HeifBytes::read(path);
    if (!file) return false;
    HeifBytes& h = *file;
    const std::size_t meta = h.meta();
    if (meta == std::string::npos) return false;
    const std::size_t metaEnd = meta + h.get(meta, 4);
    const std::size_t pitm = h.child(meta + 12, metaEnd, "pitm"), iprp = h.child(meta + 12, metaEnd, "iprp");
    if (pitm == std::string::npos || iprp == std::string::npos || h.b[pitm + 8] != 0) return false;
    const std::uint64_t primary = h.get(pitm + 12, 2);
    const std::size_t iprpEnd = iprp + h.get(iprp, 4);
    const std::size_t ipco = h.child(iprp + 8, iprpEnd, "ipco"), ipma = h.child(iprp + 8, iprpEnd, "ipma");
    if (ipco == std::string::npos || ipma == std::string::npos || ipma < ipco) return false;
    const std::size_t ipcoEnd = ipco + h.get(ipco, 4);
    int properties = 0;
    for (std::size_t at = ipco + 8; at < ipcoEnd; at += h.get(at, 4)) ++properties;

    // The association, after the primary item's last one.
    const int idSize = h.b[ipma + 8] < 1 ? 2 : 4, indexSize = (h.get(ipma + 9, 3) & 1) ? 2 : 1;
    std::size_t at = ipma + 16, count = 0;
    bool found = false;
    for (std::uint64_t e = 0, n = h.get(ipma + 12, 4); e < n && !found; ++e) {
        found = h.get(at, idSize) == primary;
        count = at + idSize;
        at = count + 1 + static_cast<std::size_t>(h.get(count, 1)) * indexSize;
    }
    if (!found) return false;
    const std::uint64_t index = (indexSize == 1 ? 0x80 : 0x8000) | static_cast<std::uint64_t>(properties + 1);
    h.b.insert(at, static_cast<std::size_t>(indexSize), '\0');
    h.put(at, index, indexSize);
    h.put(count, h.get(count, 1) + 1, 1);
    const std::string irot = std::string("\0\0\0\x09irot", 8) + static_cast<char>(turns & 3);
    h.b.insert(ipcoEnd, irot);
    const std::uint64_t grown = irot.size() + static_cast<std::uint64_t>(indexSize);
    h.put(ipma + irot.size(), h.get(ipma + irot.size(), 4) + static_cast<std::uint64_t>(indexSize), 4);
    h.put(ipco, h.get(ipco, 4) + irot.size(), 4);
    h.put(iprp, h.get(iprp, 4) + grown, 4);
    h.put(meta, h.get(meta, 4) + grown, 4);

    // Item data stored after the inserted bytes (the mdat box) moves along.
    if (h.metaChild("iloc") == std::string::npos) return false;
    h.shiftItemData(ipcoEnd, grown);
    return h.write(path);
}

// Rewrites the file-type box of a HEIF file written by heif-enc to name `major` and then the
// `compatible` brands (four characters each), as a phone writes it; the item data move along
// with the box's new size. Returns false when the file is not laid out as expected.
inline bool setHeifFileType(const std::filesystem::path& path, const std::string& major,
                            const std::vector<std::string>& compatible) {
    auto file = HeifBytes::read(path);
    if (!file || file->b.compare(4, 4, "ftyp") != 0 || major.size() != 4) return false;
    HeifBytes& h = *file;
    std::string box = std::string(4, '\0') + "ftyp" + major + std::string(4, '\0');
    for (const std::string& brand : compatible) {
        if (brand.size() != 4) return false;
        box += brand;
    }
    const std::size_t old = h.get(0, 4);
    h.b.replace(0, old, box);
    h.put(0, box.size(), 4);
    if (box.size() > old) h.shiftItemData(box.size(), box.size() - old);
    else h.shiftItemData(old, 0 - static_cast<std::uint64_t>(old - box.size()));
    return h.write(path);
}

// Overwrites the data of the thumbnail item of a HEIF file written by heif-enc with `-t` (the
// item whose `thmb` reference names the primary image) with zeros, so that the thumbnail can no
// longer be decoded while the file's structure stands; with `fromMiddle`, zeros the file from
// the middle of those data to its end instead, as a write that stopped there leaves it (the
// thumbnail's data must be the file's last). Returns false when there is no thumbnail or it
// does not lie so.
inline bool spoilHeifThumbnail(const std::filesystem::path& path, bool fromMiddle = false) {
    auto file = HeifBytes::read(path);
    if (!file) return false;
    HeifBytes& h = *file;
    const std::size_t iref = h.metaChild("iref");
    if (iref == std::string::npos) return false;
    const int idSize = h.b[iref + 8] == 0 ? 2 : 4;
    std::optional<std::uint64_t> thumbnail;
    for (std::size_t at = iref + 12, end = iref + h.get(iref, 4); at + 8 <= end; at += h.get(at, 4))
        if (h.b.compare(at + 4, 4, "thmb") == 0) thumbnail = h.get(at + 8, idSize);
    if (!thumbnail) return false;
    bool spoiled = false;
    for (const auto& e : h.extents()) {
        if (e.item != *thumbnail || e.method != 0) continue;
        std::uint64_t from = h.start(e);
        const std::uint64_t length = h.get(e.lengthAt, e.lengthSize);
        if (length == 0 || from + length > h.b.size() || (fromMiddle && from + length != h.b.size())) return false;
        const std::uint64_t end = from + length;
        if (fromMiddle) from += length / 2;
        std::fill(h.b.begin() + static_cast<std::ptrdiff_t>(from), h.b.begin() + static_cast<std::ptrdiff_t>(end), '\0');
        spoiled = true;
    }
    return spoiled && h.write(path);
}

// Makes the frame header of the JPEG that starts at `start` in `b` (the bytes of a JPEG file, or
// of a file that holds one, such as a camera's preview in a RAW file) claim `width` x `height`,
// its data left as they are; false when it has no frame header.
inline bool claimJpegSizeIn(std::string& b, std::size_t start, int width, int height) {
    for (std::size_t at = start + 2; at + 9 < b.size();) {
        if (static_cast<unsigned char>(b[at]) != 0xFF) return false;
        const unsigned marker = static_cast<unsigned char>(b[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            putBigEndian(b, at + 5, static_cast<std::uint64_t>(height), 2);
            putBigEndian(b, at + 7, static_cast<std::uint64_t>(width), 2);
            return true;
        }
        at += 2 + getBigEndian(b, at + 2, 2);
    }
    return false;
}

// Makes the frame header of the JPEG at `path` claim `width` x `height`, its data left as they
// are (a file whose header asks for far more memory than its data could fill).
inline bool claimJpegSize(const std::filesystem::path& path, int width, int height) {
    std::string b = readAll(path);
    return claimJpegSizeIn(b, 0, width, height) && writeAll(path, b);
}

// Makes every item of the HEIF file `file` claim `width` x `height` (its image spatial extents,
// `ispe`), its coded data left as they are; false when it has none.
inline bool claimHeifSize(HeifBytes& file, std::uint32_t width, std::uint32_t height) {
    int claimed = 0;
    for (std::size_t at = file.b.find("ispe"); at != std::string::npos; at = file.b.find("ispe", at + 4), ++claimed) {
        file.put(at + 8, width, 4);
        file.put(at + 12, height, 4);
    }
    return claimed > 0;
}

// The CRC-32 that closes a PNG chunk, over its type and data (`bytes`).
inline std::uint32_t pngCrc(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// Makes the header (IHDR) of the PNG at `path` claim `width` x `height`, its checksum made to
// match and its data left as they are (a file whose header asks for far more memory and time
// than its data could fill).
inline bool claimPngSize(const std::filesystem::path& path, std::uint32_t width, std::uint32_t height) {
    std::string b = readAll(path);
    if (b.size() < 33 || b.compare(12, 4, "IHDR") != 0) return false;
    putBigEndian(b, 16, width, 4);
    putBigEndian(b, 20, height, 4);
    putBigEndian(b, 29, pngCrc(std::string_view(b).substr(12, 17)), 4);
    return writeAll(path, b);
}

}  // namespace talonby::test
