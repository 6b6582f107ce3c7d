#pragma once
// A few threads, shared by the whole process, that help one caller through the parts of a task
// it has split (the frames of a long clip). The caller works on its own parts as well and takes
// back every part no helper has started, so a task never waits for helpers that are busy with
// another one, and it finishes no later than the caller alone would. The threads are made once
// and kept, so the memory they hold does not grow with the number of tasks.
#include <cstddef>
#include <functional>

namespace talonby::HelperThreads {

// The number of helper threads: one fewer than the processors this process may keep busy, at
// most 3 (each part of a clip holds a decoder of its own), and 0 on one processor.
int count();

// Runs `part(i)` once for every i in 0 ..< parts, on the calling thread and on helpers that are
// free, and returns when all have returned. `part` must not throw; parts may run in any order
// and at the same time.
void run(std::size_t parts, const std::function<void(std::size_t)>& part);

}  // namespace talonby::HelperThreads
