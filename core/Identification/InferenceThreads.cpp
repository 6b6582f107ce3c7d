#include "Identification/InferenceThreads.h"

#include <algorithm>
#include <opencv2/core.hpp>

namespace talonby {

InferenceThreads::InferenceThreads(int workers, int processors) {
    if (workers < 1) return;
    previous_ = cv::getNumThreads();
    const int share = std::max(1, processors / workers);
    if (share == previous_) return;
    cv::setNumThreads(share);
    changed_ = true;
}

InferenceThreads::~InferenceThreads() {
    if (changed_) cv::setNumThreads(previous_);
}

int InferenceThreads::current() { return cv::getNumThreads(); }

}  // namespace talonby
