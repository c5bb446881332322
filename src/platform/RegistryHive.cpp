#include "platform/RegistryHive.h"

#include "platform/RegistryUnicode.h"

namespace corvane {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a == b || reg::foldCase(a) == reg::foldCase(b);
}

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
    for (HiveKey& subkey : subkeys_) {
        if (sameName(subkey.name_, name)) {
            return &subkey;
        }
    }
    return nullptr;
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

HiveKey& HiveKey::create(std::string_view path, bool& created) {
    created = false;
    HiveKey* key = this;
    for (std::string_view part : pathParts(path)) {
        HiveKey* subkey = key->findSubkey(part);
        if (subkey == nullptr) {
            subkey = &key->subkeys_.emplace_back(std::string(part));
            created = true;
        }
        key = subkey;
    }
    return *key;
}

const RegValue* HiveKey::findValue(std::string_view name) const {
    for (const auto& [valueName, value] : values_) {
        if (sameName(valueName, name)) {
            return &value;
        }
    }
    return nullptr;
}

bool HiveKey::setValue(std::string_view name, const RegValue& value) {
    for (auto& [valueName, existing] : values_) {
        if (sameName(valueName, name)) {
            if (existing.type == value.type && existing.data == value.data) {
                return false;
            }
            existing = value;
            return true;
        }
    }
    values_.emplace_back(std::string(name), value);
    return true;
}

}  // namespace corvane
