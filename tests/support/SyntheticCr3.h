#pragma once
// A synthetic Canon CR3 laid out as the cameras write one (ISO BMFF, brand "crx "): a moov box
// opening with Canon's metadata uuid box (CNCV, CMT1 = IFD 0, CMT2 = Exif IFD, THMB = the small
// JPEG thumbnail), one raw track whose compression header (CMP1) is of a version no decoder
// knows, the preview uuid box holding the PRVW JPEG, and an mdat of raw bytes. So only the
// embedded pictures can show the scene, as with a body newer than the RAW library.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ByteFields.h"
#include "support/IsoBoxes.h"
#include "support/SyntheticDng.h"

namespace talonby::test {

struct Cr3Spec {
    int previewWidth = 1620;  // the PRVW picture; 0: no PRVW box
    int previewHeight = 1080;
    int thumbWidth = 160;  // the THMB picture; 0: no THMB box
    int thumbHeight = 120;
    int orientation = 1;                             // IFD 0's Orientation
    std::string dateTimeOriginal = "2024:05:17 06:12:00";  // empty: none
};

namespace cr3_detail {

using Bytes = std::string;

inline Bytes uuidBox(const char uuid[16], const Bytes& payload) {
    return box("uuid", Bytes(uuid, 16) + payload);
}

// A little-endian TIFF block with one IFD of ASCII (type 2) and SHORT (type 3) entries, tags in
// ascending order.
struct TiffEntry {
    std::uint16_t tag;
    std::uint16_t type;
    std::string ascii;
    std::uint16_t value = 0;
};

inline Bytes tiff(const std::vector<TiffEntry>& entries) {
    Bytes head = "II";
    head += littleEndian(42, 2);
    head += littleEndian(8, 4);
    Bytes ifd, data;
    const std::uint32_t dataStart = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    ifd += littleEndian(static_cast<std::uint32_t>(entries.size()), 2);
    for (const auto& e : entries) {
        ifd += littleEndian(e.tag, 2);
        ifd += littleEndian(e.type, 2);
        if (e.type == 3) {
            ifd += littleEndian(1, 4);
            ifd += littleEndian(e.value, 2);
            ifd += littleEndian(0, 2);
        } else {
            const std::string s = e.ascii + '\0';
            ifd += littleEndian(static_cast<std::uint32_t>(s.size()), 4);
            if (s.size() <= 4) {
                ifd += s + std::string(4 - s.size(), '\0');
            } else {
                ifd += littleEndian(dataStart + static_cast<std::uint32_t>(data.size()), 4);
                data += s;
                if (data.size() % 2) data += '\0';
            }
        }
    }
    ifd += littleEndian(0, 4);
    return head + ifd + data;
}

// THMB and PRVW: a version and flags word, then the picture's size and length, then the JPEG.
inline Bytes pictureBox(const char type[4], int w, int h, const std::vector<std::uint8_t>& jpeg) {
    Bytes p;
    p += bigEndian(0, 4);
    const bool preview = std::string(type, 4) == "PRVW";
    if (preview) p += bigEndian(1, 2);
    p += bigEndian(static_cast<std::uint32_t>(w), 2);
    p += bigEndian(static_cast<std::uint32_t>(h), 2);
    if (preview) p += bigEndian(1, 2);
    p += bigEndian(static_cast<std::uint32_t>(jpeg.size()), 4);
    if (!preview) p += bigEndian(0x00010000, 4);
    p.append(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    while (p.size() % 4) p += '\0';
    return box(std::string(type, 4), p);
}

inline Bytes jpegScene(int w, int h, const DngScene& scene) {
    const auto jpeg = dng_detail::jpegOf(dng_detail::previewPixels(w, h, scene), w, h);
    return Bytes(jpeg.begin(), jpeg.end());
}

}  // namespace cr3_detail

constexpr char cr3CanonUuid[17] = "\x85\xc0\xb6\x87\x82\x0f\x11\xe0\x81\x11\xf4\xce\x46\x2b\x6a\x48";
constexpr char cr3PreviewUuid[17] = "\xea\xf4\x2b\x5e\x1c\x98\x4b\x88\xb9\xfb\xb7\xdc\x40\x6e\x4d\x16";

// The bytes of a synthetic CR3 (empty when the pictures could not be encoded).
inline std::string syntheticCr3(const Cr3Spec& spec, const DngScene& scene = blockScene) {
    using namespace cr3_detail;
    if (VIPS_INIT("talonby-test") != 0) return {};

    Bytes ftyp;
    ftyp.append("crx ", 4);
    ftyp += bigEndian(1, 4);
    ftyp.append("crx isom", 8);

    Bytes canon = box("CNCV", "CanonCR3_001/01.09.00/00.00.00");
    canon += box("CMT1", tiff({{0x010f, 2, "Canon"}, {0x0110, 2, "Canon EOS R5"},
                               {0x0112, 3, {}, static_cast<std::uint16_t>(spec.orientation)}}));
    if (!spec.dateTimeOriginal.empty()) canon += box("CMT2", tiff({{0x9003, 2, spec.dateTimeOriginal}}));
    if (spec.thumbWidth > 0) {
        const auto jpeg = jpegScene(spec.thumbWidth, spec.thumbHeight, scene);
        if (jpeg.empty()) return {};
        canon += pictureBox("THMB", spec.thumbWidth, spec.thumbHeight, {jpeg.begin(), jpeg.end()});
    }

    // One raw track: a CRAW sample entry (a visual sample entry of 78 bytes and 4 of Canon's)
    // whose CMP1 header has a version that no crx decoder knows.
    Bytes craw(6, '\0');
    craw += bigEndian(1, 2);  // data reference index
    craw += Bytes(16, '\0');  // pre-defined and reserved
    craw += bigEndian(6000, 2);
    craw += bigEndian(4000, 2);
    craw += bigEndian(0x00480000, 4);
    craw += bigEndian(0x00480000, 4);
    craw += bigEndian(0, 4);
    craw += bigEndian(1, 2);
    craw += Bytes(32, '\0');
    craw += bigEndian(0x18, 2);
    craw += bigEndian(0xffff, 2);
    craw += bigEndian(0, 4);
    Bytes cmp1;
    cmp1 += bigEndian(0, 2);
    cmp1 += bigEndian(0x0900, 2);  // header version
    cmp1 += Bytes(48, '\x5a');
    craw += box("CMP1", cmp1);
    Bytes stsd;
    stsd += bigEndian(0, 4);
    stsd += bigEndian(1, 4);
    stsd += box("CRAW", craw);
    const Bytes rawData(4096, '\x33');
    Bytes stsz;
    stsz += bigEndian(0, 4);
    stsz += bigEndian(static_cast<std::uint32_t>(rawData.size()), 4);
    stsz += bigEndian(1, 4);
    Bytes co64Payload;  // filled in once the offset of mdat is known
    Bytes hdlr;
    hdlr += bigEndian(0, 4);
    hdlr += bigEndian(0, 4);
    hdlr += "vide";
    hdlr += Bytes(12, '\0');
    hdlr += '\0';

    Bytes previewUuid;
    if (spec.previewWidth > 0) {
        const auto jpeg = jpegScene(spec.previewWidth, spec.previewHeight, scene);
        if (jpeg.empty()) return {};
        Bytes payload;
        payload += bigEndian(0, 4);
        payload += bigEndian(1, 4);
        payload += pictureBox("PRVW", spec.previewWidth, spec.previewHeight, {jpeg.begin(), jpeg.end()});
        previewUuid = uuidBox(cr3PreviewUuid, payload);
    }

    auto assemble = [&](std::uint64_t mdatOffset) {
        Bytes co64;
        co64 += bigEndian(0, 4);
        co64 += bigEndian(1, 4);
        co64 += bigEndian(static_cast<std::uint32_t>(mdatOffset >> 32), 4);
        co64 += bigEndian(static_cast<std::uint32_t>(mdatOffset & 0xffffffff), 4);
        const Bytes stbl = box("stbl", box("stsd", stsd) + box("stsz", stsz) + box("co64", co64));
        const Bytes trak = box("trak", box("mdia", box("hdlr", hdlr) + box("minf", stbl)));
        return box("ftyp", ftyp) + box("moov", uuidBox(cr3CanonUuid, canon) + trak) + previewUuid;
    };
    const Bytes head = assemble(0);
    return assemble(head.size() + 8) + box("mdat", rawData);
}

inline bool writeSyntheticCr3(const std::filesystem::path& path, const Cr3Spec& spec,
                              const DngScene& scene = blockScene) {
    const std::string bytes = syntheticCr3(spec, scene);
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out.flush());
}

}  // namespace talonby::test
