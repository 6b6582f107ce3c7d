#include "Util/ThreadShare.h"

#include <algorithm>

namespace talonby {

ThreadShare::ThreadShare(ThreadCount count, int workers, int processors) : count_(count) {
    if (workers < 1) return;
    previous_ = count_.get();
    if (previous_ < 1) return;
    const int share = std::max(1, processors / workers);
    if (share == previous_) return;
    count_.set(share);
    changed_ = true;
}

ThreadShare::~ThreadShare() {
    if (changed_) count_.set(previous_);
}

}  // namespace talonby
