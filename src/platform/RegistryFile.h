#pragma once

#include <filesystem>
#include <functional>

#include "platform/RegistryHive.h"

namespace corvane {

// The hive file on disk and the lock file beside it. Readers take a shared lock, writers an
// exclusive one for the whole read-modify-write; the new hive goes to a complete temporary
// file in the same folder that is renamed over the old one, so readers never see half a file.
// The new file is not flushed to the disk: see replaceWith.
// A hive that cannot be parsed is moved aside (with a message on stderr), never overwritten.
class RegistryFile {
  public:
    explicit RegistryFile(std::filesystem::path hive);

    // The hive as the file holds it now; empty when there is no file.
    HiveKey load() const;
    // Runs `change` on the current hive and writes the hive back when it returns true.
    // Throws RegistryError when the hive cannot be locked or written.
    void update(const std::function<bool(HiveKey&)>& change) const;

  private:
    std::filesystem::path folder() const;
    std::filesystem::path lockPath() const;
    // Reads the hive while the caller holds the exclusive lock, moving an unparsable one aside.
    HiveKey loadOrSetAside() const;
    void moveAside(const std::string& reason) const;
    void replaceWith(const std::string& text) const;

    std::filesystem::path hive_;
};

}  // namespace corvane
