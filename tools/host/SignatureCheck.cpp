/*
 * Goes through the lists one at a time, reads each from the host folder together with the
 * signature file beside it, and appends what is wrong to the caller's findings. With a key the
 * signature is verified against the list's bytes; without one it is only parsed for its expiry. A
 * list yields one finding at most, since each failure moves on to the next name.
 */
#include "host/SignatureCheck.h"

#include <fcntl.h>

#include "platform/DetachedSignature.h"
#include "platform/FileKit.h"

namespace corvane {

namespace fs = std::filesystem;

void checkListSignatures(const fs::path& root, const std::vector<std::string>& names,
                         const std::string& publisherKeyHex, std::chrono::sys_seconds now,
                         std::vector<HostFinding>& findings) {
    for (const std::string& name : names) {
        std::string bytes;
        try {
            bytes = readWholeFile(root / name);
        } catch (const FileError&) {
            continue;
        }
        const std::string signatureName = name + std::string(kSignatureSuffix);
        std::error_code error;
        // Without a key an unsigned list is passed over; with one, the read below fails instead
        // and becomes an error.
        if (publisherKeyHex.empty() && !fs::exists(root / signatureName, error)) {
            continue;
        }
        std::string signature;
        try {
            signature = readWholeFile(root / signatureName);
        } catch (const FileError& error) {
            findings.push_back({true, signatureName,
                                std::string("cannot be read (") + error.what() +
                                    "): launchers built with this key refuse " + name});
            continue;
        }
        try {
            if (publisherKeyHex.empty()) {
                const auto expires = parseDetachedSignature(signature).expires;
                // An expiry equal to now already counts as expired. Throwing shares the handler
                // that serves the keyed branch.
                if (expires <= now) {
                    throw SignatureExpired("the signature expired at " + formatUtcTime(expires));
                }
            } else {
                verifyDetachedSignature(signature, bytes, {publisherKeyHex, name, now, 0});
            }
        } catch (const SignatureExpired& expired) {
            findings.push_back({true, signatureName,
                                std::string(expired.what()) +
                                    ": launchers built with a publisher key refuse " + name +
                                    "; renew it with corvane-sign renew"});
            continue;
        } catch (const SignatureRefused& refused) {
            findings.push_back({true, signatureName,
                                std::string(refused.what()) +
                                    ": launchers built with this key refuse " + name +
                                    "; sign it with corvane-sign lists"});
            continue;
        }
        const auto expires = parseDetachedSignature(signature).expires;
        // Strictly less: 6 days and 23 hours left gives a warning, exactly 7 days gives none.
        if (expires - now < kSignatureExpiryWarning) {
            findings.push_back({false, signatureName,
                                "expires at " + formatUtcTime(expires) +
                                    "; renew it with corvane-sign renew before then"});
        }
    }
}

}  // namespace corvane
