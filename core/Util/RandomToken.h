#pragma once
// A token no other is likely to share: lower-case hexadecimal digits drawn from the system's
// random source (a run's journal, a review row).
#include <cstddef>
#include <string>

namespace talonby {

// `digits` random hexadecimal digits (0-9, a-f).
std::string randomToken(std::size_t digits = 16);

}  // namespace talonby
