#include "Util/ThreadShare.h"

#include <algorithm>
#include <map>
#include <mutex>

namespace talonby {
namespace {

// The shares of one library's count held now, and the count the first of them found.
struct InForce {
    int holders = 0;
    int found = 0;
    bool changed = false;
};

// Never destroyed: work left behind by a stopped run may end its share while the process exits.
std::mutex& inForceMutex() {
    static auto* const mutex = new std::mutex;
    return *mutex;
}

std::map<void (*)(int), InForce>& inForce() {
    static auto* const counts = new std::map<void (*)(int), InForce>;
    return *counts;
}

}  // namespace

ThreadShare::ThreadShare(ThreadCount count, int workers, int processors) : count_(count) {
    if (workers < 1) return;
    std::lock_guard lock(inForceMutex());
    InForce& held = inForce()[count_.set];
    if (held.holders == 0) {
        const int found = count_.get();
        if (found < 1) return;
        const int share = std::max(1, processors / workers);
        held.found = found;
        held.changed = share != found;
        if (held.changed) count_.set(share);
    }
    ++held.holders;
    holding_ = true;
}

ThreadShare::~ThreadShare() {
    if (!holding_) return;
    std::lock_guard lock(inForceMutex());
    InForce& held = inForce()[count_.set];
    if (--held.holders > 0 || !held.changed) return;
    count_.set(held.found);
    held.changed = false;
}

}  // namespace talonby
