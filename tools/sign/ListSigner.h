#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "sign/Signer.h"

namespace corvane {

// How long a list signature stays valid unless the operator says otherwise.
inline constexpr std::chrono::days kDefaultSignatureValidity{30};
// A signature renewal signs anew when fewer days than these are left: a daily timer then
// renews every 20 days, and a week of missed runs still leaves time.
inline constexpr std::chrono::days kDefaultRenewalWindow{10};

// The text of "<name>.sig" for a file of these bytes.
std::string detachedSignatureText(const SigningKey& key, const std::string& name,
                                  std::string_view bytes, std::uint64_t serial,
                                  std::chrono::sys_seconds expires);

// Writes "<file>.sig" beside `file` for its bytes, under `name` (the file as the launcher
// requests it, with "/"), with a serial of the publish time `now` in seconds, or one past the
// serial in `previousSignature` (an empty path or a missing file: none) when that is not older. The
// signature is written under a temporary name and renamed into place, so a launcher never reads
// half of it. Returns the serial written.
std::uint64_t signFileAs(const SigningKey& key, const std::filesystem::path& file,
                         const std::string& name, const std::filesystem::path& previousSignature,
                         std::chrono::sys_seconds now,
                         std::chrono::seconds validity = kDefaultSignatureValidity);

// signFileAs for `root`/`name`, after the signature already beside it.
std::uint64_t signListFile(const SigningKey& key, const std::filesystem::path& root,
                           const std::string& name, std::chrono::sys_seconds now,
                           std::chrono::seconds validity = kDefaultSignatureValidity);

// The lists of a host's distribution folder that the launcher checks: Settings.txt,
// Version.txt, mirrors.txt and every patchlist_*/patchlist.patchl with the chunk manifest beside it, those
// present, in a fixed order.
std::vector<std::string> signedListNames(const std::filesystem::path& root);

// Signs every list of signedListNames; returns the names signed.
std::vector<std::string> signLists(const SigningKey& key, const std::filesystem::path& root,
                                   std::chrono::sys_seconds now,
                                   std::chrono::seconds validity = kDefaultSignatureValidity);

// How a list's signature stood when renewal looked at it.
struct RenewalOutcome {
    enum class Kind {
        Renewed,   // signed anew for the same bytes
        Left,      // valid for longer than the renewal window
        Unsigned,  // no signature beside it: `lists` signs it first
        Refused,   // the signature is not this key's for these bytes: the file changed since
    };
    std::string name;
    Kind kind;
    std::chrono::sys_seconds expires{};  // of the signature that is live afterwards
    std::string detail;                  // why it was refused
};

// Re-signs each list of signedListNames whose signature expires within `renewBefore` of
// `now`, for the same bytes, valid for `validity` from now and with a higher serial. A list
// whose signature is not `key`'s for its bytes (changed since it was signed, or signed by
// another key) is refused, not signed: renewal keeps what was signed, it blesses nothing new.
std::vector<RenewalOutcome> renewLists(const SigningKey& key, const std::filesystem::path& root,
                                       std::chrono::sys_seconds now, std::chrono::seconds validity,
                                       std::chrono::seconds renewBefore);

// `lists KEYFILE ROOT [--days N]` of corvane-sign: signs the lists now, valid for `validity`,
// and names each on `out`. Returns the exit status.
int listsCommand(const std::filesystem::path& keyFile, const std::filesystem::path& root,
                 std::chrono::days validity, std::ostream& out);

}  // namespace corvane
