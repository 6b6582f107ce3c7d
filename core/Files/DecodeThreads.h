#pragma once
// The number of threads the still decoder (libvips) gives one image, which is one count for the
// whole process. While several threads decode at once, each image gets its share of the
// processors: every thread an image's pipeline starts keeps an allocator arena of its own, so
// pipelines of a full processor count each, side by side, multiply the threads and the memory
// held for nothing the processors could do faster.
namespace talonby {

class DecodeThreads {
public:
    // While alive, one image gets `processors / workers` threads (at least 1) when `workers`
    // threads decode at once; `workers` below 1 changes nothing. Ending it restores the count it
    // found. Scopes do not nest across threads: hold one per run.
    DecodeThreads(int workers, int processors);
    ~DecodeThreads();
    DecodeThreads(const DecodeThreads&) = delete;
    DecodeThreads& operator=(const DecodeThreads&) = delete;

    // The decoder's thread count for one image now.
    static int current();

private:
    int previous_ = -1;
    bool changed_ = false;
};

}  // namespace talonby
