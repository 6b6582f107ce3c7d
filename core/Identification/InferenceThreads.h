#pragma once
// The number of threads the classifier runtime (OpenCV) gives one image, which is one count for
// the whole process. While several threads identify at once, each image gets its share of the
// processors, so the threads do not compete with the runtime's own pool (whose idle threads
// otherwise spin waiting for work).
namespace talonby {

class InferenceThreads {
public:
    // While alive, one image gets `processors / workers` threads (at least 1) when `workers`
    // threads identify at once; `workers` below 1 changes nothing. Ending it restores the count
    // it found. Scopes do not nest across threads: hold one per run.
    InferenceThreads(int workers, int processors);
    ~InferenceThreads();
    InferenceThreads(const InferenceThreads&) = delete;
    InferenceThreads& operator=(const InferenceThreads&) = delete;

    // The runtime's thread count now.
    static int current();

private:
    int previous_ = -1;
    bool changed_ = false;
};

}  // namespace talonby
