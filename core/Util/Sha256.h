#pragma once
// SHA-256, fed in pieces, written as lower-case hexadecimal.
#include <memory>
#include <string>
#include <string_view>

namespace talonby {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The 64 lower-case hexadecimal digits of the digest of everything fed so far.
    std::string hexDigest();

    static std::string hex(std::string_view bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace talonby
