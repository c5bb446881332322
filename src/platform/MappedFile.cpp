/*
 * Maps the start of an open file privately for reading, and unmaps it on destruction.
 */
#include "platform/MappedFile.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/FileKit.h"

namespace corvane {

MappedFile::MappedFile(int fd, std::size_t size, const std::filesystem::path& file) {
    // mmap refuses a length of zero. Returning here leaves `address_` null, which the destructor
    // takes as nothing to unmap.
    if (size == 0) {
        return;
    }
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
        throw FileError(file, "mmap", errno);
    }
    address_ = address;
    size_ = size;
}

MappedFile::~MappedFile() {
    if (address_ != nullptr) {
        ::munmap(address_, size_);
    }
}

}  // namespace corvane
