/*
 * Starts a detached timer thread that ends the process with _Exit after the bound, skipping
 * destructors and atexit handlers.
 */
#include "platform/TeardownBound.h"

#include <cstdlib>
#include <thread>

namespace talonby::app {

void boundTeardown(int status, std::chrono::milliseconds bound) {
    std::thread([status, bound] {
        std::this_thread::sleep_for(bound);
        std::_Exit(status);
    }).detach();
}

}  // namespace talonby::app
