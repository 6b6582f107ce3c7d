#include "Models/Error.h"

#include <cerrno>
#include <gtest/gtest.h>

using talonby::Error;

namespace {

// `error` wrapped in `depth` further errors, each caused by the one before.
Error wrapped(Error error, int depth) {
    for (int i = 0; i < depth; ++i) error = Error::app(1, "Could not copy.").causedBy(error);
    return error;
}

}  // namespace

TEST(Error, IsOutOfSpaceLooksThroughEightErrorsOfTheChain) {
    const Error enospc = Error::posix(ENOSPC, "No space left on device");
    EXPECT_TRUE(talonby::isOutOfSpace(enospc));
    EXPECT_TRUE(talonby::isOutOfSpace(Error::posix(EDQUOT, "Disk quota exceeded")));
    EXPECT_TRUE(talonby::isOutOfSpace(
        Error{Error::Domain::file, Error::fileWriteOutOfSpace, "The volume is full.", nullptr}));
    EXPECT_FALSE(talonby::isOutOfSpace(Error::posix(EACCES, "Permission denied")));
    // ENOSPC as an app code is not a system error.
    EXPECT_FALSE(talonby::isOutOfSpace(Error::app(ENOSPC, "something else")));
    EXPECT_FALSE(talonby::isOutOfSpace(
        Error{Error::Domain::file, Error::fileReadUnknown, "The file couldn't be read.", nullptr}));

    EXPECT_TRUE(talonby::isOutOfSpace(wrapped(enospc, 1)));
    EXPECT_TRUE(talonby::isOutOfSpace(wrapped(enospc, 7)));   // the eighth error of the chain
    EXPECT_FALSE(talonby::isOutOfSpace(wrapped(enospc, 8)));  // the ninth
}

TEST(Error, ReadOnlyAndPermissionDeniedAreSystemErrorsOfTheFirstEightOfTheChain) {
    struct Case { Error error; bool readOnly; bool denied; } cases[] = {
        {Error::posix(EROFS, "Read-only file system"), true, false},
        {Error::posix(EACCES, "Permission denied"), false, true},
        {Error::posix(EPERM, "Operation not permitted"), false, true},
        {Error::posix(ENOSPC, "No space left on device"), false, false},
        {Error::app(EROFS, "an app code"), false, false},
        {Error::app(EACCES, "an app code"), false, false},
        {Error::of(Error::Domain::file, EPERM, "a file code"), false, false},
    };
    for (const auto& c : cases) {
        for (int depth : {0, 7}) {
            EXPECT_EQ(talonby::isReadOnly(wrapped(c.error, depth)), c.readOnly) << c.error.message << " " << depth;
            EXPECT_EQ(talonby::isPermissionDenied(wrapped(c.error, depth)), c.denied) << c.error.message << " " << depth;
        }
        EXPECT_FALSE(talonby::isReadOnly(wrapped(c.error, 8))) << c.error.message;
        EXPECT_FALSE(talonby::isPermissionDenied(wrapped(c.error, 8))) << c.error.message;
    }
}
