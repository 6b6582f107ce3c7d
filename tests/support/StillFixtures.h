#pragma once
// Still-image fixtures made by the real encoders: ImageMagick's convert, heif-enc and exiftool.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Gives the primary image of a HEIF file written by heif-enc an image rotation property (`irot`,
// `turns` quarter turns anticlockwise), as a phone records a shot held upright: the property goes
// at the end of the item properties, the primary item is associated with it, the enclosing boxes
// grow and the item locations after it move along. Returns false when the file is not laid out
// as expected.
inline bool addHeifRotation(const std::filesystem::path& path, int turns) {
    std::string b;
    {
        std::ifstream in(path, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    auto get = [&](std::size_t at, int size) {
        std::uint64_t v = 0;
        for (int k = 0; k < size; ++k) v = v << 8 | static_cast<unsigned char>(b[at + k]);
        return v;
    };
    auto put = [&](std::size_t at, std::uint64_t v, int size) {
        for (int k = size - 1; k >= 0; --k, v >>= 8) b[at + k] = static_cast<char>(v & 0xff);
    };
    // The child box of type `type` among the boxes in [from, to): its offset, or npos.
    auto child = [&](std::size_t from, std::size_t to, const char* type) {
        for (std::size_t at = from; at + 8 <= to && get(at, 4) >= 8; at += get(at, 4))
            if (b.compare(at + 4, 4, type) == 0) return at;
        return std::string::npos;
    };
    const std::size_t meta = child(0, b.size(), "meta");
    if (meta == std::string::npos) return false;
    const std::size_t metaEnd = meta + get(meta, 4);
    const std::size_t pitm = child(meta + 12, metaEnd, "pitm"), iprp = child(meta + 12, metaEnd, "iprp");
    if (pitm == std::string::npos || iprp == std::string::npos || b[pitm + 8] != 0) return false;
    const std::uint64_t primary = get(pitm + 12, 2);
    const std::size_t iprpEnd = iprp + get(iprp, 4);
    const std::size_t ipco = child(iprp + 8, iprpEnd, "ipco"), ipma = child(iprp + 8, iprpEnd, "ipma");
    if (ipco == std::string::npos || ipma == std::string::npos || ipma < ipco) return false;
    const std::size_t ipcoEnd = ipco + get(ipco, 4);
    int properties = 0;
    for (std::size_t at = ipco + 8; at < ipcoEnd; at += get(at, 4)) ++properties;

    // The association, after the primary item's last one.
    const int idSize = b[ipma + 8] < 1 ? 2 : 4, indexSize = (get(ipma + 9, 3) & 1) ? 2 : 1;
    std::size_t at = ipma + 16, count = 0;
    bool found = false;
    for (std::uint64_t e = 0, n = get(ipma + 12, 4); e < n && !found; ++e) {
        found = get(at, idSize) == primary;
        count = at + idSize;
        at = count + 1 + static_cast<std::size_t>(get(count, 1)) * indexSize;
    }
    if (!found) return false;
    const std::uint64_t index = (indexSize == 1 ? 0x80 : 0x8000) | static_cast<std::uint64_t>(properties + 1);
    b.insert(at, static_cast<std::size_t>(indexSize), '\0');
    put(at, index, indexSize);
    put(count, get(count, 1) + 1, 1);
    const std::string irot = std::string("\0\0\0\x09irot", 8) + static_cast<char>(turns & 3);
    b.insert(ipcoEnd, irot);
    const std::uint64_t grown = irot.size() + static_cast<std::uint64_t>(indexSize);
    put(ipma + irot.size(), get(ipma + irot.size(), 4) + static_cast<std::uint64_t>(indexSize), 4);
    put(ipco, get(ipco, 4) + irot.size(), 4);
    put(iprp, get(iprp, 4) + grown, 4);
    put(meta, get(meta, 4) + grown, 4);

    // Item data stored after the inserted bytes (the mdat box) moves along.
    const std::size_t iloc = child(meta + 12, metaEnd + grown, "iloc");
    if (iloc == std::string::npos) return false;
    const int version = b[iloc + 8];
    const int offsetSize = static_cast<int>(get(iloc + 12, 1) >> 4), lengthSize = static_cast<int>(get(iloc + 12, 1) & 15);
    const int baseSize = static_cast<int>(get(iloc + 13, 1) >> 4), extentIndexSize = version ? static_cast<int>(get(iloc + 13, 1) & 15) : 0;
    const int itemIdSize = version < 2 ? 2 : 4;
    std::size_t p = iloc + 14;
    const std::uint64_t items = get(p, itemIdSize);
    p += itemIdSize;
    for (std::uint64_t i = 0; i < items; ++i) {
        p += itemIdSize;
        const std::uint64_t method = version ? get(p, 2) & 15 : 0;
        p += version ? 2 : 0;
        p += 2;  // data reference index
        const std::size_t base = p;
        p += baseSize;
        const std::uint64_t extents = get(p, 2);
        p += 2;
        for (std::uint64_t e = 0; e < extents; ++e) {
            p += extentIndexSize;
            const std::uint64_t where = (baseSize ? get(base, baseSize) : 0) + (offsetSize ? get(p, offsetSize) : 0);
            if (method == 0 && where >= ipcoEnd) {
                if (baseSize && e == 0) put(base, get(base, baseSize) + grown, baseSize);
                else if (!baseSize) put(p, get(p, offsetSize) + grown, offsetSize);
            }
            p += offsetSize + lengthSize;
        }
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
    return true;
}

}  // namespace talonby::test
