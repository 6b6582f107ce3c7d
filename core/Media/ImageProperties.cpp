#include "Media/ImageProperties.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <libheif/heif.h>

#include "Coding/FileTypeBox.h"
#include "Media/ExivImage.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace talonby::ImageProperties {
namespace {

bool isInteger(Exiv2::TypeId t) {
    switch (t) {
    case Exiv2::unsignedByte:
    case Exiv2::unsignedShort:
    case Exiv2::unsignedLong:
    case Exiv2::signedByte:
    case Exiv2::signedShort:
    case Exiv2::signedLong:
    case Exiv2::unsignedLongLong:
    case Exiv2::signedLongLong:
    case Exiv2::tiffIfd:
        return true;
    default:
        return false;
    }
}

const Exiv2::Exifdatum* find(const Exiv2::ExifData& exif, const char* key) {
    auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? nullptr : &*it;
}

// The first integer of an integer-typed tag.
std::optional<double> integerOf(const Exiv2::ExifData& exif, const char* key) {
    const Exiv2::Exifdatum* d = find(exif, key);
    if (!d || !isInteger(d->typeId()) || d->count() < 1) return std::nullopt;
    return static_cast<double>(d->toLong(0));
}

// An ASCII tag as text, cut at its first NUL.
std::optional<std::string> textOf(const Exiv2::ExifData& exif, const char* key) {
    const Exiv2::Exifdatum* d = find(exif, key);
    if (!d || d->typeId() != Exiv2::asciiString) return std::nullopt;
    std::string s = d->toString();
    if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

std::optional<PropertyValue::List> integerListOf(const Exiv2::ExifData& exif, const char* key) {
    const Exiv2::Exifdatum* d = find(exif, key);
    if (!d || !isInteger(d->typeId())) return std::nullopt;
    PropertyValue::List list;
    for (long i = 0; i < d->count(); ++i) list.emplace_back(static_cast<double>(d->toLong(i)));
    return list;
}

// Degrees, minutes and seconds combined. A 0/0 part counts as 0 beside a real one (48/1
// 5332358/100000 0/0 is 48 deg 53.32358'), but a coordinate written as nothing but 0/0 parts
// states no position and is unreadable; so is any other part over 0, and a negative result.
std::optional<double> degreesOf(const Exiv2::ExifData& exif, const char* key) {
    const Exiv2::Exifdatum* d = find(exif, key);
    if (!d || d->count() < 1) return std::nullopt;
    bool stated = false;
    double total = 0, unit = 1;
    const long parts = std::min<long>(d->count(), 3);
    for (long i = 0; i < parts; ++i, unit *= 60) {
        double num = 0, den = 0;
        if (auto u = dynamic_cast<const Exiv2::URationalValue*>(&d->value())) {
            num = u->value_.at(i).first;
            den = u->value_.at(i).second;
        } else if (auto r = dynamic_cast<const Exiv2::RationalValue*>(&d->value())) {
            num = r->value_.at(i).first;
            den = r->value_.at(i).second;
        } else {
            return std::nullopt;
        }
        if (den == 0) {
            if (num != 0) return std::nullopt;
            continue;
        }
        stated = true;
        total += num / den / unit;
    }
    if (!stated || !std::isfinite(total) || total < 0) return std::nullopt;
    return total;
}

// A reference letter: the first character of the text that is not a blank.
std::optional<std::string> letterOf(const Exiv2::ExifData& exif, const char* key) {
    auto text = textOf(exif, key);
    if (!text) return std::nullopt;
    auto pos = text->find_first_not_of(" \t");
    if (pos == std::string::npos) return std::string();
    return text->substr(pos, 1);
}

bool hasGroup(const Exiv2::ExifData& exif, const char* group) {
    for (const auto& d : exif)
        if (d.groupName() == group) return true;
    return false;
}

PropertyDictionary dictionaryOf(const Exiv2::ExifData& exif, long width, long height) {
    namespace K = ImagePropertyKey;
    PropertyDictionary props;
    if (width > 0 && height > 0) {
        props.set(K::pixelWidth, static_cast<double>(width));
        props.set(K::pixelHeight, static_cast<double>(height));
    }
    if (exif.empty()) return props;

    const auto orientation = integerOf(exif, "Exif.Image.Orientation");
    if (orientation) props.set(K::orientation, *orientation);

    if (hasGroup(exif, "Image")) {
        PropertyDictionary tiff;
        if (orientation) tiff.set(K::orientation, *orientation);
        if (auto t = textOf(exif, "Exif.Image.DateTime")) tiff.set(K::tiffDateTime, *t);
        props.set(K::tiffDictionary, std::move(tiff));
    }
    if (hasGroup(exif, "Photo")) {
        PropertyDictionary ex;
        if (auto t = textOf(exif, "Exif.Photo.DateTimeOriginal")) ex.set(K::exifDateTimeOriginal, *t);
        if (auto l = integerListOf(exif, "Exif.Photo.ISOSpeedRatings"))
            ex.set(K::exifISOSpeedRatings, std::move(*l));
        props.set(K::exifDictionary, std::move(ex));
    }
    if (hasGroup(exif, "GPSInfo")) {
        PropertyDictionary gps;
        if (auto v = degreesOf(exif, "Exif.GPSInfo.GPSLatitude")) gps.set(K::gpsLatitude, *v);
        if (auto v = degreesOf(exif, "Exif.GPSInfo.GPSLongitude")) gps.set(K::gpsLongitude, *v);
        if (auto r = letterOf(exif, "Exif.GPSInfo.GPSLatitudeRef")) gps.set(K::gpsLatitudeRef, *r);
        if (auto r = letterOf(exif, "Exif.GPSInfo.GPSLongitudeRef")) gps.set(K::gpsLongitudeRef, *r);
        props.set(K::gpsDictionary, std::move(gps));
    }
    return props;
}

struct HeifReading {
    Exiv2::ExifData exif;  // empty when the primary image carries no readable EXIF block
    long width = 0;
    long height = 0;
};

using HeifContext = std::unique_ptr<heif_context, void (*)(heif_context*)>;

// The EXIF block of a HEIF file's primary image as libheif finds it (it follows every item
// location form, where exiv2 0.27 misses blocks kept in the meta box's own data), or nothing
// when libheif cannot read the file. `readInto` has libheif read the file into the context.
template <class ReadInto>
std::optional<HeifReading> readHeif(ReadInto&& readInto) {
    HeifContext ctx(heif_context_alloc(), &heif_context_free);
    if (!ctx || readInto(ctx.get()).code != heif_error_Ok) return std::nullopt;
    heif_image_handle* raw = nullptr;
    if (heif_context_get_primary_image_handle(ctx.get(), &raw).code != heif_error_Ok) return std::nullopt;
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle*)> handle(raw, &heif_image_handle_release);
    HeifReading out;
    out.width = heif_image_handle_get_width(handle.get());
    out.height = heif_image_handle_get_height(handle.get());
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1) return out;
    const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    if (size < 4 || size > (64u << 20)) return out;
    std::vector<unsigned char> data(size);
    if (heif_image_handle_get_metadata(handle.get(), id, data.data()).code != heif_error_Ok) return out;
    // The block opens with the big-endian offset of the TIFF header that follows it.
    const std::size_t offset = (std::size_t{data[0]} << 24) | (std::size_t{data[1]} << 16) |
                               (std::size_t{data[2]} << 8) | std::size_t{data[3]};
    if (offset > size) return out;
    std::size_t start = 4 + offset;
    if (start + 6 <= size && std::equal(data.begin() + start, data.begin() + start + 6, "Exif\0\0"))
        start += 6;
    if (start + 8 > size) return out;
    try {
        Exiv2::ExifParser::decode(out.exif, data.data() + start, static_cast<uint32_t>(size - start));
    } catch (...) {
        out.exif.clear();
    }
    return out;
}

// libheif reading a file held open, through its descriptor.
struct HeifFileReader {
    const StillFile* file = nullptr;
    std::int64_t position = 0;

    static HeifFileReader& of(void* userdata) { return *static_cast<HeifFileReader*>(userdata); }
    static std::int64_t getPosition(void* userdata) { return of(userdata).position; }
    static int read(void* data, std::size_t size, void* userdata) {
        HeifFileReader& self = of(userdata);
        if (self.file->readAt(static_cast<std::uint64_t>(self.position), data, size) != static_cast<long>(size)) return -1;
        self.position += static_cast<std::int64_t>(size);
        return 0;
    }
    static int seek(std::int64_t position, void* userdata) {
        HeifFileReader& self = of(userdata);
        if (position < 0 || static_cast<std::uint64_t>(position) > self.file->size()) return -1;
        self.position = position;
        return 0;
    }
    static heif_reader_grow_status waitForFileSize(std::int64_t target, void* userdata) {
        return target <= static_cast<std::int64_t>(of(userdata).file->size()) ? heif_reader_grow_status_size_reached
                                                                              : heif_reader_grow_status_size_beyond_eof;
    }
};

// Where the metadata of a JPEG end: after the header of its first start-of-scan segment (or at
// the end of a file that ends before one), the head read on to there; nothing when the segments
// before it do not follow one another as they should (the file's own reader then looks).
std::optional<std::size_t> jpegMetadataEnd(StillFile& file) {
    constexpr std::size_t most = 64u << 20;
    std::size_t at = 2;
    while (at < most) {
        if (!file.readHeadTo(at + 4)) return file.head().size();
        const auto& h = file.head();
        if (h[at] != 0xFF) return std::nullopt;
        const unsigned marker = h[at + 1];
        if (marker == 0xFF) {  // a fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // no length
            at += 2;
            continue;
        }
        if (marker == 0xD9) return at + 2;
        const std::size_t length = (std::size_t{h[at + 2]} << 8) | h[at + 3];
        if (length < 2) return std::nullopt;
        at += 2 + length;
        if (marker == 0xDA) {
            file.readHeadTo(at);
            return std::min(at, file.head().size());
        }
    }
    return std::nullopt;
}

// The dictionary from exiv2's reader (nullptr when it has none), with the sizes libheif gave a
// HEIF file; nothing when the reader fails and the file is no HEIF file that libheif reads.
std::optional<PropertyDictionary> fromReader(std::unique_ptr<Exiv2::Image> image, const std::optional<HeifReading>& heif) {
    try {
        if (image) {
            image->readMetadata();
            if (heif) return dictionaryOf(image->exifData(), heif->width, heif->height);
            return dictionaryOf(image->exifData(), image->pixelWidth(), image->pixelHeight());
        }
    } catch (...) {
    }
    // A HEIF file that libheif reads is an image, with or without metadata.
    if (heif) return dictionaryOf(Exiv2::ExifData(), heif->width, heif->height);
    return std::nullopt;
}

}  // namespace

std::optional<PropertyDictionary> read(const std::filesystem::path& file) {
    auto opened = StillFile::open(file);
    if (!opened) return std::nullopt;
    return read(*opened);
}

std::optional<PropertyDictionary> read(StillFile& file) {
    // HEIF goes to libheif first: exiv2 0.27 refuses a whole file over parts that libheif takes
    // in its stride (an ICC profile whose stated length disagrees with its box, say).
    std::optional<HeifReading> heif;
    if (FileTypeBox::isHeif(file.head().data(), file.head().size())) {
        HeifFileReader reader{&file};
        static const heif_reader api = {1, &HeifFileReader::getPosition, &HeifFileReader::read, &HeifFileReader::seek,
                                        &HeifFileReader::waitForFileSize};
        heif = readHeif([&](heif_context* ctx) { return heif_context_read_from_reader(ctx, &api, &reader, nullptr); });
        if (heif && !heif->exif.empty()) return dictionaryOf(heif->exif, heif->width, heif->height);
    }
    const auto& head = file.head();
    if (head.size() >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        if (auto end = jpegMetadataEnd(file)) return fromReader(ExivImage::open(file.head().data(), *end), heif);
    return fromReader(ExivImage::open(file.path(), file.head().data(), file.head().size()), heif);
}

}  // namespace talonby::ImageProperties

#pragma GCC diagnostic pop
