/*
 * Fetches a text and, when a publisher key is set, its signature, and returns the text only after
 * the signature has been verified against the serial stored for that name.
 */
#include "platform/SignedText.h"

#include "platform/DetachedSignature.h"

namespace corvane {

std::string getSignedText(Http& http, const std::string& url, const std::string& name,
                          const ListTrust& trust, std::chrono::sys_seconds now) {
    // A signed text is replaced in place at each publish: a cache on the way must ask again.
    const RevalidatedRequests fresh(http);
    std::string text = http.getText(url);
    if (trust.publisherKey.empty()) {
        return text;
    }
    std::string signature;
    try {
        http.get(url + std::string(kSignatureSuffix), [&](const char* data, std::size_t size) {
            // Checked before each append, so an oversized answer is broken off without being held
            // in memory.
            if (signature.size() + size > kMaxSignatureBytes) {
                throw SignatureRefused(name + ": signature larger than " +
                                       std::to_string(kMaxSignatureBytes) + " bytes");
            }
            signature.append(data, size);
        });
    } catch (const HttpStatusError& error) {
        throw SignatureRefused(name + ": no signature (" + error.what() + ")");
    }
    try {
        const std::uint64_t serial = verifyDetachedSignature(
            signature, text,
            {trust.publisherKey, name, now, trust.serials.highestAcceptedSerial(name)});
        // Reached only when verification did not throw, so a refused text leaves the stored serial
        // unchanged.
        trust.serials.acceptSerial(name, serial);
    } catch (const SignatureExpired& expired) {
        // Rethrown under its own type, so callers can still tell expiry from other refusals.
        throw SignatureExpired(name + ": " + expired.what());
    } catch (const SignatureRefused& refused) {
        throw SignatureRefused(name + ": " + refused.what());
    }
    return text;
}

}  // namespace corvane
