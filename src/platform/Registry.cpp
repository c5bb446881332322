/*
 * Each operation on keys and values builds a RegistryFile for the hive path and works on a freshly
 * loaded tree, so nothing is cached between calls. Lookups go through load; changes are callbacks
 * given to update, which writes the file only when the callback returns true.
 */
#include "platform/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/RegistryFile.h"

namespace corvane {
namespace {

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string homeFolder() {
    std::string home = environment("HOME");
    if (!home.empty()) {
        return home;
    }
    // sysconf gives -1 when the system states no limit, hence the fallback size.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        throw RegistryError("cannot find the home folder of the current user");
    }
    return found->pw_dir;
}

}  // namespace

Registry::Registry(std::filesystem::path hiveFile) : hiveFile_(std::move(hiveFile)) {}

std::filesystem::path Registry::userHivePath() {
    // A relative XDG_CONFIG_HOME is invalid and is ignored, as the base-directory rules say.
    std::filesystem::path config = environment("XDG_CONFIG_HOME");
    // An unset variable arrives as an empty path, which is not absolute either, so it takes this
    // branch too.
    if (!config.is_absolute()) {
        config = std::filesystem::path(homeFolder()) / ".config";
    }
    return config / "corvane" / "user.reg";
}

void Registry::createKey(const std::string& key) {
    // Keys are never deleted, so one that exists now needs no write (nor a writable folder).
    if (keyExists(key)) {
        return;
    }
    RegistryFile(hiveFile_).update([&key](HiveKey& root) {
        bool created = false;
        root.create(key, created);
        return created;
    });
}

bool Registry::keyExists(const std::string& key) const {
    return RegistryFile(hiveFile_).load().find(key) != nullptr;
}

std::optional<RegValue> Registry::queryValue(const std::string& key,
                                             const std::string& name) const {
    // The tree must stay alive in this local, since found and value point into it; the caller gets
    // a copy.
    const HiveKey root = RegistryFile(hiveFile_).load();
    const HiveKey* found = root.find(key);
    if (found == nullptr) {
        return std::nullopt;
    }
    const RegValue* value = found->findValue(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return *value;
}

bool Registry::setValue(const std::string& key, const std::string& name, const RegValue& value) {
    bool keyFound = false;
    RegistryFile(hiveFile_).update([&](HiveKey& root) {
        HiveKey* found = root.find(key);
        keyFound = found != nullptr;
        // A missing key and a setValue that returns false both skip the write; keyFound tells them
        // apart, so the result is still true for the latter.
        return keyFound && found->setValue(name, value);
    });
    return keyFound;
}

void Registry::storeValue(const std::string& key, const std::string& name, const RegValue& value,
                          std::optional<bool>& keyExisted) {
    RegistryFile(hiveFile_).update([&](HiveKey& root) {
        bool created = false;
        HiveKey& stored = root.create(key, created);
        // Set before update writes, so the caller has the answer even if the write throws; if
        // loading throws, it keeps its earlier content.
        keyExisted = !created;
        // setValue has to stand first: with created on the left, the short circuit would leave a
        // new key without its value.
        return stored.setValue(name, value) || created;
    });
}

}  // namespace corvane
