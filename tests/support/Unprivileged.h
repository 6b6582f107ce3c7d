#pragma once
// Runs a piece of a test as an ordinary user (uid and gid 65534, "nobody"), for behaviour that
// root does not see (unreadable folders, the links an ordinary user may make, folders that
// refuse writes): in a child process (runUnprivileged), or in the test's own process for a while
// (ScopedUnprivileged), for code that uses threads of libraries that a forked child cannot use.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace talonby::test {

constexpr uid_t unprivilegedUser = 65534;

// The body's return value is the child's exit status; it must not use gtest assertions. The
// exit status of `body` run as the ordinary user (or as the current user when that is not
// root), or -1 when the child could not be started or did not exit normally.
inline int runUnprivileged(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(unprivilegedUser) != 0 || ::setuid(unprivilegedUser) != 0)) ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// While it lives, every thread of the process meets the file system as the ordinary user: its
// effective user, group and groups are the ordinary user's, while its real and saved user stay
// root's, which gives them back at the end. Does nothing when the process is not root.
class ScopedUnprivileged {
public:
    ScopedUnprivileged() {
        if (::geteuid() != 0) return;
        const gid_t group = unprivilegedUser;
        active_ = ::setgroups(1, &group) == 0 && ::setegid(unprivilegedUser) == 0 && ::seteuid(unprivilegedUser) == 0;
    }
    ~ScopedUnprivileged() {
        if (::getuid() != 0 || ::geteuid() == 0) return;
        const gid_t root = 0;
        if (::seteuid(0) != 0 || ::setegid(0) != 0 || ::setgroups(1, &root) != 0) ::_exit(121);
    }
    ScopedUnprivileged(const ScopedUnprivileged&) = delete;
    ScopedUnprivileged& operator=(const ScopedUnprivileged&) = delete;

    // Whether the process acts as the ordinary user (also when it was not root to begin with).
    bool active() const { return active_ || ::geteuid() != 0; }

private:
    bool active_ = false;
};

}  // namespace talonby::test
