/*
 * Tests that ImageProperties::read turns a still file's tags into a PropertyDictionary, and checks
 * the typed accessors that dictionary offers. Each fixture is made with makeStill, then tagged
 * with exiftool or exiv2 or converted to HEIC with heif-enc, inside the test's own TempDir. The
 * result is checked through the K keys, with TIFF, EXIF and GPS values held in nested
 * dictionaries. Some tests also run ImageDecoder::decode to check the date and signed location it
 * derives from the same tags. The last test compares the reader with exiftool's JSON output on
 * camera files.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>

#include "Media/ImageDecoder.h"
#include "Media/ImageProperties.h"
#include "Models/PropertyDictionary.h"
#include "support/CameraFiles.h"
#include "support/ContainerFixtures.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/TempDir.h"

using namespace talonby;
using namespace talonby::test;
namespace K = talonby::ImagePropertyKey;
namespace fs = std::filesystem;

// An accessor returns a value only when the stored kind matches. The integer 6 comes back from
// number() as 6.0 but gives null from text(), dictionary() and list(). A missing key gives an
// empty optional rather than an error.
TEST(PropertyDictionary, ValueCountsOnlyWithItsExpectedKind) {
    PropertyDictionary gps{{"Latitude", 12.5}, {"LatitudeRef", "N"}};
    PropertyDictionary d{{"Orientation", 6}, {"{GPS}", gps}, {"List", PropertyValue::List{1, 2}}};
    EXPECT_EQ(d.number("Orientation"), 6.0);
    EXPECT_EQ(d.text("Orientation"), nullptr);
    EXPECT_EQ(d.dictionary("Orientation"), nullptr);
    EXPECT_FALSE(d.number("{GPS}").has_value());
    ASSERT_NE(d.dictionary("{GPS}"), nullptr);
    EXPECT_EQ(*d.dictionary("{GPS}"), gps);
    EXPECT_EQ(*d.dictionary("{GPS}")->text("LatitudeRef"), "N");
    EXPECT_EQ(d.list("List")->size(), 2u);
    EXPECT_EQ(d.list("Orientation"), nullptr);
    EXPECT_FALSE(d.number("Missing").has_value());

    // Setting the text "6" replaces the number, so the copy no longer equals the original.
    // number() then gives nothing, which shows that numeric-looking text is not converted.
    PropertyDictionary copy = d;
    EXPECT_EQ(copy, d);
    copy.set("Orientation", "6");
    EXPECT_NE(copy, d);
    EXPECT_FALSE(copy.number("Orientation").has_value());
}

// The expected values come from fullTags(). Each format has to yield the same result, including
// the HEIC whose EXIF was carried over from a JPEG.
TEST(ImageProperties, ReadsTheTagsOfEveryStillFormat) {
    TempDir dir;
    // "retagged.heic": tags written by exiftool into a HEIC file (kept in the meta box's data).
    for (std::string ext : {"jpg", "png", "tif", "webp", "heic", "retagged.heic"}) {
        SCOPED_TRACE(ext);
        fs::path file = dir / ("tagged." + ext);
        if (ext == "retagged.heic") {
            ASSERT_TRUE(makeStill(file, 300, 200));
            ASSERT_TRUE(exiftoolWrite(file, fullTags()));
        } else if (ext == "heic") {
            // exiftool's HEIC writing is not what cameras make: carry a tagged JPEG's EXIF over.
            fs::path jpeg = dir / "for-heic.jpg";
            ASSERT_TRUE(makeStill(jpeg, 300, 200));
            ASSERT_TRUE(exiftoolWrite(jpeg, fullTags()));
            ASSERT_TRUE(runCommand({"heif-enc", jpeg.string(), "-o", file.string()}).ok());
        } else {
            ASSERT_TRUE(makeStill(file, 300, 200));
            ASSERT_TRUE(exiftoolWrite(file, fullTags()));
        }
        auto p = ImageProperties::read(file);
        ASSERT_TRUE(p.has_value());
        EXPECT_EQ(p->number(K::orientation), 6.0);
        EXPECT_EQ(p->number(K::pixelWidth), 300.0);
        EXPECT_EQ(p->number(K::pixelHeight), 200.0);
        ASSERT_NE(p->dictionary(K::tiffDictionary), nullptr);
        ASSERT_NE(p->dictionary(K::tiffDictionary)->text(K::tiffDateTime), nullptr);
        EXPECT_EQ(*p->dictionary(K::tiffDictionary)->text(K::tiffDateTime), "2023:01:02 03:04:05");
        const PropertyDictionary* exif = p->dictionary(K::exifDictionary);
        ASSERT_NE(exif, nullptr);
        ASSERT_NE(exif->text(K::exifDateTimeOriginal), nullptr);
        EXPECT_EQ(*exif->text(K::exifDateTimeOriginal), "2024:05:17 06:12:00");
        ASSERT_NE(exif->list(K::exifISOSpeedRatings), nullptr);
        // ISO is read as a list even when it holds one value.
        EXPECT_EQ(*exif->list(K::exifISOSpeedRatings), PropertyValue::List{3200});
        const PropertyDictionary* gps = p->dictionary(K::gpsDictionary);
        ASSERT_NE(gps, nullptr);
        // The latitude stays positive 51.5 even though its reference is "S". The reader keeps the
        // magnitude and the reference apart, and the sign is applied later by the decoder, as the
        // ICC-profile test shows.
        EXPECT_NEAR(gps->number(K::gpsLatitude).value_or(-1), 51.5, 1e-9);
        EXPECT_NEAR(gps->number(K::gpsLongitude).value_or(-1), 0.1275, 1e-9);
        EXPECT_EQ(*gps->text(K::gpsLatitudeRef), "S");
        EXPECT_EQ(*gps->text(K::gpsLongitudeRef), "W");
    }
}

// Tags the file lacks are left out entirely rather than stored as empty dictionaries, while the
// pixel size is still reported.
TEST(ImageProperties, GivesNoPartsForTagsTheFileDoesNotHave) {
    TempDir dir;
    fs::path plain = dir / "plain.png";
    ASSERT_TRUE(makeStill(plain, 40, 30));
    auto p = ImageProperties::read(plain);
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(p->contains(K::gpsDictionary));
    EXPECT_FALSE(p->contains(K::exifDictionary));
    EXPECT_FALSE(p->contains(K::orientation));
    EXPECT_EQ(p->number(K::pixelWidth), 40.0);

    fs::path dated = dir / "dated.jpg";
    ASSERT_TRUE(makeStill(dated, 40, 30));
    // Writing only DateTimeOriginal creates the EXIF dictionary but no GPS dictionary.
    ASSERT_TRUE(exiftoolWrite(dated, {"-DateTimeOriginal=2020:01:02 03:04:05"}));
    p = ImageProperties::read(dated);
    ASSERT_TRUE(p.has_value());
    EXPECT_FALSE(p->contains(K::gpsDictionary));
    ASSERT_NE(p->dictionary(K::exifDictionary), nullptr);
    EXPECT_EQ(*p->dictionary(K::exifDictionary)->text(K::exifDateTimeOriginal), "2020:01:02 03:04:05");
}

TEST(ImageProperties, CombinesDegreesMinutesAndSecondsAndKeepsOneLetterReferences) {
    TempDir dir;
    fs::path file = dir / "dms.jpg";
    ASSERT_TRUE(makeStill(file, 40, 30));
    // 63 deg 52' 42" N, 22 deg 44' 22.8" W, references written as whole words.
    ASSERT_TRUE(exiftoolWrite(file, {"-GPSLatitude=63 52 42", "-GPSLatitudeRef=North",
                                     "-GPSLongitude=22 44 22.8", "-GPSLongitudeRef=West"}));
    auto p = ImageProperties::read(file);
    ASSERT_TRUE(p.has_value());
    const PropertyDictionary* gps = p->dictionary(K::gpsDictionary);
    ASSERT_NE(gps, nullptr);
    // Degrees, minutes and seconds are summed: 63 + 52/60 + 42/3600 = 63.878333..., and 22 + 44/60
    // + 22.8/3600 = 22.739667.
    EXPECT_NEAR(*gps->number(K::gpsLatitude), 63 + 52 / 60.0 + 42 / 3600.0, 1e-9);
    EXPECT_NEAR(*gps->number(K::gpsLongitude), 22 + 44 / 60.0 + 22.8 / 3600.0, 1e-9);
    // The whole-word references "North" and "West" are cut down to their first letter.
    EXPECT_EQ(*gps->text(K::gpsLatitudeRef), "N");
    EXPECT_EQ(*gps->text(K::gpsLongitudeRef), "W");
}

TEST(ImageProperties, GivesNothingForFilesThatAreNotImages) {
    TempDir dir;
    fs::path jpeg = dir / "whole.jpg";
    ASSERT_TRUE(makeStill(jpeg, 64, 48));
    std::string bytes;
    {
        std::ifstream in(jpeg, std::ios::binary);
        // The whole JPEG is kept so the loop below can write truncated copies of it.
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // An empty file, plain text, repeated noise bytes, a missing path and a directory each give no
    // value.
    EXPECT_FALSE(ImageProperties::read(dir.write("empty.jpg", "")).has_value());
    EXPECT_FALSE(ImageProperties::read(dir.write("text.jpg", "not a photograph\n")).has_value());
    EXPECT_FALSE(ImageProperties::read(dir.write("noise.heic", std::string(4096, '\x5a'))).has_value());
    EXPECT_FALSE(ImageProperties::read(dir / "missing.jpg").has_value());
    EXPECT_FALSE(ImageProperties::read(dir.path()).has_value());
    // A cut-off file must not crash; whatever metadata survives may be read.
    for (std::size_t n : {std::size_t{3}, std::size_t{20}, bytes.size() / 2})
        (void)ImageProperties::read(dir.write("cut" + std::to_string(n) + ".jpg", bytes.substr(0, n)));
}

// Each audio or video container is copied under every still and raw extension. Both the reader and
// the decoder must refuse each copy, so they cannot be going by the extension alone.
TEST(ImageProperties, ReadsNoAudioOrVideoContainerWhateverItsName) {
    TempDir dir;
    for (const auto& kind : containerKinds()) {
        fs::path made = dir / (std::string("made.") + kind.name);
        ASSERT_TRUE(makeContainer(made, kind)) << kind.name;
        for (const char* ext : {"jpg", "nef", "cr3", "heic", "dng", "tif"}) {
            fs::path file = dir / (std::string(kind.name) + "." + ext);
            fs::copy_file(made, file);
            SCOPED_TRACE(file.filename().string());
            EXPECT_FALSE(ImageProperties::read(file).has_value());
            EXPECT_FALSE(ImageDecoder::decode(file, 640).hasValue());
        }
    }
}

namespace {

// Writes exact EXIF values with the exiv2 tool (e.g. "Exif.GPSInfo.GPSLatitude Rational 0/0").
bool exiv2Set(const fs::path& file, const std::vector<std::string>& settings) {
    std::vector<std::string> argv = {"exiv2"};
    // Each setting is passed as a single argument, so the type and values after the tag name stay
    // together as one modify command.
    for (const auto& s : settings) argv.push_back("-Mset " + s);
    argv.push_back(file.string());
    return runCommand(argv).ok();
}

}  // namespace

TEST(ImageProperties, CoordinatesWrittenOnlyAsZeroOverZeroStateNoPosition) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<std::string> tags;
        std::optional<double> latitude, longitude;
    };
    // A 0/0 rational is treated as undefined, so a coordinate made only of 0/0 parts is left out.
    // A 0/0 seconds part alone does not void a coordinate: the Nikon case gives 48 + 53.32358/60 =
    // 48.888726.
    const Case cases[] = {
        // Leica and some phones: every part 0/0, no references.
        {"leica", {"Exif.GPSInfo.GPSLatitude Rational 0/0 0/0 0/0", "Exif.GPSInfo.GPSLongitude Rational 0/0 0/0 0/0"},
         std::nullopt, std::nullopt},
        {"with-refs", {"Exif.GPSInfo.GPSLatitude Rational 0/0 0/0 0/0", "Exif.GPSInfo.GPSLatitudeRef Ascii N",
                       "Exif.GPSInfo.GPSLongitude Rational 0/0 0/0 0/0", "Exif.GPSInfo.GPSLongitudeRef Ascii E"},
         std::nullopt, std::nullopt},
        {"one-part", {"Exif.GPSInfo.GPSLatitude Rational 0/0", "Exif.GPSInfo.GPSLongitude Rational 0/0"},
         std::nullopt, std::nullopt},
        // Nikon: degrees and decimal minutes, the seconds left 0/0.
        {"nikon", {"Exif.GPSInfo.GPSLatitude Rational 48/1 5332358/100000 0/0", "Exif.GPSInfo.GPSLatitudeRef Ascii N",
                   "Exif.GPSInfo.GPSLongitude Rational 2/1 2050000/100000 0/0", "Exif.GPSInfo.GPSLongitudeRef Ascii E"},
         48 + 53.32358 / 60, 2 + 20.5 / 60},
        // A real position on the equator and the prime meridian is a position.
        {"zero", {"Exif.GPSInfo.GPSLatitude Rational 0/1 0/1 0/1", "Exif.GPSInfo.GPSLongitude Rational 0/1 0/1 0/1"},
         0.0, 0.0},
        {"half", {"Exif.GPSInfo.GPSLatitude Rational 10/1 0/1 0/1", "Exif.GPSInfo.GPSLongitude Rational 0/0 0/0 0/0"},
         10.0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path file = dir / (std::string(c.name) + ".jpg");
        ASSERT_TRUE(makeStill(file, 40, 30));
        ASSERT_TRUE(exiv2Set(file, c.tags));
        auto p = ImageProperties::read(file);
        ASSERT_TRUE(p.has_value());
        const PropertyDictionary* gps = p->dictionary(K::gpsDictionary);
        // Every case expects a GPS dictionary, even one whose coordinates were dropped.
        ASSERT_NE(gps, nullptr);
        auto lat = gps->number(K::gpsLatitude), lon = gps->number(K::gpsLongitude);
        EXPECT_EQ(lat.has_value(), c.latitude.has_value());
        EXPECT_EQ(lon.has_value(), c.longitude.has_value());
        if (lat && c.latitude) {
            EXPECT_NEAR(*lat, *c.latitude, 1e-9);
        }
        if (lon && c.longitude) {
            EXPECT_NEAR(*lon, *c.longitude, 1e-9);
        }

        auto decoded = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(decoded);
        // The decoder gives a location only when both coordinates were read, so the "half" case,
        // with latitude but no longitude, has none.
        EXPECT_EQ(decoded->metadata.location.has_value(), c.latitude && c.longitude);
    }
}

TEST(ImageProperties, HEICWhoseICCProfileExiv2RefusesKeepsItsMetadata) {
    TempDir dir;
    // A minimal display profile: the 128-byte header and an empty tag table.
    std::string icc(132, '\0');
    // An ICC header starts with a big-endian size, so setting byte 3 makes it 132: 128 header
    // bytes plus a four-byte tag count of zero.
    icc[3] = static_cast<char>(132);
    // Bytes 12 to 23 hold the device class, colour space and connection space, and bytes 36 to 39
    // hold the "acsp" signature.
    icc.replace(12, 12, "mntrRGB XYZ ");
    icc.replace(36, 4, "acsp");
    fs::path jpeg = dir / "src.jpg";
    ASSERT_TRUE(makeStill(jpeg, 300, 200));
    ASSERT_TRUE(exiftoolWrite(jpeg, {"-ICC_Profile<=" + dir.write("p.icc", icc).string(),
                                     "-DateTimeOriginal=2024:05:17 06:12:00", "-GPSLatitude=51.5",
                                     "-GPSLatitudeRef=S", "-GPSLongitude=0.1275", "-GPSLongitudeRef=W"}));
    fs::path heic = dir / "phone.heic";
    ASSERT_TRUE(runCommand({"heif-enc", jpeg.string(), "-o", heic.string()}).ok());
    // The profile's own length field no longer matches its box, as in a Galaxy S24's files.
    std::string bytes;
    {
        std::ifstream in(heic, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // "colr" is followed by the "prof" colour type, so the embedded profile starts eight bytes
    // after the match.
    const auto colr = bytes.find("colrprof");
    ASSERT_NE(colr, std::string::npos);
    // Byte 3 of the profile is the low byte of its size field. Setting it to 140 makes the profile
    // claim eight bytes more than its 132.
    bytes[colr + 8 + 3] = static_cast<char>(140);
    fs::path odd = dir.write("odd-profile.heic", bytes);
    // This precondition makes sure the test really covers a file that exiv2 cannot read.
    ASSERT_FALSE(runCommand({"exiv2", "-q", "-pa", odd.string()}).ok());  // exiv2 refuses the file

    auto p = ImageProperties::read(odd);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->number(K::pixelWidth), 300.0);
    auto d = ImageDecoder::decode(odd, 640);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->image.width, 300);
    // The decoder still finds the date, reduced to a dash-separated day, and a location signed by
    // S and W, which gives -51.5 and -0.1275.
    EXPECT_EQ(d->metadata.captureDate, "2024-05-17");
    ASSERT_TRUE(d->metadata.location);
    EXPECT_NEAR(d->metadata.location->latitude, -51.5, 1e-9);
    EXPECT_NEAR(d->metadata.location->longitude, -0.1275, 1e-9);
}

namespace {

// The readings of exiftool (numbers as stored) for the tags in the dictionary, one per file.
std::map<std::string, nlohmann::json> exiftoolReadings(const std::vector<fs::path>& files) {
    // -j asks for JSON and -n for stored numbers rather than printed forms. Each tag is qualified
    // by its group, so the same tag from another directory is not read.
    std::vector<std::string> argv = {"exiftool", "-j", "-n", "-q", "-q",
                                     "-IFD0:Orientation", "-IFD0:ModifyDate",
                                     "-ExifIFD:DateTimeOriginal", "-ExifIFD:ISO",
                                     "-GPS:GPSLatitude", "-GPS:GPSLatitudeRef",
                                     "-GPS:GPSLongitude", "-GPS:GPSLongitudeRef"};
    for (const auto& f : files) argv.push_back(f.string());
    std::map<std::string, nlohmann::json> out;
    auto result = runCommand(argv);
    // Parsing without exceptions yields a discarded value on bad output. That value is not an
    // array, so the function returns an empty map.
    auto parsed = nlohmann::json::parse(result.output, nullptr, false);
    if (!parsed.is_array()) return out;
    // Entries are keyed by SourceFile, the path as it was passed in, so lookups by file.string()
    // find them.
    for (auto& entry : parsed) out[entry.value("SourceFile", "")] = entry;
    return out;
}

std::string asText(const nlohmann::json& j) {
    // Strings are returned as they are, and numbers as their JSON text, so 3200 becomes "3200".
    return j.is_string() ? j.get<std::string>() : j.dump();
}

}  // namespace

TEST(ImageProperties, MatchesExiftoolOnCameraFiles) {
    TempDir dir;
    const std::vector<fs::path> files = makeCameraFiles(dir.path());
    auto oracle = exiftoolReadings(files);
    ASSERT_FALSE(oracle.empty());

    int compared = 0, withGPS = 0;
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        auto it = oracle.find(file.string());
        auto props = ImageProperties::read(file);
        // A file is skipped when either reader fails. The count check at the end then still fails
        // the test unless both read every file.
        if (it == oracle.end() || !props) continue;  // unreadable to one of the two
        const nlohmann::json& x = it->second;
        ++compared;
        if (x.contains("Orientation") && x["Orientation"].is_number())
            EXPECT_EQ(props->number(K::orientation), x["Orientation"].get<double>());
        else
            EXPECT_FALSE(props->number(K::orientation).has_value());

        const PropertyDictionary* tiff = props->dictionary(K::tiffDictionary);
        const std::string* modify = tiff ? tiff->text(K::tiffDateTime) : nullptr;
        // ModifyDate is checked only when exiftool has it. Unlike DateTimeOriginal, an extra value
        // from the reader is not flagged.
        if (x.contains("ModifyDate")) {
            ASSERT_NE(modify, nullptr);
            EXPECT_EQ(*modify, asText(x["ModifyDate"]));
        }
        const PropertyDictionary* exif = props->dictionary(K::exifDictionary);
        const std::string* original = exif ? exif->text(K::exifDateTimeOriginal) : nullptr;
        if (x.contains("DateTimeOriginal")) {
            ASSERT_NE(original, nullptr);
            EXPECT_EQ(*original, asText(x["DateTimeOriginal"]));
        } else {
            EXPECT_EQ(original, nullptr);
        }
        const PropertyValue::List* iso = exif ? exif->list(K::exifISOSpeedRatings) : nullptr;
        if (x.contains("ISO")) {
            ASSERT_NE(iso, nullptr);
            ASSERT_FALSE(iso->empty());
            // Only the first ISO value is compared, as a number.
            EXPECT_EQ(*iso->front().number(), std::stod(asText(x["ISO"])));
        }
        const PropertyDictionary* gps = props->dictionary(K::gpsDictionary);
        for (auto [tag, key, refTag, refKey] :
             {std::tuple{"GPSLatitude", K::gpsLatitude, "GPSLatitudeRef", K::gpsLatitudeRef},
              std::tuple{"GPSLongitude", K::gpsLongitude, "GPSLongitudeRef", K::gpsLongitudeRef}}) {
            if (x.contains(tag) && x[tag].is_number()) {
                ASSERT_NE(gps, nullptr);
                ASSERT_TRUE(gps->number(key).has_value()) << tag;
                EXPECT_NEAR(*gps->number(key), x[tag].get<double>(), 1e-7) << tag;
                ++withGPS;
            } else {
                // A coordinate exiftool has no number for must be absent here too.
                EXPECT_FALSE(gps && gps->number(key)) << tag;
            }
            if (x.contains(refTag)) {
                ASSERT_NE(gps, nullptr);
                ASSERT_NE(gps->text(refKey), nullptr);
                // References are compared by their first letter, matching the reader's one-letter
                // form.
                EXPECT_EQ(*gps->text(refKey), asText(x[refTag]).substr(0, 1));
            }
        }
    }
    EXPECT_EQ(compared, static_cast<int>(files.size()));
    // Each of the six located camera files adds two, one for latitude and one for longitude,
    // giving 12.
    EXPECT_EQ(withGPS, 2 * 6);  // latitude and longitude of the six located files
}
