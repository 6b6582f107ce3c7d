#pragma once
// A test double: an identifier with canned results for three fixed situations.
#include "Identification/BirdIdentifying.h"

namespace talonby {

class MockBirdIdentifier final : public BirdIdentifying {
public:
    enum class Mode { highConfidence, lowConfidence, ambiguous };

    MockBirdIdentifier(ConfidencePolicy policy, Mode mode) : policy_(policy), mode_(mode) {}

    ConfidencePolicy policy() const override { return policy_; }
    Mode mode() const { return mode_; }

    // The canned result of the mode, whatever the image, orientation and location; fails with
    // imageTooSmall for an image under 224 pixels wide or high.
    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                         std::optional<PhotoLocation> location) override;
    using BirdIdentifying::identify;

private:
    ConfidencePolicy policy_;
    Mode mode_;
};

}  // namespace talonby
