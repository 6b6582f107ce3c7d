#pragma once
// Work that its owner left running when it ended, because it may never return (a worker of a
// stopped run stuck in a read of a network share that stopped answering, a look at such a share):
// counted while it runs, so that it can be waited for within a bound.
//
// While any such work is at work, the process's exit ends the process at once, with the status it
// was given and its output flushed, and runs no destructor of a static object: the work may still
// be using them (the libraries' own, the process's pools, tables and budgets), and it is never
// joined. Once all of it has finished, exit runs as usual.
#include <chrono>

namespace talonby::LeftWork {

// One more piece of work is left at work; it calls `finished` when it is done.
void add();
void finished();

// Waits until no work left behind is at work, at most `timeout`; whether none is.
bool waitUntilNone(std::chrono::steady_clock::duration timeout);

}  // namespace talonby::LeftWork
