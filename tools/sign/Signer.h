#pragma once

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace corvane {

// A key file could not be made or read, or signing failed.
class SignerError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A publisher's Ed25519 private key.
class SigningKey {
  public:
    static SigningKey generate();
    // A PEM private key file, as `keygen` or `openssl genpkey -algorithm ed25519` writes it.
    static SigningKey load(const std::filesystem::path& keyFile);

    // Writes the key as PEM to a new file readable by its owner only; an existing file is
    // never overwritten.
    void save(const std::filesystem::path& keyFile) const;
    // The public key as 64 hex digits, the form the launcher's build takes.
    std::string publicKeyHex() const;
    // A launcher's `bytes` followed by its version text and the signature trailer over both.
    std::string sign(std::string_view bytes, std::string_view version) const;
    // The raw Ed25519 signature of `bytes`.
    std::string signature(std::string_view bytes) const;

  private:
    struct PkeyFree {
        void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
    };
    explicit SigningKey(EVP_PKEY* key) : key_(key) {}

    std::unique_ptr<EVP_PKEY, PkeyFree> key_;
};

// Throws SignerError unless the launcher file was built as `version` (the note its build wrote):
// a launcher signed as another version than its own finds itself out of date at every start
// and updates again and again.
void requireBuiltAs(const std::filesystem::path& file, std::string_view version);

// Signs the launcher file as `version`: its bytes (without a trailer it already has) followed by
// the version text and a new trailer,
// written whole beside it and renamed over it, keeping its permission bits.
void signFile(const SigningKey& key, const std::filesystem::path& file, std::string_view version);

}  // namespace corvane
