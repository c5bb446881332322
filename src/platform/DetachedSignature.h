#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

// A signed file of the distribution host (a list the launcher reads) could not be trusted; the
// message says why, for the log.
class SignatureRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The signature was the publisher's but is past its expiry: the operator must renew it.
class SignatureExpired : public SignatureRefused {
  public:
    using SignatureRefused::SignatureRefused;
};

// The detached signature that lies beside a list as "<file>.sig": six lines, each ended by LF,
//
//   corvane-list-signature 1
//   name patchlist_3/patchlist.patchl      the file as the launcher requests it
//   serial 1765951200                      the publish time; strictly increasing per file
//   expires 2027-01-16T05:00:00Z           UTC, to the second
//   sha256 <64 hex digits>                 of the file's bytes
//   signature <128 hex digits>             Ed25519 over the bytes of the five lines above
//
// Nothing else is accepted: no other line end, no blank, no extra or missing line.
struct DetachedSignature {
    std::string name;
    std::uint64_t serial = 0;
    std::chrono::sys_seconds expires{};
    std::string sha256;     // 64 lower-case hex digits
    std::string signature;  // 64 raw bytes
};

inline constexpr std::string_view kSignatureSuffix = ".sig";
// A signature file is six short lines; a larger one is refused where it is fetched, before
// more of it is read.
inline constexpr std::size_t kMaxSignatureBytes = 64 * 1024;

// The first five lines: the bytes the signature covers.
std::string signedPart(const DetachedSignature& signature);
// The whole file text.
std::string formatDetachedSignature(const DetachedSignature& signature);
// Reads a file text; throws SignatureRefused when it is not exactly the form above.
DetachedSignature parseDetachedSignature(std::string_view text);

// What a signature must match to be accepted.
struct SignatureExpectation {
    std::string_view publisherKeyHex;
    std::string_view name;  // the file as requested
    std::chrono::sys_seconds now;
    std::uint64_t highestAcceptedSerial = 0;  // a lower serial is a replay of an older file
};

// Checks `signatureText` against the file's bytes and the expectation and returns its serial;
// throws SignatureRefused with the reason otherwise.
std::uint64_t verifyDetachedSignature(std::string_view signatureText, std::string_view fileBytes,
                                      const SignatureExpectation& expected);

// "2027-01-16T05:00:00Z"; parseUtcTime throws SignatureRefused on any other form.
std::string formatUtcTime(std::chrono::sys_seconds time);
std::chrono::sys_seconds parseUtcTime(std::string_view text);

}  // namespace corvane
