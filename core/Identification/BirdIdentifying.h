#pragma once
// The interface of every identifier, and its errors.
#include <cstdint>
#include <optional>
#include <string>

#include "Identification/IdentificationContext.h"
#include "Identification/IdentifiedSpecies.h"
#include "Models/Error.h"
#include "Models/Image.h"

namespace talonby {

// The failures of identification. As an Error: domain identifier, code = the kind, message = the
// user-facing description.
struct BirdIdentifierError {
    enum class Kind { identificationFailed = 1, labelSetMismatch, modelNotFound, imageTooSmall };
    Kind kind;
    std::string text;  // identificationFailed: the text; labelSetMismatch: the detail

    std::string localizedDescription() const;
    Error toError() const {
        return Error::of(Error::Domain::identifier, static_cast<int>(kind), localizedDescription());
    }
    bool operator==(const BirdIdentifierError&) const = default;

    // The BirdIdentifierError that `error` was made from by toError(), or absent for any other error.
    static std::optional<BirdIdentifierError> from(const Error& error);
};

class BirdIdentifying {
public:
    virtual ~BirdIdentifying() = default;

    virtual ConfidencePolicy policy() const = 0;
    virtual bool usesLocation() const { return false; }
    virtual bool usesDate() const { return false; }

    // `orientation` is the EXIF orientation code of `image` (1 = upright).
    virtual Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                                 std::optional<PhotoLocation> location) = 0;
    // Default: the location form with the context's location; the month is not passed on.
    virtual Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation,
                                                 const IdentificationContext& context) {
        return identify(image, orientation, context.location);
    }

    Expected<IdentifiedSpecies> identify(const Image& image, std::uint32_t orientation) {
        return identify(image, orientation, std::optional<PhotoLocation>{});
    }
    Expected<IdentifiedSpecies> identify(const Image& image) {
        return identify(image, 1, std::optional<PhotoLocation>{});
    }
};

}  // namespace talonby
