#pragma once
// A set of camera files for the metadata readers, made in a folder from the repository's bird
// photographs (real camera JPEGs from Canon, Nikon and Olympus bodies, with maker notes, one with
// a GPS position, one with no EXIF at all): the photographs themselves, HEIC encodings of two of
// them (heif-enc carries the EXIF over), a TIFF with a photograph's tags copied in, and copies
// given GPS positions in each hemisphere.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/TestData.h"

namespace talonby::test {

// The files, made in `folder`; fails the test (and gives what it made so far) when a tool fails.
inline std::vector<std::filesystem::path> makeCameraFiles(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(testPhotos()))
        if (e.path().extension() == ".jpg") files.push_back(e.path());
    std::sort(files.begin(), files.end());

    for (const char* species : {"Cepphus_grylle", "Picoides_arcticus"}) {
        const fs::path heic = folder / (std::string(species) + ".heic");
        EXPECT_TRUE(runCommand({"heif-enc", "-q", "80", testPhoto(species).string(), "-o", heic.string()}).ok()) << heic;
        files.push_back(heic);
    }
    const fs::path tiff = folder / "Pheucticus_melanocephalus.tif";
    EXPECT_TRUE(runCommand({"convert", testPhoto("Pheucticus_melanocephalus").string(), tiff.string()}).ok());
    EXPECT_TRUE(exiftoolWrite(tiff, {"-tagsFromFile", testPhoto("Pheucticus_melanocephalus").string(),
                                     "-exif:all", "-gps:all"}));
    files.push_back(tiff);

    struct Place { const char* species; const char* latitude; const char* latitudeRef;
                   const char* longitude; const char* longitudeRef; };
    for (const Place& p : {Place{"Bucephala_clangula", "35.689500", "N", "139.691700", "E"},
                           Place{"Parabuteo_unicinctus", "34.603700", "S", "58.381600", "W"},
                           Place{"Elanoides_forficatus", "33.868800", "S", "151.209300", "E"},
                           Place{"Amazilia_yucatanensis", "25.843600", "N", "97.419400", "W"}}) {
        const fs::path copy = folder / (std::string(p.species) + "-located.jpg");
        fs::copy_file(testPhoto(p.species), copy, fs::copy_options::overwrite_existing);
        EXPECT_TRUE(exiftoolWrite(copy, {std::string("-GPSLatitude=") + p.latitude,
                                         std::string("-GPSLatitudeRef=") + p.latitudeRef,
                                         std::string("-GPSLongitude=") + p.longitude,
                                         std::string("-GPSLongitudeRef=") + p.longitudeRef}));
        files.push_back(copy);
    }
    return files;
}

}  // namespace talonby::test
