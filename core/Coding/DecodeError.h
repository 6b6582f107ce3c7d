#pragma once
// The errors of a photograph that yields no image, as the decoders hand them up to the run.
#include "Models/Error.h"

namespace talonby::DecodeError {

// "The file couldn’t be opened." (file domain, fileReadUnknown): the file yields no image
// (unreadable, not an image, truncated or corrupt).
inline Error unreadable() {
    return Error::of(Error::Domain::file, Error::fileReadUnknown, "The file couldn’t be opened.");
}

// "The image is too large to read with the memory this computer has." (file domain,
// fileReadTooLarge): decoding it would take more memory than the decodes of this process may
// take (DecodeBudget).
inline Error tooLarge() {
    return Error::of(Error::Domain::file, Error::fileReadTooLarge,
                     "The image is too large to read with the memory this computer has.");
}

}  // namespace talonby::DecodeError
