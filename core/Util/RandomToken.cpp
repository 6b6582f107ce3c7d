/*
 * Draws each digit uniformly from std::random_device and picks it from the sixteen hexadecimal
 * characters; zero digits give an empty token.
 */
#include "Util/RandomToken.h"

#include <random>

namespace talonby {

std::string randomToken(std::size_t digits) {
    std::random_device random;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string token;
    for (std::size_t k = 0; k < digits; ++k) token += "0123456789abcdef"[digit(random)];
    return token;
}

}  // namespace talonby
