#include "Util/WriteAll.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/TempDir.h"

namespace talonby {
namespace {

std::string contents(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A signal handler installed without SA_RESTART, so a blocked write returns early; restored at
// the end.
class InterruptingSignal {
public:
    InterruptingSignal() {
        struct sigaction action {};
        action.sa_handler = [](int) {};
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGUSR1, &action, &saved_);
    }
    ~InterruptingSignal() { ::sigaction(SIGUSR1, &saved_, nullptr); }

private:
    struct sigaction saved_ {};
};

// A write into a pipe that signals keep interrupting returns short counts and EINTR; every byte
// still arrives once, in order.
TEST(WriteAll, InterruptedWritesArriveWhole) {
    InterruptingSignal signal;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string bytes(4 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);

    std::atomic<bool> done{false};
    bool written = false;
    std::thread writer([&] {
        written = writeAll(fds[1], bytes);
        ::close(fds[1]);
        done = true;
    });
    std::string received;
    std::thread reader([&] {
        char chunk[4096];
        for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) != 0;) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break;
            received.append(chunk, static_cast<std::size_t>(n));
        }
    });
    const pthread_t target = writer.native_handle();
    while (!done) {
        ::pthread_kill(target, SIGUSR1);
        std::this_thread::yield();
    }
    writer.join();
    reader.join();
    ::close(fds[0]);
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), bytes.size());
    EXPECT_TRUE(received == bytes);
}

// The positional write lands at its offset and leaves the file position; the other at the
// position. A file that takes nothing more, or a descriptor not open for writing, fails with
// the system's errno.
TEST(WriteAll, PlacesBytesAndReportsErrno) {
    test::TempDir dir;
    const auto file = dir.write("f", "0123456789");
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(writeAllAt(fd, "abc", 4));
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
    EXPECT_TRUE(writeAll(fd, "XY"));
    EXPECT_TRUE(writeAllAt(fd, "end", 12));
    EXPECT_TRUE(writeAll(fd, ""));
    ::close(fd);
    EXPECT_EQ(contents(file), std::string("XY23abc789\0\0end", 15));

    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (full >= 0) {
        errno = 0;
        EXPECT_FALSE(writeAll(full, "x"));
        EXPECT_EQ(errno, ENOSPC);
        ::close(full);
    }
    const int readOnly = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(readOnly, 0);
    for (bool positional : {false, true}) {
        errno = 0;
        EXPECT_FALSE(positional ? writeAllAt(readOnly, "x", 0) : writeAll(readOnly, "x"));
        EXPECT_EQ(errno, EBADF);
    }
    ::close(readOnly);
}

}  // namespace
}  // namespace talonby
