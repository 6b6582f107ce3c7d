// A JPEG whose data cannot hold the image its header claims is refused before the image's
// memory is taken, and every whole picture, down to one that spends a single bit on each block,
// is still read.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "Coding/DecodeBudget.h"
#include "Media/ImageDecoder.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/TempDir.h"
#include "support/TestData.h"
#include "support/UniformJpeg.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t GiB = std::uint64_t{1} << 30;

// Decodes `file` at 640 px under a decode budget of 4 GiB (ample for what it claims), then ends
// the process: status 0 when it was refused with `sentence` and the process's peak memory stayed
// under 512 MiB; the answer and the peak on standard error.
[[noreturn]] void decodeInCappedProcess(const fs::path& file, const std::string& sentence) {
#ifndef __SANITIZE_ADDRESS__
    const rlimit cap{8ull << 30, 8ull << 30};
    ::setrlimit(RLIMIT_AS, &cap);
#endif
    ProcessWide<std::shared_ptr<DecodeBudget>>::Replacement ample(DecodeBudget::shared(),
                                                                  std::make_shared<DecodeBudget>(4 * GiB));
    auto d = ImageDecoder::decode(file, 640);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long peakMiB = usage.ru_maxrss / 1024;  // ru_maxrss is in kilobytes
    std::fprintf(stderr, "%s; peak %ld MiB\n", d ? "decoded" : d.error().message.c_str(), peakMiB);
    std::_Exit(!d && d.error().message == sentence && peakMiB < 512 ? 0 : 1);
}

bool convert(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runCommand(argv).ok();
}

// cjpeg's output for `input` with `options`, written to `out`.
bool cjpeg(const fs::path& input, const fs::path& out, std::vector<std::string> options) {
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", out.string(), input.string()});
    return runCommand(argv).ok();
}

}  // namespace

TEST(JpegDataFloor, AFileWhoseDataCannotHoldTheImageItsHeaderClaimsIsRefusedBeforeItsMemoryIsTaken) {
    // A real photograph made progressive (about 60 KB), its header then claiming a size whose
    // coefficients alone take 1 to 1.3 GB, which a budget of 4 GiB would grant.
    TempDir dir;
    const fs::path photo = dir / "photo.jpg";
    ASSERT_TRUE(convert({testPhoto("Bombycilla_cedrorum").string(), "-quality", "80", "-interlace", "JPEG", photo.string()}));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const int side : {16384, 18500}) {
        const fs::path file = dir / ("claims-" + std::to_string(side) + ".jpg");
        fs::copy_file(photo, file);
        ASSERT_TRUE(claimJpegSize(file, side, side));
        EXPECT_EXIT(decodeInCappedProcess(file, "The file couldn’t be opened."), ::testing::ExitedWithCode(0),
                    "The file couldn’t be opened.; peak")
            << side;
    }
}

TEST(JpegDataFloor, EveryWholePictureIsReadDownToOneBitToABlock) {
    // Pictures of one grey, whose encoders spend about one bit on each block's DC coefficient
    // and next to nothing on the rest: the fewest bytes a whole Huffman-coded JPEG can hold.
    TempDir dir;
    const fs::path grey = dir / "grey.ppm", greyscale = dir / "grey.pgm", scans = dir / "dc-once.txt",
                   greyScans = dir / "grey-dc-once.txt";
    ASSERT_TRUE(convert({"-size", "2400x1600", "xc:gray50", grey.string()}));
    ASSERT_TRUE(convert({"-size", "2400x1600", "xc:gray50", greyscale.string()}));
    {
        // Each component's DC in one scan to its last bit, then its AC coefficients.
        std::ofstream script(scans);
        script << "0,1,2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n";
        std::ofstream(greyScans) << "0: 0-0, 0, 0;\n0: 1-63, 0, 0;\n";
    }
    struct Case {
        const char* name;
        fs::path input;
        std::vector<std::string> options;  // cjpeg's; none: the hand-written uniform JPEG
    };
    const Case cases[] = {
        {"progressive 4:2:0, the DC coded once", grey, {"-optimize", "-scans", scans.string()}},
        {"progressive greyscale, the DC coded once", greyscale, {"-optimize", "-scans", greyScans.string()}},
        {"progressive 4:2:0, the DC in two steps", grey, {"-optimize", "-progressive"}},
        {"baseline 4:4:4", grey, {"-optimize", "-sample", "1x1"}},
        {"baseline 4:2:0 with restart markers", grey, {"-optimize", "-restart", "1"}},
        {"arithmetic-coded progressive", grey, {"-arithmetic", "-progressive"}},
        {"arithmetic-coded baseline", grey, {"-arithmetic"}},
        {"written by hand, progressive 4:2:0", {}, {}},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / (std::string(c.name) + ".jpg");
        if (c.input.empty()) {
            ASSERT_TRUE(writeUniformProgressiveJpeg(file, 2400, 1600));
        } else {
            ASSERT_TRUE(cjpeg(c.input, file, c.options)) << c.name;
        }
        auto d = ImageDecoder::decode(file, 640);
        ASSERT_TRUE(d) << c.name << ": " << d.error().message;
        EXPECT_EQ(d->image.width, 640) << c.name;
        EXPECT_EQ(d->image.height, 427) << c.name;
    }
    // The first case is within a tenth of the floor: one bit to each of its 90000 blocks.
    const std::uint64_t blocks = 300 * 200 + 2 * 150 * 100;
    EXPECT_LT(fs::file_size(dir / (std::string(cases[0].name) + ".jpg")), blocks / 8 * 11 / 10);
}
