#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace corvane {

// The first `size` bytes of an open file, mapped read-only: a large file is read by the pages
// the reader touches instead of being copied into memory. Unmapped when it goes away.
class MappedFile {
  public:
    // Throws FileError naming `file`. A size of 0 maps nothing and views no bytes.
    MappedFile(int fd, std::size_t size, const std::filesystem::path& file);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

  private:
    void* address_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace corvane
