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
    // used, changes nothing.
    //
    // The count is never changed while a share of it is held, since a library's count must not
    // change under an image it is working on: the first share held sets the count, the last one
    // to end restores the count it found, and a share asked for while another is held takes the
    // count in force. So work that may outlive its run (a worker left at work) keeps the run's
    // share alive until it is done, and a run that starts meanwhile changes nothing. `count` is
    // told apart by its `set` function.
    ThreadShare(ThreadCount count, int workers, int processors);
    ~ThreadShare();
    ThreadShare(const ThreadShare&) = delete;
    ThreadShare& operator=(const ThreadShare&) = delete;

private:
    ThreadCount count_;
    bool holding_ = false;
};

}  // namespace talonby
