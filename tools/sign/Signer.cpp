#include "sign/Signer.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/FileKit.h"
#include "selfupdate/Signature.h"

namespace corvane {

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

SigningKey SigningKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        throw SignerError("cannot generate a key");
    }
    return SigningKey(key);
}

SigningKey SigningKey::load(const std::filesystem::path& keyFile) {
    StdioFile file(std::fopen(keyFile.c_str(), "rbe"));
    if (!file) {
        throw SignerError("cannot read the key " + keyFile.string() + ": " + std::strerror(errno));
    }
    EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
    if (key == nullptr || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(key);
        throw SignerError(keyFile.string() +
                          " is not an Ed25519 private key in PEM form (corvane-sign keygen makes "
                          "one)");
    }
    return SigningKey(key);
}

void SigningKey::save(const std::filesystem::path& keyFile) const {
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) {
        throw SignerError(keyFile.string() + " exists, not overwritten");
    }
    if (fd < 0) {
        throw SignerError("cannot create " + keyFile.string() + ": " + std::strerror(errno));
    }
    StdioFile file(fdopen(fd, "wb"));
    if (!file) {
        ::close(fd);
        throw SignerError("cannot create " + keyFile.string());
    }
    if (PEM_write_PrivateKey(file.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        std::fflush(file.get()) != 0) {
        throw SignerError("cannot write " + keyFile.string());
    }
}

std::string SigningKey::publicKeyHex() const {
    std::array<std::uint8_t, 32> raw{};
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size) != 1 || size != raw.size()) {
        throw SignerError("cannot read the public key");
    }
    return toHex(raw.data(), raw.size());
}

std::string SigningKey::sign(std::string_view bytes, std::string_view version) const {
    if (version.size() > kMaxSignedVersionBytes) {
        throw SignerError("the version text is too long");
    }
    std::string signedBytes(bytes);
    signedBytes += version;
    signedBytes += static_cast<char>(version.size() & 0xFF);
    signedBytes += static_cast<char>(version.size() >> 8);
    signedBytes += signature(signedBytes);
    signedBytes.append(kSignatureMagic);
    return signedBytes;
}

std::string SigningKey::signature(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    std::array<unsigned char, kSignatureBytes> signature{};
    std::size_t size = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
        size != signature.size()) {
        throw SignerError("cannot sign");
    }
    return std::string(reinterpret_cast<const char*>(signature.data()), signature.size());
}

void signFile(const SigningKey& key, const std::filesystem::path& file, std::string_view version) {
    std::string bytes;
    try {
        const UniqueFd in = openFile(file, O_RDONLY);
        bytes = readAll(in.get(), file);
    } catch (const FileError& error) {
        throw SignerError("cannot read " + file.string() + ": " + std::strerror(error.error()));
    }
    // Signing again replaces the trailer: a second one would be signed as part of the program.
    bytes.resize(bytes.size() - signedTrailerBytes(bytes));
    try {
        AtomicFile out(file, AtomicFileOptions{.keepTargetMode = true});
        out.write(key.sign(bytes, version));
        out.commit();
    } catch (const FileError& error) {
        throw SignerError(error.what());
    }
}

}  // namespace corvane
