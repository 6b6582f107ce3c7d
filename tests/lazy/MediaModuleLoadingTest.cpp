// A program that loads the media module on first use (as the window does): choosing a folder and
// setting a run up over it load none of the media libraries, and the first decode loads them and
// works through the loaded module, as does the classifier.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/JobController.h"
#include "Engine/SortEngine.h"
#include "Files/FileScanner.h"
#include "Media/ImageDecoder.h"
#include "Identification/ClassifierModel.h"
#include "Identification/UnavailableBirdIdentifier.h"
#include "Media/MediaModule.h"
#include "support/RunCommand.h"
#include "support/TestData.h"
#include "support/TempDir.h"

namespace talonby {
namespace {
namespace fs = std::filesystem;

// The media libraries (and the module) mapped into this process now.
std::vector<std::string> mappedMediaLibraries() {
    static const char* const names[] = {"libtalonby_media", "libvips", "libavformat", "libavcodec",
                                        "libopencv_core",   "libopencv_dnn", "libexiv2", "libraw",
                                        "libheif",          "libjpeg"};
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    std::vector<std::string> found;
    for (const char* name : names)
        if (text.str().find(std::string("/") + name) != std::string::npos) found.push_back(name);
    return found;
}

TEST(MediaModuleLoading, ChoosingAFolderAndSettingARunUpLoadNoMediaLibrary) {
    test::TempDir source, destination;
    for (const char* name : {"day/IMG_1.JPG", "day/IMG_1.CR2", "day/IMG_2.heic", "day/clip.MOV", "day/IMG_1.xmp"})
        source.write(name, "not really a picture");
    FileScanner::Scan scan = FileScanner::list(source.path());
    ASSERT_EQ(scan.images.size(), 4u);
    EXPECT_GT(FileScanner::bytesOnDisk(scan.images), 0);

    auto identifier = std::make_shared<UnavailableBirdIdentifier>(
        ConfidencePolicy::defaultPolicy(), BirdIdentifierError{BirdIdentifierError::Kind::modelNotFound, ""});
    SortEngine engine(identifier, std::make_shared<JobController>());
    SortEngine::RunInput input;
    input.mode = AppMode::sort;
    input.startIndex = static_cast<std::int64_t>(scan.images.size());
    input.paths = std::move(scan.images);
    input.destination = destination.path();
    input.options = SortOptions(CopyMode::keep, false, false, ConfidencePolicy::defaultSlider);
    auto stream = engine.run(std::move(input));
    while (stream->next()) {
    }

    EXPECT_EQ(mappedMediaLibraries(), std::vector<std::string>{});
}

TEST(MediaModuleLoading, TheFirstDecodeLoadsTheModuleAndTheClassifierRunsThroughIt) {
    const fs::path photo = test::testPhoto("Bombycilla_cedrorum");
    const fs::path package = test::shippedClassifier();
    if (!fs::exists(package)) GTEST_SKIP() << "the build was configured without a classifier (TALONBY_MODEL_DIR)";
    ASSERT_EQ(mappedMediaLibraries(), std::vector<std::string>{});

    auto decoded = ImageDecoder::decode(photo, 640);
    ASSERT_TRUE(decoded) << mediaModuleFailure();
    EXPECT_GT(decoded->image.width, 0);
    EXPECT_LE(std::max(decoded->image.width, decoded->image.height), 640);
    const auto mapped = mappedMediaLibraries();
    for (const char* name : {"libtalonby_media", "libvips", "libopencv_dnn", "libexiv2"})
        EXPECT_NE(std::find(mapped.begin(), mapped.end(), name), mapped.end()) << name;
    EXPECT_EQ(mediaModuleFailure(), "");

    test::TempDir cache;
    auto compiled = ClassifierModel::compile(package, cache.path());
    ASSERT_TRUE(compiled) << compiled.error().localizedDescription();
    auto model = ClassifierModel::load(*compiled);
    ASSERT_TRUE(model) << model.error().localizedDescription();
    auto candidates = (*model)->classify(decoded->image, decoded->metadata.orientation);
    ASSERT_TRUE(candidates) << candidates.error().localizedDescription();
    EXPECT_EQ(candidates->size(), (*model)->classLabels().size());
    EXPECT_GT(candidates->size(), 100u);
}

// An installed copy (bin/ and lib/talonby/ side by side, wherever they are) loads the module
// beside it; a program without one beside it loads the build's; a module of another build is
// refused.
TEST(MediaModuleLoading, TheModuleBesideTheProgramComesFirstThenTheBuildsAndNeverAnotherBuilds) {
    test::TempDir prefix;
    fs::create_directories(prefix / "bin");
    const fs::path program = prefix / "bin" / "media_module_probe";
    fs::copy_file(TALONBY_MEDIA_MODULE_PROBE, program);

    auto alone = test::runCommand({program.string()});
    ASSERT_TRUE(alone.ok()) << alone.output;
    EXPECT_EQ(alone.output, fs::path(TALONBY_MEDIA_MODULE).string() + "\n");

    const fs::path beside = prefix / "lib" / "talonby" / fs::path(TALONBY_MEDIA_MODULE).filename();
    fs::create_directories(beside.parent_path());
    fs::copy_file(TALONBY_MEDIA_MODULE, beside);
    auto installed = test::runCommand({program.string()});
    ASSERT_TRUE(installed.ok()) << installed.output;
    EXPECT_EQ(installed.output, beside.string() + "\n");

    // A module of another build beside it is refused, not called: the types it passes may differ.
    fs::remove(beside);
    fs::copy_file(TALONBY_OTHER_BUILD_MEDIA_MODULE, beside);
    auto other = test::runCommand({program.string()});
    EXPECT_FALSE(other.ok());
    EXPECT_EQ(other.output, "failed: " + beside.string() + " is not this build's media module\n");
}

}  // namespace
}  // namespace talonby
