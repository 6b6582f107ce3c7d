#pragma once
// A library's count of threads for one image, which is one count for the whole process (the still
// decoder's, the classifier runtime's), handed out in shares while several threads use the library
// at once. Each image gets its share of the processors, so the threads the library starts for one
// image do not compete with those of the others (a library's pool of a full processor count per
// image multiplies the threads, and the memory each keeps, for nothing the processors could do
// faster).
namespace talonby {

// How one library's count is read and set. `get` gives 0 (and `set` does nothing) while the
// library cannot be used.
struct ThreadCount {
    int (*get)() = nullptr;
    void (*set)(int threads) = nullptr;
};

class ThreadShare {
public:
    // While alive, one image gets `processors / workers` threads (at least 1) of `count` when
    // `workers` threads use the library at once; `workers` below 1, or a library that cannot be
    // used, changes nothing. Ending it restores the count it found. Shares do not nest across
    // threads: hold one per run.
    ThreadShare(ThreadCount count, int workers, int processors);
    ~ThreadShare();
    ThreadShare(const ThreadShare&) = delete;
    ThreadShare& operator=(const ThreadShare&) = delete;

private:
    ThreadCount count_;
    int previous_ = -1;
    bool changed_ = false;
};

}  // namespace talonby
