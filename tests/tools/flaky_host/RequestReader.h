#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::flakyhost {

// A piece of what a client sent: a whole request head, or bytes that follow one (a body by
// Content-Length, or anything once the stream stopped looking like HTTP requests).
struct RequestPart {
    std::string bytes;
    bool isHead = false;
    std::string target{};  // of a head: the raw request target
};

// Splits a client's byte stream into request heads and what passes between them, so that the
// relay sees where each request of a keep-alive connection starts. Chunked request bodies are
// not recognised (clients of the relay send none).
class RequestReader {
  public:
    void feed(const char* data, std::size_t size, std::vector<RequestPart>& parts);

  private:
    void passThrough(const char* data, std::size_t size, std::vector<RequestPart>& parts);

    std::string head_;
    std::uint64_t bodyLeft_ = 0;
    // Set once a head grew beyond any request's: from then on every byte just passes.
    bool opaque_ = false;
};

}  // namespace corvane::flakyhost
