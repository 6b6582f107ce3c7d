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

inline void be16(Bytes& b, std::uint32_t v) {
    b += static_cast<char>((v >> 8) & 0xff);
    b += static_cast<char>(v & 0xff);
}
inline void be32(Bytes& b, std::uint32_t v) {
    be16(b, v >> 16);
    be16(b, v & 0xffff);
}
inline void le16(Bytes& b, std::uint32_t v) {
    b += static_cast<char>(v & 0xff);
    b += static_cast<char>((v >> 8) & 0xff);
}
inline void le32(Bytes& b, std::uint32_t v) {
    le16(b, v & 0xffff);
    le16(b, v >> 16);
}

inline Bytes box(const char type[4], const Bytes& payload) {
    Bytes b;
    be32(b, static_cast<std::uint32_t>(payload.size() + 8));
    b.append(type, 4);
    return b + payload;
}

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
    le16(head, 42);
    le32(head, 8);
    Bytes ifd, data;
    const std::uint32_t dataStart = 8 + 2 + 12 * static_cast<std::uint32_t>(entries.size()) + 4;
    le16(ifd, static_cast<std::uint32_t>(entries.size()));
    for (const auto& e : entries) {
        le16(ifd, e.tag);
        le16(ifd, e.type);
        if (e.type == 3) {
            le32(ifd, 1);
            le16(ifd, e.value);
            le16(ifd, 0);
        } else {
            const std::string s = e.ascii + '\0';
            le32(ifd, static_cast<std::uint32_t>(s.size()));
            if (s.size() <= 4) {
                ifd += s + std::string(4 - s.size(), '\0');
            } else {
                le32(ifd, dataStart + static_cast<std::uint32_t>(data.size()));
                data += s;
                if (data.size() % 2) data += '\0';
            }
        }
    }
    le32(ifd, 0);
    return head + ifd + data;
}

// THMB and PRVW: a version and flags word, then the picture's size and length, then the JPEG.
inline Bytes pictureBox(const char type[4], int w, int h, const std::vector<std::uint8_t>& jpeg) {
    Bytes p;
    be32(p, 0);
    const bool preview = std::string(type, 4) == "PRVW";
    if (preview) be16(p, 1);
    be16(p, static_cast<std::uint32_t>(w));
    be16(p, static_cast<std::uint32_t>(h));
    if (preview) be16(p, 1);
    be32(p, static_cast<std::uint32_t>(jpeg.size()));
    if (!preview) be32(p, 0x00010000);
    p.append(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    while (p.size() % 4) p += '\0';
    return box(type, p);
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
    be32(ftyp, 1);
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
    be16(craw, 1);             // data reference index
    craw += Bytes(16, '\0');   // pre-defined and reserved
    be16(craw, 6000);
    be16(craw, 4000);
    be32(craw, 0x00480000);
    be32(craw, 0x00480000);
    be32(craw, 0);
    be16(craw, 1);
    craw += Bytes(32, '\0');
    be16(craw, 0x18);
    be16(craw, 0xffff);
    be32(craw, 0);
    Bytes cmp1;
    be16(cmp1, 0);
    be16(cmp1, 0x0900);  // header version
    cmp1 += Bytes(48, '\x5a');
    craw += box("CMP1", cmp1);
    Bytes stsd;
    be32(stsd, 0);
    be32(stsd, 1);
    stsd += box("CRAW", craw);
    const Bytes rawData(4096, '\x33');
    Bytes stsz;
    be32(stsz, 0);
    be32(stsz, static_cast<std::uint32_t>(rawData.size()));
    be32(stsz, 1);
    Bytes co64Payload;  // filled in once the offset of mdat is known
    Bytes hdlr;
    be32(hdlr, 0);
    be32(hdlr, 0);
    hdlr += "vide";
    hdlr += Bytes(12, '\0');
    hdlr += '\0';

    Bytes previewUuid;
    if (spec.previewWidth > 0) {
        const auto jpeg = jpegScene(spec.previewWidth, spec.previewHeight, scene);
        if (jpeg.empty()) return {};
        Bytes payload;
        be32(payload, 0);
        be32(payload, 1);
        payload += pictureBox("PRVW", spec.previewWidth, spec.previewHeight, {jpeg.begin(), jpeg.end()});
        previewUuid = uuidBox(cr3PreviewUuid, payload);
    }

    auto assemble = [&](std::uint64_t mdatOffset) {
        Bytes co64;
        be32(co64, 0);
        be32(co64, 1);
        be32(co64, static_cast<std::uint32_t>(mdatOffset >> 32));
        be32(co64, static_cast<std::uint32_t>(mdatOffset & 0xffffffff));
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
