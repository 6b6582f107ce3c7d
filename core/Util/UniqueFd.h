#pragma once
// An open file descriptor with one owner, closed when the owner ends: the descriptors a function
// opens are closed on every path out of it, and a descriptor kept by an object moves with it.
namespace talonby {

class UniqueFd {
public:
    UniqueFd() = default;
    // Takes `fd` (a negative value owns nothing).
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it; owns nothing afterwards.
    [[nodiscard]] int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor owned (a failure to close is not reported, and errno is kept) and
    // takes `fd`.
    void reset(int fd = -1);
    // Closes the descriptor owned now and owns nothing; 0, or close's errno (0 when nothing was
    // owned). The descriptor is gone either way.
    int close();

private:
    int fd_ = -1;
};

}  // namespace talonby
