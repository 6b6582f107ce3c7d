#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Identification/BirdClassifierLabels.h"
#include "Identification/IdentifiedSpecies.h"
#include "Util/ResourceBundle.h"

using namespace talonby;

namespace {
const double notANumber = std::numeric_limits<double>::quiet_NaN();

IdentifiedSpecies withTop(std::string label, double confidence) {
    IdentifiedSpecies::Candidate top{std::move(label), confidence};
    return IdentifiedSpecies{top, {top}};
}
}  // namespace

TEST(ConfidencePolicy, DefaultsAgreeWithTheSlider) {
    EXPECT_EQ(ConfidencePolicy::defaultPolicy(), (ConfidencePolicy{0.5375, 3}));
    EXPECT_EQ(ConfidencePolicy::defaultSlider, 38);
    EXPECT_EQ(ConfidencePolicy::threshold(ConfidencePolicy::defaultSlider),
              ConfidencePolicy::defaultPolicy().speciesThreshold);
}

TEST(ConfidencePolicy, ThresholdForSlider) {
    EXPECT_DOUBLE_EQ(ConfidencePolicy::threshold(-5), 0.30);
    EXPECT_DOUBLE_EQ(ConfidencePolicy::threshold(0), 0.30);
    double at24 = ConfidencePolicy::threshold(24);
    EXPECT_LT(at24, 0.45);  // the double arithmetic lands a hair below
    EXPECT_NEAR(at24, 0.45, 1e-15);
    EXPECT_EQ(ConfidencePolicy::threshold(38), 0.5375);
    EXPECT_DOUBLE_EQ(ConfidencePolicy::threshold(48), 0.60);
    EXPECT_DOUBLE_EQ(ConfidencePolicy::threshold(80), 0.80);
    EXPECT_DOUBLE_EQ(ConfidencePolicy::threshold(90), 0.875);
    EXPECT_EQ(ConfidencePolicy::threshold(100), std::nextafter(0.95, 1.0));
    EXPECT_EQ(ConfidencePolicy::threshold(150), std::nextafter(0.95, 1.0));
    EXPECT_EQ(ConfidencePolicy::threshold(std::numeric_limits<std::int64_t>::min()), 0.30);
    EXPECT_EQ(ConfidencePolicy::threshold(std::numeric_limits<std::int64_t>::max()),
              ConfidencePolicy::threshold(100));
}

TEST(ConfidencePolicy, SliderPositionForThreshold) {
    struct Case {
        double threshold;
        std::int64_t position;
    };
    for (Case c : {Case{0.29, 0}, Case{0.3, 0}, Case{-1, 0}, Case{0.5375, 38}, Case{0.6, 48},
                   Case{0.8, 80}, Case{0.875, 90}, Case{0.9, 93}, Case{0.95, 100}, Case{1.0, 100},
                   Case{notANumber, 0}, Case{std::numeric_limits<double>::infinity(), 100},
                   Case{-std::numeric_limits<double>::infinity(), 0}})
        EXPECT_EQ(ConfidencePolicy::sliderPosition(c.threshold), c.position) << c.threshold;
}

TEST(ConfidencePolicy, EverySliderPositionSurvivesTheRoundTrip) {
    for (std::int64_t s = 0; s <= 100; ++s)
        EXPECT_EQ(ConfidencePolicy::sliderPosition(ConfidencePolicy::threshold(s)), s) << s;
}

TEST(IdentifiedSpecies, ConfidenceLabelAgainstTheGate) {
    // A gate that is not a number: the upper bar falls back to 0.95 and nothing reaches the gate.
    struct Case {
        double gate, confidence;
        const char* label;
    };
    for (Case c : {Case{0.5375, 0.74, "High"}, Case{0.5375, 0.7375, "High"},
                   Case{0.5375, 0.73, "Good"}, Case{0.5375, 0.5375, "Good"},
                   Case{0.5375, 0.5, "Low"}, Case{0.8, 0.94, "Good"}, Case{0.8, 0.95, "High"},
                   Case{0.8, 1.0, "High"}, Case{0.6, 0.85, "High"}, Case{0.6, 0.7, "Good"},
                   Case{0.75, 0.9499, "Good"}, Case{0.5375, notANumber, "Low"}, Case{notANumber, 0.95, "High"},
                   Case{notANumber, 0.5, "Low"}})
        EXPECT_EQ(withTop("X", c.confidence).confidenceLabel(c.gate), c.label)
            << "gate " << c.gate << " confidence " << c.confidence;
}

TEST(IdentifiedSpecies, DisplayNameIsTheLabelSetsName) {
    // A label the table does not hold is title-cased, each hyphenated part on its own.
    EXPECT_EQ(withTop("GREY heron-like bird", 0.9).displayName(), "Grey Heron-Like Bird");
    auto file = ResourceBundle::url("bird_common_names", "json");
    if (!file || BirdClassifierLabels::speciesCount() == 0)
        GTEST_SKIP() << "no bird_common_names.json in the resource bundle";
    EXPECT_EQ(withTop("Haliaeetus_leucocephalus", 0.9).displayName(), "Bald Eagle");
}

TEST(IdentifiedSpecies, EqualityGoesByTopAndEveryKeptCandidateInOrder) {
    IdentifiedSpecies a{{"A", 0.6}, {{"A", 0.6}, {"B", 0.3}}};
    IdentifiedSpecies b = a;
    EXPECT_EQ(a, b);
    b.topK = {{"B", 0.3}, {"A", 0.6}};
    EXPECT_NE(a, b);
    b = a;
    b.topK[1].confidence = 0.31;
    EXPECT_NE(a, b);
}
