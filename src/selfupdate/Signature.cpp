/*
 * Recognises the signed trailer by working backwards from the end of the bytes, then checks the
 * signature over what precedes it and returns the version text. The other checks all go through
 * publisherSignedVersion, so the file and yes-or-no forms follow the same rules.
 */
#include "selfupdate/Signature.h"

#include <fstream>
#include <iterator>

namespace corvane {

std::size_t signedTrailerBytes(std::string_view signedBytes) {
    if (signedBytes.size() < kTrailerBytes || !signedBytes.ends_with(kSignatureMagic)) {
        return 0;
    }
    const std::size_t lengthAt = signedBytes.size() - kTrailerBytes;
    // The casts stop a byte of 0x80 or more from being sign-extended into the length.
    const std::size_t versionBytes = static_cast<unsigned char>(signedBytes[lengthAt]) |
                                     static_cast<unsigned char>(signedBytes[lengthAt + 1]) << 8;
    // With 1000 bytes and the version "1.2.3", the length sits at 918 and reads 5, so the result
    // is 87. A length larger than the bytes before it counts as no trailer.
    return versionBytes > lengthAt ? 0 : kTrailerBytes + versionBytes;
}

std::optional<std::string> publisherSignedVersion(std::string_view signedBytes,
                                                  std::string_view publisherKeyHex) {
    const std::optional<PublicKey> key = parsePublicKey(publisherKeyHex);
    const std::size_t trailerBytes = signedTrailerBytes(signedBytes);
    if (!key || trailerBytes == 0) {
        return std::nullopt;
    }
    // In that example the signature starts at 920, so the signed part takes in the length at 918
    // and 919.
    const std::size_t signatureAt = signedBytes.size() - kSignatureMagic.size() - kSignatureBytes;
    if (!verifyEd25519(*key, signedBytes.substr(0, signatureAt),
                       signedBytes.substr(signatureAt, kSignatureBytes))) {
        return std::nullopt;
    }
    const std::size_t versionAt = signedBytes.size() - trailerBytes;
    // An empty version text still returns a value, distinct from a failed check.
    return std::string(signedBytes.substr(versionAt, trailerBytes - kTrailerBytes));
}

bool hasPublisherSignature(std::string_view signedBytes, std::string_view publisherKeyHex) {
    return publisherSignedVersion(signedBytes, publisherKeyHex).has_value();
}

std::optional<std::string> filePublisherSignedVersion(const std::filesystem::path& file,
                                                      std::string_view publisherKeyHex) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return std::nullopt;
    }
    return publisherSignedVersion(bytes, publisherKeyHex);
}

bool fileHasPublisherSignature(const std::filesystem::path& file,
                               std::string_view publisherKeyHex) {
    return filePublisherSignedVersion(file, publisherKeyHex).has_value();
}

}  // namespace corvane
