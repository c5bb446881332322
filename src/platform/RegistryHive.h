#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Registry.h"

namespace corvane {

// One key of a hive held in memory: its values and subkeys in the order they were first
// written, each spelled as it was first written, found again without regard to letter case.
class HiveKey {
  public:
    explicit HiveKey(std::string name) : name_(std::move(name)) {}

    const std::string& name() const { return name_; }
    const std::vector<std::pair<std::string, RegValue>>& values() const { return values_; }
    const std::vector<HiveKey>& subkeys() const { return subkeys_; }

    // The key at a backslash-separated path below this one (empty parts are skipped), or null.
    const HiveKey* find(std::string_view path) const;
    HiveKey* find(std::string_view path);
    // The key at the path, created with every missing parent; `created` tells whether any was.
    HiveKey& create(std::string_view path, bool& created);

    const RegValue* findValue(std::string_view name) const;
    // True when the stored value changed.
    bool setValue(std::string_view name, const RegValue& value);

  private:
    HiveKey* findSubkey(std::string_view name);

    std::string name_;
    std::vector<std::pair<std::string, RegValue>> values_;
    std::vector<HiveKey> subkeys_;
    // Positions in the vectors above by case-folded name, so that a hive reads in linear time.
    std::unordered_map<std::u32string, std::size_t> valueIndex_;
    std::unordered_map<std::u32string, std::size_t> subkeyIndex_;
};

}  // namespace corvane
