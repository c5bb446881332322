#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/FileKit.h"

namespace corvane {

struct ArchiveFeedState;

// The temporary archive while its download fills it. The body goes to the file as it arrives,
// and a reader on another thread follows the file, waiting for the bytes not written yet: the
// decode runs beside the download, and nothing of the body is held in memory.
class ArchiveFeed {
  public:
    // Creates the archive, or empties an existing one. Throws FileError.
    explicit ArchiveFeed(std::filesystem::path archive);
    // Continues an existing archive after the bytes it holds: the bytes of a download that
    // broke off, which the rest follows. Throws FileError.
    struct Continue {};
    ArchiveFeed(std::filesystem::path archive, Continue);
    // Closes the archive for writing, as close() does.
    ~ArchiveFeed();
    ArchiveFeed(const ArchiveFeed&) = delete;
    ArchiveFeed& operator=(const ArchiveFeed&) = delete;

    const std::filesystem::path& path() const;

    // Writes the bytes to the archive, then lets the readers have them. Throws FileError.
    void append(const char* data, std::size_t size);
    // The download is over, whole or cut: readers reach the end of the archive after the last
    // byte written. Closes the archive for writing; later calls do nothing.
    void close();
    // The bytes written so far.
    std::uint64_t size() const;
    // Empties the archive before any reader was opened: the bytes it was continued from are
    // not those of the body that comes. Throws FileError.
    void restart();

    // A C stream over the archive from its first byte, on its own descriptor, that waits for
    // the bytes still to come and ends where the writer closed. It may outlive this object.
    // Throws FileError.
    StdioFile openReader() const;
    // How far the furthest reader got, and how much was written; any thread, and it may
    // outlive this object.
    struct Progress {
        std::uint64_t read;
        std::uint64_t written;
    };
    std::function<Progress()> progress() const;

  private:
    std::shared_ptr<ArchiveFeedState> state_;
    UniqueFd out_;
};

}  // namespace corvane
