#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace corvane {

// A SHA-256 fed piece by piece, for content that is never held whole.
class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // 64 lower-case hex digits, as sha256Hex gives them; the object is spent afterwards.
    std::string finishHex();

  private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace corvane
