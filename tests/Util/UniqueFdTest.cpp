/*
 * Checks that UniqueFd closes its descriptor exactly once, whether on ending, reset or close(). It
 * also checks that moving and release() hand the descriptor on without closing it, and that
 * close() reports errors as an errno value while destruction leaves errno untouched.
 */
#include "Util/UniqueFd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace talonby {
namespace {

// F_GETFD fails with -1 on a descriptor number that is not open, so this tells a closed descriptor
// from an open one.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

int openNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

TEST(UniqueFd, ClosesWhatItOwnsOnceAndOnlyThat) {
    int fd = -1;
    {
        UniqueFd owner(openNull());
        fd = owner.get();
        ASSERT_TRUE(owner.valid());
        EXPECT_TRUE(isOpen(fd));
    }
    EXPECT_FALSE(isOpen(fd)) << "closed when its owner ends";

    UniqueFd first(openNull());
    fd = first.get();
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), fd);
    UniqueFd third;
    third = std::move(second);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(isOpen(fd)) << "moving does not close";

    const int other = openNull();
    third.reset(other);
    EXPECT_FALSE(isOpen(fd)) << "reset closes the one it owned";
    EXPECT_EQ(third.get(), other);

    const int released = third.release();
    EXPECT_FALSE(third.valid());
    EXPECT_TRUE(isOpen(released)) << "released, not closed";
    ::close(released);
}

TEST(UniqueFd, CloseReportsTheErrnoAndEndingKeepsTheCallersErrno) {
    UniqueFd open(openNull());
    const int fd = open.get();
    EXPECT_EQ(open.close(), 0);
    EXPECT_FALSE(open.valid());
    EXPECT_FALSE(isOpen(fd));
    EXPECT_EQ(open.close(), 0) << "nothing left to close";

    // This owns a number already closed, so close() returns EBADF. The same number in failing
    // shows that destruction does not overwrite the errno set just before.
    UniqueFd stale(fd);  // already closed
    EXPECT_EQ(stale.close(), EBADF);

    {
        UniqueFd failing(fd);
        errno = ENOSPC;
    }
    EXPECT_EQ(errno, ENOSPC);
}

}  // namespace
}  // namespace talonby
