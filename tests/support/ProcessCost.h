#pragma once
// A program run in a process of its own, and what it cost as the kernel counted it for that
// process (wait4): its peak resident memory and the processor time it took. Both are bounds of
// what the program did, not timings of the machine: a busy machine makes a run slower, not
// costlier. The kernel's peak for a process also counts the resident memory of the process that
// started it, as it was then: a program started by a large one reports its own peak itself.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace talonby::test {

struct ProcessCost {
    bool exited = false;  // it ended by itself, with status 0
    int status = -1;      // its exit status, -1 when a signal ended it
    std::string output;   // what it wrote to standard output
    double peakMiB = 0;
    double cpuSeconds = 0;  // user and system
};

// Runs `argv` (its first element a program's path), its standard error thrown away.
inline ProcessCost runMeasured(const std::vector<std::string>& argv) {
    ProcessCost cost;
    int out[2];
    if (argv.empty() || ::pipe(out) != 0) return cost;
    std::vector<std::string> copies = argv;
    std::vector<char*> args;
    for (std::string& a : copies) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            cost.output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(out[0]);
    if (rc != 0) return cost;
    int status = 0;
    rusage usage{};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {}
    cost.exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    cost.peakMiB = usage.ru_maxrss / 1024.0;  // ru_maxrss is in kilobytes
    cost.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return cost;
}

}  // namespace talonby::test
