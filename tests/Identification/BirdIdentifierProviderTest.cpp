#include "Identification/BirdIdentifierProvider.h"

#include <gtest/gtest.h>

#include "support/MockBirdIdentifier.h"
#include "Identification/NoSpeciesPrior.h"
#include "Identification/UnavailableBirdIdentifier.h"
#include "IdentifierTestSupport.h"

namespace talonby {
namespace {
using test::EnvGuard;
using test::TempDir;
using test::TinyOnnx;

class BirdIdentifierProviderFixture : public ::testing::Test {
protected:
    TempDir dir;
    TempDir resources;
    EnvGuard cache{"XDG_CACHE_HOME", (dir / "cache").string()};
    EnvGuard bundle{"TALONBY_RESOURCES", resources.path().string()};
    TinyOnnx tiny;

    // Makes the provider's identifier and returns the error its identifications fail with.
    BirdIdentifierError unavailableError() {
        auto id = BirdIdentifierProvider::make(ConfidencePolicy{0.7, 5}, std::make_shared<NoSpeciesPrior>());
        auto* unavailable = dynamic_cast<UnavailableBirdIdentifier*>(id.get());
        EXPECT_TRUE(unavailable);
        if (!unavailable) return {};
        EXPECT_EQ(id->policy(), (ConfidencePolicy{0.7, 5}));
        EXPECT_FALSE(id->usesLocation());
        EXPECT_FALSE(id->usesDate());
        // Every identification fails with the stored error, even for an image under 224 pixels.
        for (const Image& img : {test::solid(100, 100, {0, 0, 0}), test::solid(300, 300, {0, 0, 0})}) {
            auto r = id->identify(img);
            EXPECT_FALSE(r);
            if (!r) {
                EXPECT_EQ(r.error().localizedDescription(), unavailable->error().localizedDescription());
            }
            auto rc = id->identify(img, 1, IdentificationContext({}, 3));
            EXPECT_FALSE(rc);
        }
        return unavailable->error();
    }
};

TEST_F(BirdIdentifierProviderFixture, WithoutAClassifierEveryIdentificationReportsItMissing) {
    EXPECT_FALSE(BirdIdentifierProvider::isModelBundled());
    auto e = unavailableError();
    EXPECT_EQ(e.kind, BirdIdentifierError::Kind::modelNotFound);
    EXPECT_EQ(e.localizedDescription(), "BirdClassifier.onnx was not found in the package bundle.");
}

TEST_F(BirdIdentifierProviderFixture, AClassifierWhoseLabelsDifferIsBundledButUnavailable) {
    test::writePackage(resources, "BirdClassifier.onnxpkg", tiny.bytes(), tiny.labels());
    EXPECT_TRUE(BirdIdentifierProvider::isModelBundled());
    auto e = unavailableError();
    EXPECT_EQ(e.kind, BirdIdentifierError::Kind::labelSetMismatch);
    EXPECT_EQ(e.localizedDescription().rfind("The bundled classifier does not match its common-name lookup. Model has 12 labels, lookup has ", 0), 0u)
        << e.localizedDescription();
}

TEST_F(BirdIdentifierProviderFixture, AClassifierThatCannotBeCompiledReportsTheCompilersText) {
    test::writePackage(resources, "BirdClassifier.onnxpkg", "garbage", tiny.labels());
    EXPECT_TRUE(BirdIdentifierProvider::isModelBundled());
    auto e = unavailableError();
    EXPECT_EQ(e.kind, BirdIdentifierError::Kind::identificationFailed);
    EXPECT_EQ(e.text, "The classifier file is not a readable ONNX model.");
}

TEST(MockBirdIdentifier, ReturnsItsCannedResultWhateverItIsAsked) {
    using Mode = MockBirdIdentifier::Mode;
    struct Case {
        Mode mode;
        std::vector<IdentifiedSpecies::Candidate> topK;
    };
    const std::vector<Case> cases = {
        {Mode::highConfidence, {{"BALD EAGLE", 0.92}, {"GOLDEN EAGLE", 0.04}, {"OSPREY", 0.02}}},
        {Mode::lowConfidence, {{"HOUSE SPARROW", 0.32}, {"SONG SPARROW", 0.21}, {"WHITE CROWNED SPARROW", 0.18}}},
        {Mode::ambiguous, {{"MALLARD DUCK", 0.51}, {"TEAL DUCK", 0.42}, {"WOOD DUCK", 0.05}}},
    };
    for (const auto& c : cases) {
        MockBirdIdentifier mock(ConfidencePolicy{0.5, 1}, c.mode);
        const IdentifiedSpecies expected{c.topK.front(), c.topK};
        EXPECT_EQ(*mock.identify(test::solid(224, 224, {0, 0, 0})), expected);
        EXPECT_EQ(*mock.identify(test::solid(300, 224, {0, 0, 0}), 6, IdentificationContext(PhotoLocation{1, 2}, 5)), expected);
        auto small = mock.identify(test::solid(100, 100, {0, 0, 0}));
        ASSERT_FALSE(small);
        EXPECT_EQ(small.error().localizedDescription(), "Image is smaller than 224\u00d7224 pixels.");
        EXPECT_FALSE(mock.usesLocation());
        EXPECT_FALSE(mock.usesDate());
    }
}

}  // namespace
}  // namespace talonby
