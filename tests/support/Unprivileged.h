#pragma once
// Runs a piece of a test as an ordinary user (uid and gid 65534, "nobody"), for behaviour that
// root does not see (unreadable files and folders, read-only folders, folders that refuse writes,
// the links an ordinary user may make): in a child process (runUnprivileged, unprivilegedReport),
// or in the test's own process for a while (ScopedUnprivileged), for code that uses threads of
// libraries that a forked child cannot use. A body run in a child must not use gtest assertions;
// it tells the test what went wrong through its exit status or its report.
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

namespace talonby::test {

constexpr uid_t unprivilegedUser = 65534;

// The exit status of `body` run as the ordinary user (or as the current user when that is not
// root), or -1 when the child could not be started or did not exit normally.
inline int runUnprivileged(const std::function<int()>& body) {
    pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(unprivilegedUser) != 0 ||
                                 ::setuid(unprivilegedUser) != 0))
            ::_exit(120);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// What `body`, run as the ordinary user, reports: the text it gives (empty when all went as it
// expected), or a sentence saying that the child did not run to its end. A report is a few lines.
inline std::string unprivilegedReport(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return "no pipe to the child";
    const int status = runUnprivileged([&] {
        ::close(fds[0]);
        const std::string report = body();
        std::size_t written = 0;
        while (written < report.size()) {
            const ssize_t n = ::write(fds[1], report.data() + written, report.size() - written);
            if (n <= 0) return 3;
            written += static_cast<std::size_t>(n);
        }
        return 0;
    });
    ::close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    if (status != 0) return "the child running as the ordinary user ended with status " + std::to_string(status);
    return report;
}

// Makes `folder` the ordinary user's, so that a body run by runUnprivileged may write in it (a
// folder of the current user already is, when that user is not root).
inline bool giveToUnprivilegedUser(const std::filesystem::path& folder) {
    return ::geteuid() != 0 || ::chown(folder.c_str(), unprivilegedUser, unprivilegedUser) == 0;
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
