// Every reader of a photograph or clip refuses what is not a regular file without waiting on it:
// a FIFO put where a photograph was listed (by a sync tool or a script) would otherwise hold the
// reader until some program wrote into it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "Files/SafeFileOps.h"
#include "Media/EmbeddedPreview.h"
#include "Media/ExivImage.h"
#include "Media/ImageDecoder.h"
#include "Media/ImageProperties.h"
#include "Media/RawDeveloper.h"
#include "Media/VideoDecoder.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace talonby;
using namespace talonby::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Whether `read` returns within a minute (it refuses at once when it does not wait). A reader
// that waits is let go by opening the FIFO for writing until it returns.
bool returnsWithoutWaiting(const fs::path& fifo, const std::function<void()>& read) {
    std::promise<void> done;
    auto returned = done.get_future();
    std::thread reader([&] {
        read();
        done.set_value();
    });
    const bool inTime = returned.wait_for(60s) == std::future_status::ready;
    while (returned.wait_for(100ms) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    }
    reader.join();
    return inTime;
}

}  // namespace

TEST(NonRegularFiles, EveryReaderRefusesAFIFOAtOnce) {
    TempDir dir;
    // The first bytes of a real JPEG, as the readers that are given a file's head have them.
    std::vector<unsigned char> jpegHead(2048);
    {
        std::FILE* f = std::fopen(testPhoto("Cepphus_grylle").c_str(), "rb");
        ASSERT_NE(f, nullptr);
        jpegHead.resize(std::fread(jpegHead.data(), 1, jpegHead.size(), f));
        std::fclose(f);
    }
    struct Case {
        const char* reader;
        const char* name;  // the FIFO's name: its extension picks the reader
        std::function<bool(const fs::path&)> refuses;
    };
    const std::vector<Case> cases = {
        {"the still decoder", "a.jpg", [](const fs::path& p) { return !ImageDecoder::decode(p, 640, false); }},
        {"the still decoder measuring quality", "b.heic",
         [](const fs::path& p) { return !ImageDecoder::decode(p, 640, true); }},
        {"the metadata reader", "c.jpg", [](const fs::path& p) { return !ImageProperties::read(p); }},
        {"the RAW decoder", "d.nef", [](const fs::path& p) { return !ImageDecoder::decode(p, 640, false); }},
        {"the RAW developer", "e.cr2", [](const fs::path& p) { return !RawDeveloper::develop(p, 640); }},
        {"the embedded preview", "f.arw", [](const fs::path& p) { return !EmbeddedPreview::largest(p); }},
        {"exiv2's reader", "g.tif", [](const fs::path& p) { return ExivImage::open(p) == nullptr; }},
        {"exiv2's reader given the head", "h.jpg",
         [&](const fs::path& p) { return ExivImage::open(p, jpegHead.data(), jpegHead.size()) == nullptr; }},
        {"the clip decoder", "i.mp4", [](const fs::path& p) { return !VideoDecoder::sampleFrames(p, 640); }},
        {"the copy", "j.jpg",
         [&](const fs::path& p) {
             return !SafeFileOps::copyItem(p, dir / "copied.jpg", SafeFileOps::Durability::written);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reader);
        const fs::path fifo = dir / c.name;
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
        bool refused = false;
        EXPECT_TRUE(returnsWithoutWaiting(fifo, [&] { refused = c.refuses(fifo); })) << "waited on the FIFO";
        EXPECT_TRUE(refused);
    }
    EXPECT_FALSE(fs::exists(dir / "copied.jpg"));
}
