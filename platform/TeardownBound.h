#pragma once
// The end of the program once its own work is done and written.
#include <chrono>

namespace talonby::app {

// Gives what is left of the program's end (the application object's teardown of the display
// connection, static destructors) at most `bound`, then ends the process with `status` at once.
// Qt 6.4's Wayland client can wait there forever for its event thread, every window already
// gone, leaving a process that never ends. Call it once everything the program keeps has been
// written: what runs after it may be cut short.
void boundTeardown(int status, std::chrono::milliseconds bound = std::chrono::seconds(5));

}  // namespace talonby::app
