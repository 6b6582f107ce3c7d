#pragma once
// ISO base media boxes (HEIF, AVIF, CR3) built as bytes: a box of a type and payload, and a
// full box, whose payload opens with its version and flags (none set).
#include <cstdint>
#include <string>

#include "support/ByteFields.h"

namespace talonby::test {

inline std::string box(const std::string& type, const std::string& payload) {
    return bigEndian(payload.size() + 8, 4) + type + payload;
}

inline std::string fullBox(const std::string& type, int version, const std::string& payload) {
    return box(type, bigEndian(static_cast<std::uint64_t>(version), 1) + std::string(3, '\0') + payload);
}

}  // namespace talonby::test
