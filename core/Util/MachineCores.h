#pragma once
// How many processors this process may keep busy: the processors it is allowed to run on (its
// affinity mask, so `taskset -c 0,1` means two), fewer when its control group's CPU quota
// allows less. Pools of worker threads are sized from it.
namespace talonby::MachineCores {

// At least 1.
int usable();

}  // namespace talonby::MachineCores
