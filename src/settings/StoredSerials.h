#pragma once

#include <cstdint>
#include <string>

#include "platform/SignedText.h"
#include "settings/ConfigStore.h"

namespace corvane {

// The accepted serials of the signed lists, in a section of their own beside `Settings`
// (`Software\TavikUpdater\AcceptedSerials`), one decimal value per requested file name.
class StoredSerials : public AcceptedSerials {
  public:
    static constexpr const char* kSection = "AcceptedSerials";

    explicit StoredSerials(ConfigStore& store) : store_(store) {}

    // A value that is not a decimal number counts as none accepted; it goes to the log.
    std::uint64_t highestAcceptedSerial(const std::string& name) override;
    void acceptSerial(const std::string& name, std::uint64_t serial) override;

  private:
    ConfigStore& store_;
};

}  // namespace corvane
