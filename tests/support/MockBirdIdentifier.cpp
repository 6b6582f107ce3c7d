/*
 * Gives canned identification results: each mode picks a fixed three-candidate list, and the first
 * candidate becomes the chosen species once the image passes a 224-pixel size check.
 */
#include "support/MockBirdIdentifier.h"

namespace talonby {

Expected<IdentifiedSpecies> MockBirdIdentifier::identify(const Image& image, std::uint32_t,
                                                         std::optional<PhotoLocation>) {
    // Either side under 224 fails, so a 300x200 image fails on its height.
    if (image.width < 224 || image.height < 224)
        return BirdIdentifierError{BirdIdentifierError::Kind::imageTooSmall, {}}.toError();
    std::vector<IdentifiedSpecies::Candidate> topK;
    switch (mode_) {
    case Mode::highConfidence:
        topK = {{"BALD EAGLE", 0.92}, {"GOLDEN EAGLE", 0.04}, {"OSPREY", 0.02}};
        break;
    case Mode::lowConfidence:
        topK = {{"HOUSE SPARROW", 0.32}, {"SONG SPARROW", 0.21}, {"WHITE CROWNED SPARROW", 0.18}};
        break;
    case Mode::ambiguous:
        topK = {{"MALLARD DUCK", 0.51}, {"TEAL DUCK", 0.42}, {"WOOD DUCK", 0.05}};
        break;
    }
    // Each listed case fills three candidates in falling confidence, so front() is the best one.
    return IdentifiedSpecies{topK.front(), topK};
}

}  // namespace talonby
