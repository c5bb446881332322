#include "selfupdate/Signature.h"

#include <fstream>
#include <iterator>

namespace corvane {

bool hasPublisherSignature(std::string_view signedBytes, std::string_view publisherKeyHex) {
    const std::optional<PublicKey> key = parsePublicKey(publisherKeyHex);
    if (!key || signedBytes.size() < kTrailerBytes || !signedBytes.ends_with(kSignatureMagic)) {
        return false;
    }
    const std::size_t messageBytes = signedBytes.size() - kTrailerBytes;
    return verifyEd25519(*key, signedBytes.substr(0, messageBytes),
                         signedBytes.substr(messageBytes, kSignatureBytes));
}

bool fileHasPublisherSignature(const std::filesystem::path& file,
                               std::string_view publisherKeyHex) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return false;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return false;
    }
    return hasPublisherSignature(bytes, publisherKeyHex);
}

}  // namespace corvane
