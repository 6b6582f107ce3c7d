#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <thread>

#include "Coding/DecodeBudget.h"
#include "Coding/DecodeError.h"
#include "Media/ImageDecoder.h"
#include "support/RunCommand.h"
#include "support/StillFixtures.h"
#include "support/SyntheticDng.h"
#include "support/TempDir.h"
#include "support/TestData.h"

using namespace talonby;
using namespace talonby::test;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = std::uint64_t{1} << 20;

// Waits until `done` holds: other threads are expected to get there, whatever the machine's
// speed; a minute without is a failure rather than a hang.
bool eventually(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::yield();
    }
    return true;
}

using BudgetInPlace = ProcessWide<std::shared_ptr<DecodeBudget>>::Replacement;

// A budget of `bytes` for the decodes of this process while it lasts.
struct TestBudget {
    std::shared_ptr<DecodeBudget> budget;
    BudgetInPlace inPlace;
    explicit TestBudget(std::uint64_t bytes)
        : budget(std::make_shared<DecodeBudget>(bytes)), inPlace(DecodeBudget::shared(), budget) {}
};

bool isTooLarge(const Error& e) {
    return e.domain == Error::Domain::file && e.code == Error::fileReadTooLarge &&
           e.message == "The image is too large to read with the memory this computer has.";
}

// Decodes `file` at 640 px, then ends the process: status 0 when it was refused as too large
// and the process's peak memory stayed under 512 MiB; the answer and the peak on standard error.
[[noreturn]] void decodeInCappedProcess(const fs::path& file) {
#ifndef __SANITIZE_ADDRESS__
    const rlimit cap{8ull << 30, 8ull << 30};
    ::setrlimit(RLIMIT_AS, &cap);
#endif
    auto d = ImageDecoder::decode(file, 640);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const long peakMiB = usage.ru_maxrss / 1024;  // ru_maxrss is in kilobytes
    std::fprintf(stderr, "%s; peak %ld MiB\n", d ? "decoded" : d.error().message.c_str(), peakMiB);
    std::_Exit(!d && isTooLarge(d.error()) && peakMiB < 512 ? 0 : 1);
}

// A 3000 x 2000 photograph in each form a decoder reads it from.
struct Photographs {
    TempDir dir;
    fs::path baseline = dir / "baseline.jpg", progressive = dir / "progressive.jpg", png = dir / "rows.png",
             interlacedPng = dir / "interlaced.png", tiff = dir / "photo.tif", webp = dir / "photo.webp",
             heic = dir / "photo.heic", developedDng = dir / "developed.dng", tiffPreviewDng = dir / "preview.dng";

    Photographs() {
        const std::string source = testPhoto("Bombycilla_cedrorum").string();
        auto convert = [&](const fs::path& out, std::vector<std::string> options) {
            std::vector<std::string> argv = {"convert", source, "-resize", "3000x2000!"};
            argv.insert(argv.end(), options.begin(), options.end());
            argv.push_back(out.string());
            return runCommand(argv).ok();
        };
        EXPECT_TRUE(convert(baseline, {"-quality", "85"}));
        EXPECT_TRUE(convert(progressive, {"-quality", "85", "-interlace", "JPEG"}));
        EXPECT_TRUE(convert(png, {}));
        EXPECT_TRUE(convert(interlacedPng, {"-interlace", "PNG"}));
        EXPECT_TRUE(convert(tiff, {"-compress", "zip"}));
        EXPECT_TRUE(convert(webp, {"-quality", "80"}));
        EXPECT_TRUE(encodeHeif(baseline, heic));
        EXPECT_TRUE(writeSyntheticDng(developedDng, {3000, 2000, 300, 200, true, 1}));
        // A body LibRaw does not know: shown by its preview, here uncompressed RGB (a TIFF image).
        EXPECT_TRUE(writeSyntheticDng(tiffPreviewDng, {3000, 2000, 3000, 2000, false, 1, false}));
    }
};

}  // namespace

TEST(DecodeBudget, RefusesAtOnceWhatNoWaitCouldGiveAndServesRequestsInTurn) {
    DecodeBudget budget(100);
    EXPECT_FALSE(budget.take(101));
    auto first = budget.take(60);
    ASSERT_TRUE(first);

    // A request for more than is free waits; one after it waits its turn though it would fit.
    std::optional<DecodeBudget::Share> second, third;
    std::thread large([&] { second = budget.take(50); });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    std::thread small([&] { third = budget.take(10); });
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
    EXPECT_FALSE(second);
    EXPECT_FALSE(third);

    first.reset();  // the first decode ends: both fit now
    large.join();
    small.join();
    ASSERT_TRUE(second && third);
    EXPECT_EQ(budget.waiting(), 0u);
    second.reset();
    third.reset();
    EXPECT_TRUE(budget.take(100));  // everything was given back
}

namespace {

// A request for `need` bytes made on a thread of its own for `run`'s decodes.
struct Request {
    std::optional<DecodeBudget::Share> share;
    std::atomic<bool> answered = false;
    std::thread thread;

    Request(DecodeBudget& budget, std::shared_ptr<DecodeBudget::Run> run, std::uint64_t need)
        : thread([this, &budget, run, need] {
              (void)DecodeBudget::decodeFor(run);
              share = budget.take(need);
              (void)DecodeBudget::decodeFor(nullptr);
              answered = true;
          }) {}
    ~Request() {
        if (thread.joinable()) thread.join();
    }
    // Whether the request was given its share, once it has been answered.
    bool given() {
        if (thread.joinable()) thread.join();
        return share.has_value();
    }
};

// A share taken at once for `run`.
std::optional<DecodeBudget::Share> takeFor(DecodeBudget& budget, std::shared_ptr<DecodeBudget::Run> run,
                                            std::uint64_t need) {
    Request request(budget, std::move(run), need);
    request.given();
    return std::move(request.share);
}

}  // namespace

// A run's requests wait only while it lasts: when it ends, those waiting give up, wherever they
// stand in the line, and those behind them are served. What its decodes still hold (work left
// behind, stuck in a read) holds no later decode back while it is at most the whole budget.
TEST(DecodeBudget, ARunsWaitsEndWithItAndWhatItLeavesBehindHoldsNoLaterRunBack) {
    DecodeBudget budget(100);
    auto stopped = budget.begin();
    auto stuck = takeFor(budget, stopped, 60);  // a decode stuck in a read
    ASSERT_TRUE(stuck);

    Request large(budget, stopped, 50);
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    Request small(budget, nullptr, 50);  // a decode of no run, behind it
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 2; }));
    EXPECT_FALSE(large.answered);
    EXPECT_FALSE(small.answered);

    DecodeBudget::end(*stopped);
    EXPECT_FALSE(large.given()) << "the stopped run's request went on waiting";
    EXPECT_TRUE(small.given());
    EXPECT_EQ(budget.waiting(), 0u);
    EXPECT_EQ(budget.leftBehind(), 60u);
    EXPECT_FALSE(takeFor(budget, stopped, 1)) << "an ended run's decode was served";

    // A later run has the whole budget beside the share left behind (the small request's share
    // it waits for, which comes back).
    auto later = budget.begin();
    Request whole(budget, later, 100);
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    small.share.reset();
    EXPECT_TRUE(whole.given());
    whole.share.reset();

    stuck.reset();  // the stuck read returns at last
    EXPECT_EQ(budget.leftBehind(), 0u);
    DecodeBudget::end(*later);
    EXPECT_TRUE(budget.take(100));
}

// Shares left behind count again beyond the whole budget, so that the decodes of the process
// never hold more than twice it: a request that only they keep from fitting is refused at once
// (waiting on work that may never return would block its run), one that the decodes still
// running keep from fitting waits for them.
TEST(DecodeBudget, WhatIsLeftBehindBeyondTheBudgetCountsAgain) {
    DecodeBudget budget(100);
    std::vector<std::optional<DecodeBudget::Share>> stuck;
    for (int k = 0; k < 2; ++k) {
        auto run = budget.begin();
        stuck.push_back(takeFor(budget, run, 80));
        ASSERT_TRUE(stuck.back());
        DecodeBudget::end(*run);
    }
    EXPECT_EQ(budget.leftBehind(), 160u);  // 60 beyond the budget

    EXPECT_FALSE(budget.take(41)) << "served beyond twice the budget";
    auto running = budget.take(30);
    ASSERT_TRUE(running);
    Request next(budget, nullptr, 20);  // fits once the running decode is done
    ASSERT_TRUE(eventually([&] { return budget.waiting() == 1; }));
    EXPECT_FALSE(next.answered);
    stuck.front().reset();  // one stuck read returns: what is left behind is within the budget
    EXPECT_TRUE(next.given());
    EXPECT_EQ(budget.leftBehind(), 80u);
}

TEST(DecodeBudget, IsAQuarterOfTheAvailableMemoryWithinItsBoundsAndNeverMoreThanHalfOfIt) {
    constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
    EXPECT_EQ(DecodeBudget::forAvailableMemory(std::nullopt), GiB * 5 / 4);  // nothing could be read
    EXPECT_EQ(DecodeBudget::forAvailableMemory(0), 0u);  // a group already at its limit
    EXPECT_EQ(DecodeBudget::forAvailableMemory(GiB * 3 / 4), GiB * 3 / 8);  // a small control group
    EXPECT_EQ(DecodeBudget::forAvailableMemory(2 * GiB), GiB);
    EXPECT_EQ(DecodeBudget::forAvailableMemory(4 * GiB), GiB * 5 / 4);
    EXPECT_EQ(DecodeBudget::forAvailableMemory(6 * GiB), GiB * 3 / 2);
    EXPECT_EQ(DecodeBudget::forAvailableMemory(24 * GiB), 2 * GiB);
    EXPECT_LE(DecodeBudget::shared().get()->bytes(), 2 * GiB);
}

TEST(DecodeBudget, EveryDecoderTakesItsShareBeforeItAllocatesByTheImagesSize) {
    Photographs photos;
    struct Case {
        fs::path file;
        bool withinSmallBudget;  // what it needs to decode at 640 px is under 16 MiB
    };
    const Case cases[] = {
        // libjpeg writes a picture shrunk on load from a baseline file, row by row; a progressive
        // one keeps every coefficient of the image (18 MB) until its last scan.
        {photos.baseline, true},
        {photos.progressive, false},
        // A PNG is read row after row, unless it is interlaced.
        {photos.png, true},
        {photos.interlacedPng, false},
        {photos.tiff, false},
        {photos.webp, false},
        {photos.heic, false},
        {photos.developedDng, false},
        {photos.tiffPreviewDng, false},
    };
    {
        TestBudget small(16 * MiB);
        for (const Case& c : cases) {
            auto d = ImageDecoder::decode(c.file, 640);
            if (c.withinSmallBudget) {
                EXPECT_TRUE(d) << c.file.filename();
            } else {
                ASSERT_FALSE(d) << c.file.filename();
                EXPECT_TRUE(isTooLarge(d.error())) << c.file.filename() << ": " << d.error().message;
            }
        }
        EXPECT_EQ(small.budget->waiting(), 0u);
        EXPECT_TRUE(small.budget->take(16 * MiB));  // every share was given back
    }
    TestBudget ample(1024 * MiB);
    for (const Case& c : cases) {
        auto d = ImageDecoder::decode(c.file, 640);
        ASSERT_TRUE(d) << c.file.filename() << ": " << d.error().message;
        EXPECT_EQ(std::max(d->image.width, d->image.height), 640) << c.file.filename();
    }
}

TEST(DecodeBudget, TwoLargeDecodesShareTheBudgetOneWaitingForTheOther) {
    Photographs photos;
    TestBudget budget(64 * MiB);
    // A decode that holds three quarters of the budget (standing for a large image being
    // decoded) ...
    auto held = budget.budget->take(48 * MiB);
    ASSERT_TRUE(held);
    // ... and a progressive 3000 x 2000 JPEG, which needs more than the rest (its coefficients
    // alone take 18 MB) but less than the whole.
    std::atomic<bool> done = false;
    std::optional<bool> decoded;
    std::thread second([&] {
        decoded = ImageDecoder::decode(photos.progressive, 640).hasValue();
        done = true;
    });
    const bool waited = eventually([&] { return budget.budget->waiting() == 1; });
    const bool doneWhileHeld = done;
    held.reset();
    second.join();
    EXPECT_TRUE(waited);
    EXPECT_FALSE(doneWhileHeld);
    EXPECT_EQ(decoded, true);
}

TEST(DecodeBudget, AJPEGWhoseHeaderClaimsAHugeImageIsRefusedWithoutTakingTheMemory) {
    // A 200 KB progressive JPEG whose header claims 65500 x 65500: 12.8 GB of coefficients. It
    // is arithmetic-coded, whose data no size rules out: the budget refuses it.
    TempDir dir;
    const fs::path huffman = dir / "huffman.jpg", file = dir / "claims.jpg";
    ASSERT_TRUE(runCommand({"convert", testPhoto("Bombycilla_cedrorum").string(), huffman.string()}).ok());
    ASSERT_TRUE(runCommand({"jpegtran", "-arithmetic", "-progressive", "-outfile", file.string(), huffman.string()}).ok());
    ASSERT_TRUE(claimJpegSize(file, 65500, 65500));

    // Decoded in a process of its own, whose peak memory is its own: refused with the sentence,
    // its peak small. (Its address space is capped far below what the header claims, so that a
    // decoder that tried to take that memory would fail rather than exhaust the machine; an
    // address sanitizer's shadow memory needs more address space than any cap.)
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(decodeInCappedProcess(file), ::testing::ExitedWithCode(0),
                "The image is too large to read with the memory this computer has.; peak");
}
