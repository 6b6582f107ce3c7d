/*
 * Gives each image's decode pipeline its share of the processors for the lifetime of the object,
 * remembering the count it replaced so the destructor can restore it.
 */
#include "Files/DecodeThreads.h"

#include <algorithm>

#include "Files/MediaModule.h"

namespace talonby {

DecodeThreads::DecodeThreads(int workers, int processors) {
    if (workers < 1) return;
    const MediaFunctions* media = mediaFunctions();
    if (!media || !media->stillDecoderReady()) return;
    previous_ = media->stillDecoderThreads();
    // With 16 processors and 4 workers, each image gets 4 threads; with 2 processors and 3
    // workers, the division gives 0, raised to 1.
    const int share = std::max(1, processors / workers);
    // When the share is already the count, `changed_` stays false and the destructor leaves the
    // count alone.
    if (share == previous_) return;
    media->setStillDecoderThreads(share);
    changed_ = true;
}

DecodeThreads::~DecodeThreads() {
    if (changed_) mediaFunctions()->setStillDecoderThreads(previous_);
}

int DecodeThreads::current() {
    const MediaFunctions* media = mediaFunctions();
    return media && media->stillDecoderReady() ? media->stillDecoderThreads() : 0;
}

}  // namespace talonby
