#include "Files/DecodeThreads.h"

#include <algorithm>

#include <vips/vips.h>

#include "Files/VipsStill.h"

namespace talonby {

DecodeThreads::DecodeThreads(int workers, int processors) {
    if (workers < 1 || !VipsStill::ready()) return;
    previous_ = vips_concurrency_get();
    const int share = std::max(1, processors / workers);
    if (share == previous_) return;
    vips_concurrency_set(share);
    changed_ = true;
}

DecodeThreads::~DecodeThreads() {
    if (changed_) vips_concurrency_set(previous_);
}

int DecodeThreads::current() { return VipsStill::ready() ? vips_concurrency_get() : 0; }

}  // namespace talonby
