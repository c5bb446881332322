/*
 * Creates, loads and saves Ed25519 keys, and signs launcher files by appending a trailer. A signed
 * file is the program, the version text, its length in two bytes, the raw signature over all of
 * that, and finally the magic. The in-memory and the file-based signing build this same layout, so
 * a change to one must be made in the other. Signing a file does not check the version it is
 * given; requireBuiltAs does, and has to be called first.
 */
#include "sign/Signer.h"

#include <fcntl.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/FileKit.h"
#include "platform/MappedFile.h"
#include "selfupdate/LauncherVersion.h"
#include "selfupdate/Signature.h"

namespace corvane {

namespace {

// Deleter for unique_ptr, so the context is freed on the throwing paths too.
struct MdCtxFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// The version text and its length: the signed bytes end with them.
std::string versionPart(std::string_view version) {
    // The length is stored in just two bytes below, so it has to be bounded before they are
    // written.
    if (version.size() > kMaxSignedVersionBytes) {
        throw SignerError("the version text is too long");
    }
    std::string part(version);
    // Low byte first: a version of 5 bytes ends in 05 00, one of 300 bytes would give 2C 01.
    part += static_cast<char>(version.size() & 0xFF);
    part += static_cast<char>(version.size() >> 8);
    return part;
}

// Asks the open descriptor rather than the path, so the size belongs to the file that was opened
// even if the name has since been given to another.
std::size_t sizeOf(int fd, const std::filesystem::path& file) {
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        throw FileError(file, "fstat", errno);
    }
    return static_cast<std::size_t>(status.st_size);
}

}  // namespace

SigningKey SigningKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    if (key == nullptr) {
        throw SignerError("cannot generate a key");
    }
    return SigningKey(key);
}

SigningKey SigningKey::load(const std::filesystem::path& keyFile) {
    // The "e" in the mode is the glibc flag for close-on-exec, which keeps the key file from being
    // inherited by a started program.
    StdioFile file(std::fopen(keyFile.c_str(), "rbe"));
    if (!file) {
        throw SignerError("cannot read the key " + keyFile.string() + ": " + std::strerror(errno));
    }
    EVP_PKEY* key = PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr);
    if (key == nullptr || EVP_PKEY_get_id(key) != EVP_PKEY_ED25519) {
        // No SigningKey owns the pointer yet, so it is freed by hand; EVP_PKEY_free accepts the
        // null of a failed read.
        EVP_PKEY_free(key);
        throw SignerError(keyFile.string() +
                          " is not an Ed25519 private key in PEM form (corvane-sign keygen makes "
                          "one)");
    }
    return SigningKey(key);
}

void SigningKey::save(const std::filesystem::path& keyFile) const {
    // O_EXCL makes the check for an existing file and its creation one step, and the mode applies
    // from creation, so the key is never on disk with wider permissions.
    UniqueFd fd(::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd.valid() && errno == EEXIST) {
        throw SignerError(keyFile.string() + " exists, not overwritten");
    }
    if (!fd.valid()) {
        throw SignerError("cannot create " + keyFile.string() + ": " + std::strerror(errno));
    }
    StdioFile file(fdopen(fd.get(), "wb"));
    if (!file) {
        throw SignerError("cannot create " + keyFile.string());
    }
    // Ownership moves only after fdopen has succeeded: released earlier, a failure would leak the
    // descriptor; kept, it would be closed twice.
    fd.release();  // the stream closes it now
    // The null cipher writes plain PEM, so load needs no passphrase. fflush forces buffered data
    // out here, where a full disk can still be reported.
    if (PEM_write_PrivateKey(file.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        std::fflush(file.get()) != 0) {
        throw SignerError("cannot write " + keyFile.string());
    }
}

std::string SigningKey::publicKeyHex() const {
    std::array<std::uint8_t, 32> raw{};
    std::size_t size = raw.size();
    // size goes in as the buffer's capacity and comes back as the key's length, which must be the
    // full 32 bytes to give 64 hex digits.
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw.data(), &size) != 1 || size != raw.size()) {
        throw SignerError("cannot read the public key");
    }
    return toHex(raw.data(), raw.size());
}

std::string SigningKey::sign(std::string_view bytes, std::string_view version) const {
    std::string signedBytes(bytes);
    signedBytes += versionPart(version);
    // The signature is computed over the bytes and version part before it is appended; the magic
    // added next is not covered by it.
    signedBytes += signature(signedBytes);
    signedBytes.append(kSignatureMagic);
    return signedBytes;
}

std::string SigningKey::signature(std::string_view bytes) const {
    std::unique_ptr<EVP_MD_CTX, MdCtxFree> context(EVP_MD_CTX_new());
    std::array<unsigned char, kSignatureBytes> signature{};
    std::size_t size = signature.size();
    // The digest is null because Ed25519 does its own hashing. OpenSSL signs with it in one call
    // over the whole message, which is why signFile needs the new file as one mapping.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != 1 ||
        size != signature.size()) {
        throw SignerError("cannot sign");
    }
    return std::string(reinterpret_cast<const char*>(signature.data()), signature.size());
}

// The program is copied from a mapping of the file and the signature is made over a mapping of
// the new one: a launcher of any size is never read into memory.
void requireBuiltAs(const std::filesystem::path& file, std::string_view version) {
    std::error_code missing;
    // Checked first so that a missing file is reported as unreadable and not as carrying no
    // version.
    if (!std::filesystem::is_regular_file(file, missing)) {
        throw SignerError("cannot read " + file.string());
    }
    const std::optional<std::string> built = fileLauncherBuiltVersion(file);
    if (!built) {
        throw SignerError(file.string() +
                          " carries no launcher version: it is not a launcher of this build");
    }
    if (*built != version) {
        throw SignerError(file.string() + " is built as version \"" + *built + "\", not \"" +
                          std::string(version) +
                          "\": signed as another version, it would update itself at every start");
    }
}

void signFile(const SigningKey& key, const std::filesystem::path& file, std::string_view version) {
    // Built before a file is opened, so a version that is too long fails without touching the
    // launcher.
    const std::string trailerStart = versionPart(version);
    UniqueFd in;
    try {
        in = openFile(file, O_RDONLY);
    } catch (const FileError& error) {
        throw SignerError("cannot read " + file.string() + ": " + std::strerror(error.error()));
    }
    try {
        const MappedFile original(in.get(), sizeOf(in.get(), file), file);
        // Signing again replaces the trailer: a second one would be signed as part of the program.
        const std::string_view program = original.bytes().substr(
            0, original.bytes().size() - signedTrailerBytes(original.bytes()));
        AtomicFile out(file, AtomicFileOptions{.keepTargetMode = true});
        out.write(program);
        out.write(trailerStart);
        const UniqueFd written = openFile(out.temporaryPath(), O_RDONLY);
        // Maps exactly what has been written so far, program plus version part. Moving this below
        // the next writes would not change the signed range, but the signature has to exist before
        // it can be written.
        const MappedFile signedBytes(written.get(), program.size() + trailerStart.size(),
                                     out.temporaryPath());
        out.write(key.signature(signedBytes.bytes()));
        out.write(kSignatureMagic);
        // Reached only when each write and the signing succeeded; an exception before it skips the
        // replacement of the launcher.
        out.commit();
    } catch (const FileError& error) {
        throw SignerError(error.what());
    }
}

}  // namespace corvane
