#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "platform/SignedText.h"

namespace corvane::testkit {

// Accepted serials held in memory, for windows of tests that have no store.
class MemorySerials : public AcceptedSerials {
  public:
    std::uint64_t highestAcceptedSerial(const std::string& name) override {
        std::lock_guard guard(mutex_);
        const auto found = serials_.find(name);
        return found == serials_.end() ? 0 : found->second;
    }
    void acceptSerial(const std::string& name, std::uint64_t serial) override {
        std::lock_guard guard(mutex_);
        serials_[name] = serial;
    }

  private:
    std::mutex mutex_;
    std::map<std::string, std::uint64_t> serials_;
};

}  // namespace corvane::testkit
