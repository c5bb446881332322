#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvane {

enum class RegType : std::uint32_t { Sz = 1, ExpandSz = 2, Binary = 3, Dword = 4 };

// A typed registry value with its data laid out as the registry stores it: REG_SZ and
// REG_EXPAND_SZ as UTF-16LE with the terminating zero character, REG_DWORD as 4 bytes
// little-endian.
struct RegValue {
    RegType type = RegType::Sz;
    std::vector<std::uint8_t> data;

    static RegValue text(const std::string& utf8, RegType type = RegType::Sz);
    static RegValue dword(std::uint32_t value);
    // The text of a REG_SZ or REG_EXPAND_SZ value up to its first zero character, as UTF-8.
    std::string textUpToZero() const;
};

// The hive file could not be read, written or locked.
class RegistryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The current user's registry. On POSIX it is one hive file in the .reg text format; every
// operation reads the file afresh under a lock, and every write replaces the file through a
// complete temporary file renamed over it, so a crash of the launcher or a second process never
// sees half a hive. The new file is not flushed to the disk (the patch worker stamps the store
// after every transfer, and a flush costs 10 to 25 ms): a power failure may lose the last write.
// Key paths are relative to HKEY_CURRENT_USER and use backslashes; key and value names are
// compared without regard to letter case.
class Registry {
  public:
    explicit Registry(std::filesystem::path hiveFile);

    // $XDG_CONFIG_HOME/corvane/user.reg, or ~/.config/corvane/user.reg when unset.
    static std::filesystem::path userHivePath();

    const std::filesystem::path& hiveFile() const { return hiveFile_; }

    // Creates the key and every missing parent.
    void createKey(const std::string& key);
    bool keyExists(const std::string& key) const;
    // The value, or nothing when the key or the value does not exist.
    std::optional<RegValue> queryValue(const std::string& key, const std::string& name) const;
    // Stores the value in an existing key; false when the key does not exist.
    bool setValue(const std::string& key, const std::string& name, const RegValue& value);
    // Creates the key and every missing parent when needed and stores the value, in one read
    // of the hive (a value already there as it is needs no write). `keyExisted` tells, once the
    // hive could be read, whether the key was there before, also when the write then fails.
    void storeValue(const std::string& key, const std::string& name, const RegValue& value,
                    std::optional<bool>& keyExisted);

  private:
    std::filesystem::path hiveFile_;
};

}  // namespace corvane
