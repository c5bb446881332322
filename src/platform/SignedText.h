#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/Http.h"

namespace corvane {

// The highest serial accepted so far for each signed file, by the name the launcher requests
// it under; kept across runs, so that an older signed list cannot be replayed.
class AcceptedSerials {
  public:
    virtual ~AcceptedSerials() = default;
    // 0 when none was accepted yet.
    virtual std::uint64_t highestAcceptedSerial(const std::string& name) = 0;
    virtual void acceptSerial(const std::string& name, std::uint64_t serial) = 0;
};

// What a fetch of a signed list checks against.
struct ListTrust {
    std::string publisherKey;  // 64 hex digits; empty: lists are taken unsigned, as they come
    AcceptedSerials& serials;
};

// GET `url` as text. With a publisher key, GET "<url>.sig" too and accept the text only when
// that signature is the publisher's, for `name`, unexpired at `now`, of the text's bytes and not
// older than the serial accepted last; its serial then becomes the accepted one. A refusal,
// a missing signature or one larger than kMaxSignatureBytes included, throws SignatureRefused;
// a failed GET throws as Http does. Both are asked with `Cache-Control: no-cache`.
std::string getSignedText(Http& http, const std::string& url, const std::string& name,
                          const ListTrust& trust,
                          std::chrono::sys_seconds now = std::chrono::floor<std::chrono::seconds>(
                              std::chrono::system_clock::now()));

}  // namespace corvane
