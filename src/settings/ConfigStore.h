#pragma once

#include <mutex>
#include <stdexcept>
#include <string>

#include "platform/Registry.h"

namespace corvane {

// A read or write of the store failed; the message is the one the player sees:
// "Invalid data type for '%s'", "Failed to create key %s", "Failed to set data for '%s'".
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The configuration store: sections are subkeys below one settings key of the current
// user's registry, idents are value names. Nothing is cached. Each operation holds one lock
// from opening its section to closing it, so it is safe from two threads.
class ConfigStore {
  public:
    static constexpr const char* kSettingsKey = "Software\\TavikUpdater";

    // Opens the settings key, creating it and its missing parents.
    ConfigStore(Registry& registry, std::string settingsKey = kSettingsKey);

    std::string ReadString(const std::string& section, const std::string& ident,
                           const std::string& defaultValue);
    int ReadInteger(const std::string& section, const std::string& ident, int defaultValue);
    void WriteString(const std::string& section, const std::string& ident,
                     const std::string& value);
    void WriteInteger(const std::string& section, const std::string& ident, int value);

  private:
    Registry& registry_;
    std::string settingsKey_;
    std::mutex lock_;
};

}  // namespace corvane
