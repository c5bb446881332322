/*
 * Produces the signature text a test host serves for a file, either properly signed or spoiled in
 * one chosen way. A parameterised test takes its cases and their names from here and passes each
 * case's fault to signatureFor. Apart from the absent one, a spoiled signature is regular in
 * everything but its fault, so a refusal can be put down to that fault. The old-serial case also
 * changes the caller's AcceptedSerials, which must therefore be the one the verifying code
 * consults.
 */
#pragma once

#include <chrono>
#include <cstdint>

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

#include "platform/DetachedSignature.h"
#include "platform/SignedText.h"
#include "sign/ListSigner.h"
#include "sign/Signer.h"

namespace corvane::testkit {

// What a host serves as "<file>.sig" in place of the publisher's fresh signature of the file.
enum class SignatureFault { None, Missing, Broken, OtherFile, OldSerial, Expired, DigestMismatch };

struct SignatureFaultCase {
    std::string name;
    SignatureFault fault;
};

// None is left out, as every case here stands for a fault.
inline std::vector<SignatureFaultCase> signatureFaultCases() {
    return {{"NoSignature", SignatureFault::Missing},
            {"BrokenSignature", SignatureFault::Broken},
            {"AnotherFilesSignature", SignatureFault::OtherFile},
            {"OldSerialAfterANewerOne", SignatureFault::OldSerial},
            {"Expired", SignatureFault::Expired},
            {"DigestMismatch", SignatureFault::DigestMismatch}};
}

// GoogleTest builds the test's name from this, so case names must be unique and hold only letters,
// digits or underscores.
inline std::string signatureFaultName(const testing::TestParamInfo<SignatureFaultCase>& info) {
    return info.param.name;
}

inline constexpr std::uint64_t kPublishedSerial = 1'765'950'000;

// The ".sig" text the host serves for `name` with `bytes` under `fault`, nothing for a missing
// one. An old serial is old because `serials` is told that a newer one was accepted before.
inline std::optional<std::string> signatureFor(const SigningKey& key, const std::string& name,
                                               const std::string& bytes, SignatureFault fault,
                                               AcceptedSerials& serials) {
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    const auto fresh = now + std::chrono::days{30};
    switch (fault) {
        case SignatureFault::None:
            return detachedSignatureText(key, name, bytes, kPublishedSerial, fresh);
        case SignatureFault::Missing:
            return std::nullopt;
        case SignatureFault::Broken: {
            std::string text = detachedSignatureText(key, name, bytes, kPublishedSerial, fresh);
            // The searched text is 11 characters long, so this is the signature's first digit.
            const std::size_t digit = text.find("\nsignature ") + 11;
            // Always a different digit, so the layout stays intact while the value is wrong.
            text[digit] = text[digit] == '0' ? '1' : '0';
            return text;
        }
        case SignatureFault::OtherFile:
            return detachedSignatureText(key, "patchlist_1/patchlist.patchl", bytes,
                                         kPublishedSerial, fresh);
        case SignatureFault::OldSerial:
            // With 1,765,950,001 already accepted, the served 1,765,950,000 is one too low.
            serials.acceptSerial(name, kPublishedSerial + 1);
            return detachedSignatureText(key, name, bytes, kPublishedSerial, fresh);
        case SignatureFault::Expired:
            return detachedSignatureText(key, name, bytes, kPublishedSerial,
                                         now - std::chrono::seconds{1});
        case SignatureFault::DigestMismatch:
            // Signs the content with an extra line end, while the file itself is served without
            // it.
            return detachedSignatureText(key, name, bytes + "\r\n", kPublishedSerial, fresh);
    }
    return std::nullopt;
}

}  // namespace corvane::testkit
