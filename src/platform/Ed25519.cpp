/*
 * Wraps OpenSSL's Ed25519 verification and SHA-256, and converts between raw bytes and hexadecimal
 * text. A key arrives as hex, is decoded and measured into a fixed array, and is then used for
 * verification; digests leave as hex. Bad hex gives an empty optional and a failed verification
 * gives false, while a failing SHA-256 throws.
 */
#include "platform/Ed25519.h"

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace corvane {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = hexDigit(hex[i]);
        const int low = hexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // The first digit is the upper half of the byte: "a7" gives 10 * 16 + 7 = 167.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::optional<PublicKey> parsePublicKey(std::string_view hex) {
    const std::optional<std::string> bytes = fromHex(hex);
    PublicKey key{};
    // The length is compared after decoding: 64 digits make the 32 bytes of a key.
    if (!bytes || bytes->size() != key.size()) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        key[i] = static_cast<std::uint8_t>((*bytes)[i]);
    }
    return key;
}

std::string toHex(const std::uint8_t* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        hex += digits[bytes[i] >> 4];
        hex += digits[bytes[i] & 0x0F];
    }
    return hex;
}

bool verifyEd25519(const PublicKey& publicKey, std::string_view message,
                   std::string_view signature) {
    std::unique_ptr<EVP_PKEY, PkeyFree> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    // The digest argument stays null because Ed25519 does its own hashing; OpenSSL refuses a
    // digest named here. For the same reason the message goes in whole, in one call.
    if (!key || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
        return false;
    }
    // Only 1 means a valid signature. A mismatch gives 0 and other errors may be negative, which
    // would turn into true without the comparison.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

std::string sha256Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The buffer fits OpenSSL's largest digest; `size` receives the length used, 32 bytes for
    // SHA-256, and so 64 digits.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    return toHex(digest, size);
}

}  // namespace corvane
