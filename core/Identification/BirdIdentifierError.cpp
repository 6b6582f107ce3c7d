#include "Identification/BirdIdentifying.h"

#include <algorithm>

namespace talonby {

namespace {
constexpr const char* mismatchPrefix = "The bundled classifier does not match its common-name lookup. ";
}

std::string BirdIdentifierError::localizedDescription() const {
    switch (kind) {
    case Kind::identificationFailed: return text;
    case Kind::labelSetMismatch: return mismatchPrefix + text;
    case Kind::modelNotFound: return "BirdClassifier.onnx was not found in the package bundle.";
    case Kind::imageTooSmall: return "Image is smaller than 224\u00d7224 pixels.";
    }
    return text;
}

std::optional<BirdIdentifierError> BirdIdentifierError::from(const Error& error) {
    if (error.domain != Error::Domain::identifier || error.code < 1 || error.code > 4) return std::nullopt;
    auto kind = static_cast<Kind>(error.code);
    std::string text;
    if (kind == Kind::identificationFailed) text = error.message;
    if (kind == Kind::labelSetMismatch) {
        // The detail is what follows the fixed opening of the sentence that toError() wrote.
        const std::string_view prefix = mismatchPrefix;
        text = error.message.substr(std::min(prefix.size(), error.message.size()));
    }
    return BirdIdentifierError{kind, std::move(text)};
}

}  // namespace talonby
