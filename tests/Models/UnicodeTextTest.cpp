#include "Models/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>

namespace talonby {
namespace {

TEST(UnicodeText, WellFormedUTF8IsToldFromBytesThatAreNot) {
    struct Case {
        std::string bytes;
        bool wellFormed;
    };
    const Case cases[] = {
        {"", true},
        {"IMG_0001.JPG", true},
        {"Gr\xC3\xBCnfink.jpg", true},             // U+00FC
        {"\xF0\x9F\x90\xA6.jpg", true},             // U+1F426, four bytes
        {"Gr\xFCnfink.jpg", false},                 // a Latin-1 byte
        {"\xC0\xAF", false},                        // an overlong "/"
        {"\xED\xA0\x80", false},                    // a surrogate
        {"\xF4\x90\x80\x80", false},                // past U+10FFFF
        {"a\xE2\x82", false},                       // cut short at the end
        {"\x80x", false},                           // a stray continuation byte
    };
    for (const Case& c : cases) EXPECT_EQ(isWellFormedUTF8(c.bytes), c.wellFormed) << c.bytes;
}

}  // namespace
}  // namespace talonby
