/*
 * Finds and adds keys and values in a tree, ignoring letter case. Each key holds its entries in
 * vectors and maps the case-folded name to a position there. Entries are appended and not removed
 * here, so a stored position stays right as the vectors grow.
 */
#include "platform/RegistryHive.h"

#include "support/CaseFold.h"

namespace corvane {
namespace {

// An empty path gives no parts, so find and create then return the key they were called on.
std::vector<std::string_view> pathParts(std::string_view path) {
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t end = path.find('\\');
        const std::string_view part = path.substr(0, end);
        if (!part.empty()) {
            parts.push_back(part);
        }
        path = end == std::string_view::npos ? std::string_view{} : path.substr(end + 1);
    }
    return parts;
}

}  // namespace

HiveKey* HiveKey::findSubkey(std::string_view name) {
    const auto found = subkeyIndex_.find(caseFoldKey(name));
    return found == subkeyIndex_.end() ? nullptr : &subkeys_[found->second];
}

HiveKey* HiveKey::find(std::string_view path) {
    HiveKey* key = this;
    for (std::string_view part : pathParts(path)) {
        key = key->findSubkey(part);
        if (key == nullptr) {
            return nullptr;
        }
    }
    return key;
}

const HiveKey* HiveKey::find(std::string_view path) const {
    return const_cast<HiveKey*>(this)->find(path);
}

// Appending to subkeys_ can move the keys in it, so a pointer or reference from an earlier find or
// create may dangle after this call.
HiveKey& HiveKey::create(std::string_view path, bool& created) {
    created = false;
    HiveKey* key = this;
    for (std::string_view part : pathParts(path)) {
        // The size before the append is the position the new subkey will get.
        const auto [position, added] =
            key->subkeyIndex_.try_emplace(caseFoldKey(part), key->subkeys_.size());
        if (added) {
            key->subkeys_.emplace_back(std::string(part));
            created = true;
        }
        key = &key->subkeys_[position->second];
    }
    return *key;
}

const RegValue* HiveKey::findValue(std::string_view name) const {
    const auto found = valueIndex_.find(caseFoldKey(name));
    return found == valueIndex_.end() ? nullptr : &values_[found->second].second;
}

bool HiveKey::setValue(std::string_view name, const RegValue& value) {
    const auto [position, added] = valueIndex_.try_emplace(caseFoldKey(name), values_.size());
    if (added) {
        values_.emplace_back(std::string(name), value);
        return true;
    }
    // An existing value keeps its place and first spelling; type and data are replaced together.
    RegValue& existing = values_[position->second].second;
    if (existing.type == value.type && existing.data == value.data) {
        return false;
    }
    existing = value;
    return true;
}

}  // namespace corvane
