/*
 * Cuts a client's byte stream into whole request heads and the bytes between them, however the
 * reads happen to fall. An unfinished head is held back until its end arrives, and its
 * Content-Length then sets how many bytes pass before the next head is looked for. Body bytes are
 * handed out at once, and parts are appended in stream order.
 */
#include "RequestReader.h"

#include <strings.h>

#include <algorithm>
#include <charconv>

namespace corvane::flakyhost {

namespace {

constexpr std::size_t kLargestHead = 64 * 1024;

// Matching from the preceding line break pins the name to the start of a line, so
// "X-Content-Length" does not count. Without the header the result is 0, and the next byte starts
// a new head.
std::uint64_t contentLength(const std::string& head) {
    static const std::string kName = "\r\ncontent-length:";
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;
         at = head.find("\r\n", at + 2)) {
        if (strncasecmp(head.c_str() + at, kName.c_str(), kName.size()) != 0) {
            continue;
        }
        std::size_t start = at + kName.size();
        while (start < head.size() && head[start] == ' ') {
            ++start;
        }
        std::uint64_t length = 0;
        std::from_chars(head.data() + start, head.data() + head.size(), length);
        return length;
    }
    return 0;
}

std::string requestTarget(const std::string& head) {
    const std::size_t start = head.find(' ');
    if (start == std::string::npos) {
        return "";
    }
    const std::size_t end = head.find_first_of(" \r", start + 1);
    return head.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
}

}  // namespace

void RequestReader::passThrough(const char* data, std::size_t size,
                                std::vector<RequestPart>& parts) {
    if (size == 0) {
        return;
    }
    if (!parts.empty() && !parts.back().isHead) {
        parts.back().bytes.append(data, size);
    } else {
        parts.push_back(RequestPart{.bytes = std::string(data, size)});
    }
}

void RequestReader::feed(const char* data, std::size_t size, std::vector<RequestPart>& parts) {
    while (size > 0) {
        if (opaque_ || bodyLeft_ > 0) {
            // With 10 body bytes left and 25 read, 10 pass here and the other 15 go round as the
            // next head.
            const std::size_t body =
                opaque_ ? size : static_cast<std::size_t>(std::min<std::uint64_t>(bodyLeft_, size));
            passThrough(data, body, parts);
            if (!opaque_) {
                bodyLeft_ -= body;
            }
            data += body;
            size -= body;
            continue;
        }
        // The end of the head may straddle two reads: search from just before the new bytes.
        const std::size_t searchFrom = head_.size() < 3 ? 0 : head_.size() - 3;
        head_.append(data, size);
        const std::size_t end = head_.find("\r\n\r\n", searchFrom);
        if (end == std::string::npos) {
            if (head_.size() > kLargestHead) {
                // The held bytes have not been handed out yet, so they must pass now or they would
                // be lost.
                opaque_ = true;
                passThrough(head_.data(), head_.size(), parts);
                head_.clear();
            }
            return;
        }
        const std::size_t headSize = end + 4;
        // With 10 bytes held, 50 read and a 40-byte head, rest is 20 and data moves on by 30.
        const std::size_t rest = head_.size() - headSize;
        RequestPart part{.bytes = head_.substr(0, headSize), .isHead = true};
        part.target = requestTarget(part.bytes);
        bodyLeft_ = contentLength(part.bytes);
        parts.push_back(std::move(part));
        // What followed the head in this read is handled by the next round.
        data = data + size - rest;
        size = rest;
        head_.clear();
    }
}

}  // namespace corvane::flakyhost
