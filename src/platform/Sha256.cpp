/*
 * Wraps an OpenSSL digest context that the constructor prepares, update feeds and finishHex closes
 * and turns into hex, with a failing call reported as std::runtime_error.
 */
#include "platform/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

#include "platform/Ed25519.h"

namespace corvane {

struct Sha256::Context {
    struct Free {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, Free> md{EVP_MD_CTX_new()};
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // The null test comes first so that a failed allocation is not passed on to OpenSSL. Throwing
    // here still frees the context through its owner.
    if (!context_->md || EVP_DigestInit_ex(context_->md.get(), EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    if (EVP_DigestUpdate(context_->md.get(), bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(context_->md.get(), digest, &size) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
    return toHex(digest, size);
}

}  // namespace corvane
