#pragma once
// The test material the repository holds (tests/data, read-only: copy before changing) and the
// classifier the build ships in its resources.
#include <filesystem>
#include <string>

namespace talonby::test {

inline std::filesystem::path testData() { return TALONBY_TEST_DATA_DIR; }
// Real bird photographs, one species each, named `<Genus>_<species>.jpg`; labels.csv gives each
// one's species and attribution.csv its author, licence and source.
inline std::filesystem::path testPhotos() { return testData() / "photos"; }
inline std::filesystem::path testPhoto(const std::string& species) { return testPhotos() / (species + ".jpg"); }

// The classifier package the build installs into its resources (absent only in a build configured
// without a classifier).
inline std::filesystem::path shippedClassifier() {
    return std::filesystem::path(TALONBY_RESOURCES_DIR) / "BirdClassifier.onnxpkg";
}

}  // namespace talonby::test
