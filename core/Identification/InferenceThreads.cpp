#include "Identification/InferenceThreads.h"

#include <algorithm>

#include "Files/MediaModule.h"

namespace talonby {

InferenceThreads::InferenceThreads(int workers, int processors) {
    if (workers < 1) return;
    const MediaFunctions* media = mediaFunctions();
    if (!media) return;
    previous_ = media->classifierThreads();
    const int share = std::max(1, processors / workers);
    if (share == previous_) return;
    media->setClassifierThreads(share);
    changed_ = true;
}

InferenceThreads::~InferenceThreads() {
    if (changed_) mediaFunctions()->setClassifierThreads(previous_);
}

int InferenceThreads::current() {
    const MediaFunctions* media = mediaFunctions();
    return media ? media->classifierThreads() : 0;
}

}  // namespace talonby
