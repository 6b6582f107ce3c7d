/*
 * Computes SHA-256 through OpenSSL's EVP interface: the constructor starts a digest on the context
 * State owns, update feeds it bytes in any number of pieces, and hexDigest finishes it, so one
 * object yields one digest.
 */
#include "Util/Sha256.h"

#include <cstdio>
#include <openssl/evp.h>

namespace talonby {

struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
    EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr);
}
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hexDigest() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, md, &len);
    std::string out;
    char two[3];
    for (unsigned int i = 0; i < len; ++i) {
        // Each byte becomes two lower-case digits, and the third char holds snprintf's terminator;
        // for example, byte 10 gives "0a".
        std::snprintf(two, sizeof two, "%02x", md[i]);
        out += two;
    }
    return out;
}

std::string Sha256::hex(std::string_view bytes) {
    Sha256 h;
    h.update(bytes);
    return h.hexDigest();
}

}  // namespace talonby
