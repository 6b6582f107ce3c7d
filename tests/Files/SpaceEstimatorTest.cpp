#include "Files/SpaceEstimator.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Files/LinuxVolumeFacts.h"
#include "support/ScratchVolume.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using talonby::SpaceEstimate;
using talonby::VolumeValues;
using talonby::test::ScratchVolume;
using talonby::test::TempDir;
namespace SpaceEstimator = talonby::SpaceEstimator;
using Verdict = SpaceEstimate::Verdict;

namespace {

// Volume facts by exact path; remembers the paths it was asked about.
class StandInFacts : public talonby::VolumeFacts {
public:
    std::map<fs::path, VolumeValues> volumes;
    mutable std::vector<fs::path> asked;
    std::optional<VolumeValues> values(const fs::path& path) const override {
        asked.push_back(path);
        auto it = volumes.find(path);
        if (it == volumes.end()) return std::nullopt;
        return it->second;
    }
};

VolumeValues volumeValues(std::uint64_t id, std::optional<std::int64_t> free, bool clones = false,
                          std::optional<std::string> name = "Birds") {
    VolumeValues v;
    v.identity = id;
    v.name = name;
    v.supportsCloning = clones;
    v.importantUsageBytes = free;
    v.availableBytes = free;
    return v;
}

constexpr std::int64_t GB = 1'000'000'000;

}  // namespace

TEST(SpaceEstimator, VerdictsAtTheirBoundaries) {
    TempDir src, dst;
    struct Case {
        const char* what;
        std::int64_t bytes;
        std::int64_t free;
        bool sameVolume;
        bool clones;
        Verdict verdict;
        std::int64_t required;
        std::int64_t shortfall;
    };
    const Case cases[] = {
        {"same cloning volume, no free space", 5 * GB, 0, true, true, Verdict::clones, 0, 0},
        {"same volume without cloning", 5 * GB, 4 * GB, true, false, Verdict::doesNotFit, 5 * GB, GB},
        {"different volumes, destination clones", 5 * GB, 100 * GB, false, true, Verdict::fits, 5 * GB, 0},
        {"free equals bytes", 5 * GB, 5 * GB, false, false, Verdict::tight, 5 * GB, 0},
        {"free is the margin more", 5 * GB, 7 * GB, false, false, Verdict::fits, 5 * GB, 0},
        {"free is one byte short of the margin", 5 * GB, 7 * GB - 1, false, false, Verdict::tight, 5 * GB, 0},
        {"free is one byte less than bytes", 5 * GB, 5 * GB - 1, false, false, Verdict::doesNotFit, 5 * GB, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        StandInFacts facts;
        facts.volumes[src.path()] = volumeValues(1, 50 * GB, c.clones, "Source");
        facts.volumes[dst.path()] = volumeValues(c.sameVolume ? 1 : 2, c.free, c.clones);
        auto estimate = SpaceEstimator::estimate(c.bytes, src.path(), dst.path(), facts);
        ASSERT_TRUE(estimate);
        EXPECT_EQ(estimate->verdict, c.verdict);
        EXPECT_EQ(estimate->photographBytes, c.bytes);
        EXPECT_EQ(estimate->requiredBytes, c.required);
        EXPECT_EQ(estimate->availableBytes, c.free);
        EXPECT_EQ(estimate->shortfallBytes(), c.shortfall);
        EXPECT_EQ(estimate->destinationVolumeName, std::optional<std::string>("Birds"));
        EXPECT_EQ(estimate->sourceClones, c.clones);
        EXPECT_EQ(estimate->willClone(), c.verdict == Verdict::clones);
        EXPECT_EQ(SpaceEstimator::willClone(src.path(), dst.path(), facts), c.verdict == Verdict::clones);
    }
}

TEST(SpaceEstimator, CapacityFallbacksMissingDestinationAndUndescribableVolumes) {
    TempDir src, dst;
    StandInFacts facts;
    facts.volumes[src.path()] = volumeValues(1, GB);
    VolumeValues plain = volumeValues(2, std::nullopt, false, std::nullopt);
    plain.availableBytes = 9 * GB;
    facts.volumes[dst.path()] = plain;

    // No important-usage capacity: the plain available capacity; a missing folder is judged by
    // its nearest existing ancestor.
    auto estimate = SpaceEstimator::estimate(GB, src.path(), dst / "Sorted" / "Birds", facts);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(facts.asked.back(), dst.path());
    EXPECT_EQ(estimate->availableBytes, 9 * GB);
    EXPECT_EQ(estimate->verdict, Verdict::fits);
    EXPECT_EQ(estimate->advice(), "About 1 GB needed. The destination has 9 GB free.");

    // Neither capacity: 0 free, so anything does not fit.
    facts.volumes[dst.path()].availableBytes.reset();
    estimate = SpaceEstimator::estimate(1, src.path(), dst.path(), facts);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->availableBytes, 0);
    EXPECT_EQ(estimate->verdict, Verdict::doesNotFit);

    // An undescribable source gives nothing, even with a describable destination; so does a
    // volume without an identity.
    StandInFacts noSource;
    noSource.volumes[dst.path()] = volumeValues(2, GB);
    EXPECT_FALSE(SpaceEstimator::estimate(1, src.path(), dst.path(), noSource));
    EXPECT_FALSE(SpaceEstimator::willClone(src.path(), dst.path(), noSource));
    StandInFacts noIdentity;
    noIdentity.volumes[src.path()] = volumeValues(1, GB);
    noIdentity.volumes[dst.path()] = volumeValues(1, GB);
    noIdentity.volumes[dst.path()].identity.reset();
    EXPECT_FALSE(SpaceEstimator::estimate(1, src.path(), dst.path(), noIdentity));
}

TEST(SpaceEstimator, UsesTheVolumeFactsATestPutsInPlace) {
    TempDir dir;
    fs::create_directory(dir / "photos");
    fs::create_directory(dir / "sorted");
    auto facts = std::make_shared<StandInFacts>();
    facts->volumes[dir / "photos"] = volumeValues(7, 50 * GB, true, "Card");
    facts->volumes[dir / "sorted"] = volumeValues(7, 1 * GB, true, "Card");
    {
        talonby::ProcessWide<std::shared_ptr<const talonby::VolumeFacts>>::Replacement standIn(
            talonby::LinuxVolumeFacts::sharedFacts(), facts);
        auto estimate = SpaceEstimator::estimate(10 * GB, dir / "photos", dir / "sorted");
        ASSERT_TRUE(estimate);
        EXPECT_EQ(estimate->verdict, Verdict::clones);
        EXPECT_EQ(estimate->destinationVolumeName, std::optional<std::string>("Card"));
    }
    // The system's facts again: the stand-in is no longer asked.
    const auto asked = facts->asked.size();
    auto estimate = SpaceEstimator::estimate(10 * GB, dir / "photos", dir / "sorted");
    ASSERT_TRUE(estimate);
    EXPECT_NE(estimate->destinationVolumeName, std::optional<std::string>("Card"));
    EXPECT_EQ(facts->asked.size(), asked);
}

TEST(SpaceEstimate, AdviceSentences) {
    const SpaceEstimate clones{12 * GB, 0, 3 * GB, std::nullopt, Verdict::clones};
    EXPECT_EQ(clones.advice(),
              "No extra space needed \u2014 the destination is the same disk as your photos, so the sorted copies "
              "share storage with the originals.");
    const SpaceEstimate fits{1'234'567'890, 1'234'567'890, 500 * GB, "Birds", Verdict::fits};
    EXPECT_EQ(fits.advice(), "About 1.23 GB needed. Birds has 500 GB free.");
    const SpaceEstimate tight{3 * GB, 3 * GB, 4'500'000'000, "Card", Verdict::tight};
    EXPECT_EQ(tight.advice(),
              "About 3 GB needed and only 4.5 GB free on Card \u2014 close enough that anything else running could "
              "fill it.");
    // Sorting onto the photographs' own disk costs nothing only where that disk clones files.
    const SpaceEstimate short_{3 * GB, 3 * GB, 250'000'000, "Card", Verdict::doesNotFit, true};
    EXPECT_EQ(short_.advice(),
              "Not enough room: about 3 GB needed, 250 MB free on Card. Free about 2.75 GB, or sort to a folder on "
              "the same disk as your photos \u2014 copies there cost nothing.");
    const SpaceEstimate shortFromExt4{3 * GB, 3 * GB, 250'000'000, "Card", Verdict::doesNotFit, false};
    EXPECT_EQ(shortFromExt4.advice(), "Not enough room: about 3 GB needed, 250 MB free on Card. Free about 2.75 GB.");
    EXPECT_EQ(tight, (SpaceEstimate{3 * GB, 3 * GB, 4'500'000'000, "Card", Verdict::tight}));
    EXPECT_NE(tight, (SpaceEstimate{3 * GB, 3 * GB, 4'500'000'000, std::nullopt, Verdict::tight}));
}

TEST(SpaceEstimate, ByteCountsInDecimalUnits) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0 bytes"},          {1, "1 byte"},           {999, "999 bytes"},        {1000, "1 kB"},
        {1499, "1 kB"},          {1500, "2 kB"},          {999'499, "999 kB"},       {999'500, "1 MB"},
        {1'250'000, "1.3 MB"},   {20'000'000, "20 MB"},   {999'950'000, "1 GB"},     {1'234'567'890, "1.23 GB"},
        {1'005'000'000, "1.01 GB"}, {2'500'000'000'000, "2.5 TB"}, {-1500, "-2 kB"},
        {INT64_MAX, "9.22 EB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(talonby::formatByteCount(bytes), text) << bytes;
}

TEST(LinuxVolumeFacts, DescribesAMountedVolumeAndLeavesNothingBehind) {
    std::string why;
    auto volume = ScratchVolume::tmpfs("8m", &why);
    TALONBY_REQUIRE_VOLUME(volume, why);
    fs::create_directory(*volume / "Sorted");
    TempDir elsewhere;

    auto info = SpaceEstimator::volume(*volume / "Sorted" / "not yet", talonby::LinuxVolumeFacts::shared());
    ASSERT_TRUE(info);
    struct statvfs s{};
    ::statvfs(volume->path().c_str(), &s);
    EXPECT_EQ(info->availableBytes, static_cast<std::int64_t>(s.f_bavail * s.f_frsize));
    EXPECT_EQ(info->name, std::optional<std::string>("mnt"));  // no label: the mount point's name
    EXPECT_FALSE(info->supportsCloning);
    auto same = SpaceEstimator::volume(volume->path(), talonby::LinuxVolumeFacts::shared());
    auto other = SpaceEstimator::volume(elsewhere.path(), talonby::LinuxVolumeFacts::shared());
    ASSERT_TRUE(same && other);
    EXPECT_EQ(same->identity, info->identity);
    EXPECT_NE(other->identity, info->identity);
    EXPECT_TRUE(fs::is_empty(*volume / "Sorted"));

    auto estimate = SpaceEstimator::estimate(20'000'000, elsewhere.path(), *volume / "Sorted");
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->verdict, Verdict::doesNotFit);
    // The free sorting on the photographs' own disk is offered only where that disk clones files.
    EXPECT_EQ(estimate->sourceClones, other->supportsCloning);
    EXPECT_EQ(estimate->advice().find("cost nothing") != std::string::npos, other->supportsCloning);
    EXPECT_EQ(estimate->destinationVolumeName, std::optional<std::string>("mnt"));
}

TEST(LinuxVolumeFacts, CloningSupportAndLabels) {
    struct Case {
        const char* type;
        const char* options;
        bool clones;
    };
    const Case cases[] = {
        {"xfs", "-L Kingfisher", true},
        {"xfs", "-m reflink=0 -L Kingfisher", false},
        {"btrfs", "-L Kingfisher", true},
        {"ext4", "-L Kingfisher", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.options);
        std::string why;
        auto volume = ScratchVolume::image(c.type, 320, &why, c.options);
        if (!volume) {
            std::cout << "[ skipped " << c.type << " ] " << why << "\n";
            continue;
        }
        fs::create_directories(*volume / "photos");
        fs::create_directories(*volume / "sorted");
        std::vector<std::string> before;
        for (const auto& e : fs::directory_iterator(volume->path())) before.push_back(e.path().filename());
        EXPECT_EQ(SpaceEstimator::willClone(*volume / "photos", *volume / "sorted" / "new"), c.clones);
        auto estimate = SpaceEstimator::estimate(10 * GB, *volume / "photos", *volume / "sorted");
        ASSERT_TRUE(estimate);
        EXPECT_EQ(estimate->verdict, c.clones ? Verdict::clones : Verdict::doesNotFit);
        EXPECT_EQ(estimate->sourceClones, c.clones);
        if (!c.clones) {
            EXPECT_EQ(estimate->advice().find("cost nothing"), std::string::npos) << estimate->advice();
        }
        EXPECT_EQ(estimate->destinationVolumeName, std::optional<std::string>("Kingfisher"));
        std::vector<std::string> after;
        for (const auto& e : fs::directory_iterator(volume->path())) after.push_back(e.path().filename());
        EXPECT_EQ(after, before);
        EXPECT_TRUE(fs::is_empty(*volume / "sorted"));
    }
}

TEST(LinuxVolumeFacts, SubvolumesOfOneBtrfsAreOneVolume) {
    std::string why;
    auto volume = ScratchVolume::image("btrfs", 320, &why, "-L Heron");
    TALONBY_REQUIRE_VOLUME(volume, why);
    ASSERT_TRUE(volume->createSubvolume("photos"));
    ASSERT_TRUE(volume->createSubvolume("sorted"));
    auto sortedMount = volume->mountSubvolume("sorted", &why);
    ASSERT_TRUE(sortedMount) << why;
    fs::create_directories(*volume / "photos" / "card");
    fs::create_directories(*volume / "loose");
    auto other = ScratchVolume::image("btrfs", 320, &why, "-L Heron");
    ASSERT_TRUE(other) << why;

    // Each subvolume has a device number of its own; the file system is one.
    struct stat photosStat{}, sortedStat{};
    ASSERT_EQ(::stat((*volume / "photos").c_str(), &photosStat), 0);
    ASSERT_EQ(::stat(sortedMount->c_str(), &sortedStat), 0);
    ASSERT_NE(photosStat.st_dev, sortedStat.st_dev);

    const fs::path source = *volume / "photos" / "card";
    struct Case { const char* name; fs::path destination; bool oneVolume; };
    const Case cases[] = {
        {"subvolume in the same mount", *volume / "sorted" / "new", true},
        {"subvolume mounted on its own", *sortedMount / "new", true},
        {"top of the file system", *volume / "loose", true},
        {"another btrfs", other->path(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto from = SpaceEstimator::volume(source, talonby::LinuxVolumeFacts::shared());
        auto into = SpaceEstimator::volume(c.destination, talonby::LinuxVolumeFacts::shared());
        ASSERT_TRUE(from && into);
        EXPECT_EQ(from->identity == into->identity, c.oneVolume);
        EXPECT_EQ(SpaceEstimator::willClone(source, c.destination), c.oneVolume);
        // Far more than the volume holds: only clones fit.
        auto estimate = SpaceEstimator::estimate(10 * GB, source, c.destination);
        ASSERT_TRUE(estimate);
        EXPECT_EQ(estimate->verdict, c.oneVolume ? Verdict::clones : Verdict::doesNotFit);
        EXPECT_EQ(estimate->requiredBytes, c.oneVolume ? 0 : 10 * GB);
        EXPECT_EQ(estimate->destinationVolumeName, std::optional<std::string>("Heron"));
    }
}
