#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <unistd.h>

#include "Identification/BirdIdentifier.h"
#include "Util/Sha256.h"
#include "IdentifierTestSupport.h"
#include "support/Unprivileged.h"

namespace talonby {
namespace {
namespace fs = std::filesystem;
using test::EnvGuard;
using test::TempDir;
using test::TinyOnnx;

class BirdIdentifierCache : public ::testing::Test {
protected:
    TempDir dir;
    EnvGuard cache{"XDG_CACHE_HOME", (dir / "cache").string()};
    TinyOnnx tiny;
    fs::path cacheDir() const { return dir / "cache" / "talonby"; }

    std::string fingerprint(const fs::path& p) {
        auto f = BirdIdentifier::contentFingerprint(p);
        EXPECT_TRUE(f) << f.error().localizedDescription();
        return f ? *f : std::string();
    }
};

TEST_F(BirdIdentifierCache, TheSameModelIsCompiledOnceAndFoundByName) {
    auto pkg = test::writePackage(dir, "BirdClassifier.onnxpkg", tiny.bytes(), tiny.labels());
    auto first = BirdIdentifier::compiledURL(pkg);
    ASSERT_TRUE(first) << first.error().localizedDescription();
    EXPECT_EQ(first->parent_path(), cacheDir());
    EXPECT_TRUE(std::regex_match(first->filename().string(), std::regex("BirdClassifier-[0-9a-f]{16}\\.onnxc")));
    EXPECT_EQ(first->filename().string(), "BirdClassifier-" + fingerprint(pkg) + ".onnxc");
    for (const char* f : {"model.onnx", "labels.txt", "manifest.json"}) EXPECT_TRUE(fs::is_regular_file(*first / f)) << f;

    // A marker inside the entry survives the second load: nothing was compiled or removed.
    std::ofstream(*first / "marker") << "x";
    auto second = BirdIdentifier::compiledURL(pkg);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_TRUE(fs::exists(*first / "marker"));
    // Only the entry is left in the cache folder (no compile leftovers).
    EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir()), fs::directory_iterator()), 1);
}

TEST_F(BirdIdentifierCache, ANewModelReplacesTheEntriesOfEarlierOnes) {
    auto pkg = test::writePackage(dir, "BirdClassifier.onnxpkg", tiny.bytes(), tiny.labels());
    auto old = BirdIdentifier::compiledURL(pkg);
    ASSERT_TRUE(old);
    fs::create_directories(cacheDir() / "BirdClassifierOld.onnxc");
    fs::create_directories(cacheDir() / "sub" / "BirdClassifier-0000000000000000.onnxc");
    std::ofstream(cacheDir() / "BirdClassifier-notes.txt") << "keep";
    std::ofstream(cacheDir() / "Other.onnxc") << "keep";

    // One changed byte gives a new entry; the earlier one goes.
    auto labels = tiny.labels();
    labels[0] = "q0";
    test::writePackage(dir, "BirdClassifier.onnxpkg", tiny.bytes(), labels);
    auto fresh = BirdIdentifier::compiledURL(pkg);
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, *old);
    EXPECT_TRUE(fs::exists(*fresh));
    EXPECT_FALSE(fs::exists(*old));
    EXPECT_FALSE(fs::exists(cacheDir() / "BirdClassifierOld.onnxc"));
    EXPECT_TRUE(fs::exists(cacheDir() / "sub" / "BirdClassifier-0000000000000000.onnxc"));
    EXPECT_TRUE(fs::exists(cacheDir() / "BirdClassifier-notes.txt"));
    EXPECT_TRUE(fs::exists(cacheDir() / "Other.onnxc"));
}

TEST_F(BirdIdentifierCache, AFailedCompilationLeavesEarlierEntries) {
    auto pkg = test::writePackage(dir, "good.onnxpkg", tiny.bytes(), tiny.labels());
    auto old = BirdIdentifier::compiledURL(pkg);
    ASSERT_TRUE(old);
    auto broken = test::writePackage(dir, "broken.onnxpkg", "not a model", tiny.labels());
    auto failed = BirdIdentifier::compiledURL(broken);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().localizedDescription(), "The classifier file is not a readable ONNX model.");
    EXPECT_TRUE(fs::exists(*old));
    EXPECT_EQ(std::distance(fs::directory_iterator(cacheDir()), fs::directory_iterator()), 1);
}

TEST_F(BirdIdentifierCache, TheCacheFolderFollowsXdgCacheHomeElseHome) {
    auto d = BirdIdentifier::cachesDirectory();
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, cacheDir());
    EXPECT_TRUE(fs::is_directory(*d));
    // A relative XDG_CACHE_HOME is ignored.
    EnvGuard relative("XDG_CACHE_HOME", "relative/cache");
    EnvGuard home("HOME", (dir / "home").string());
    d = BirdIdentifier::cachesDirectory();
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, dir / "home" / ".cache" / "talonby");
    // A cache path that cannot be a folder fails with the errno.
    std::ofstream(dir / "file") << "x";
    EnvGuard blocked("XDG_CACHE_HOME", (dir / "file").string());
    d = BirdIdentifier::cachesDirectory();
    ASSERT_FALSE(d);
    EXPECT_EQ(d.error().domain, Error::Domain::posix);
    EXPECT_FALSE(BirdIdentifier::compiledURL(test::writePackage(dir, "p.onnxpkg", tiny.bytes(), tiny.labels())));
}

TEST_F(BirdIdentifierCache, AModelFilesFingerprintCoversItsNameAndBytes) {
    auto a = dir.write("a/BirdClassifier.onnx", "bytes");
    auto b = dir.write("b/Renamed.onnx", "bytes");
    EXPECT_EQ(fingerprint(a), Sha256::hex("BirdClassifier.onnxbytes").substr(0, 16));
    EXPECT_NE(fingerprint(a), fingerprint(b));
    // A 3 MiB file is read in full, in chunks.
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    auto c = dir.write("c/big.bin", big);
    EXPECT_EQ(fingerprint(c), Sha256::hex("big.bin" + big).substr(0, 16));
}

TEST_F(BirdIdentifierCache, APackagesFingerprintCoversEveryFileInPathOrder) {
    dir.write("p/a/x.bin", "one");
    dir.write("p/b/y.bin", "two");
    const std::string base = fingerprint(dir / "p");
    EXPECT_EQ(base, Sha256::hex("x.binoney.bintwo").substr(0, 16));
    // Moving a file to another folder under the same name, keeping the order, changes nothing.
    fs::create_directories(dir / "p" / "a2");
    fs::rename(dir / "p" / "a" / "x.bin", dir / "p" / "a2" / "x.bin");
    EXPECT_EQ(fingerprint(dir / "p"), base);
    // Renaming a file changes it; so does a hidden file.
    fs::rename(dir / "p" / "b" / "y.bin", dir / "p" / "b" / "z.bin");
    EXPECT_NE(fingerprint(dir / "p"), base);
    fs::rename(dir / "p" / "b" / "z.bin", dir / "p" / "b" / "y.bin");
    EXPECT_EQ(fingerprint(dir / "p"), base);
    dir.write("p/.hidden", "");
    EXPECT_NE(fingerprint(dir / "p"), base);
    // A file linked into the package counts with its content.
    dir.write("target.bin", "three");
    fs::create_symlink(dir / "target.bin", dir / "p" / "c.bin");
    const std::string linked = fingerprint(dir / "p");
    dir.write("target.bin", "four");
    EXPECT_NE(fingerprint(dir / "p"), linked);
    // A folder without regular files hashes the empty input.
    fs::create_directories(dir / "empty" / "sub");
    EXPECT_EQ(fingerprint(dir / "empty"), "e3b0c44298fc1c14");
}

// A file the reader may not read fails the fingerprint (as an ordinary user: root reads every file).
TEST_F(BirdIdentifierCache, AnUnreadableFileFailsTheFingerprint) {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    auto f = dir.write("p/secret.bin", "x");
    fs::permissions(f, fs::perms::none);
    const std::string report = test::unprivilegedReport([&]() -> std::string {
        auto r = BirdIdentifier::contentFingerprint(dir / "p");
        if (r) return "a fingerprint of a package with an unreadable file: " + *r;
        if (r.error().code != EACCES) return "failed with code " + std::to_string(r.error().code) + ", not EACCES";
        return {};
    });
    EXPECT_EQ(report, "");
    fs::permissions(f, fs::perms::owner_all);
}

}  // namespace
}  // namespace talonby
