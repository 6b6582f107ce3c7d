#include "Util/LeftWork.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace talonby::LeftWork {
namespace {

// Never destroyed: work finishes whenever it finishes, also while the process exits.
struct Count {
    std::mutex mutex;
    std::condition_variable finished;
    int working = 0;
};

Count& count() {
    static auto* const left = new Count;
    return *left;
}

// Run by exit before the destructors of the static objects made before the work was left (exit
// runs its handlers and those destructors in the reverse order of their making).
void endAtOnceWhileAtWork(int status, void*) {
    Count& left = count();
    {
        std::lock_guard lock(left.mutex);
        if (left.working == 0) return;
    }
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace

void add() {
    Count& left = count();
    {
        std::lock_guard lock(left.mutex);
        ++left.working;
    }
    // Each time, so that exit ends the process before it destroys anything made up to now.
    (void)::on_exit(endAtOnceWhileAtWork, nullptr);
}

void finished() {
    Count& left = count();
    {
        std::lock_guard lock(left.mutex);
        --left.working;
    }
    left.finished.notify_all();
}

bool waitUntilNone(std::chrono::steady_clock::duration timeout) {
    Count& left = count();
    std::unique_lock lock(left.mutex);
    return left.finished.wait_for(lock, timeout, [&] { return left.working == 0; });
}

}  // namespace talonby::LeftWork
