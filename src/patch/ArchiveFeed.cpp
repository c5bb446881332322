/*
 * Lets readers follow a file through C streams while it is still being written. append() puts the
 * bytes in the file first and only then raises the shared count and wakes the readers, so a reader
 * asks the file only for bytes already there. close() sets a flag that turns waiting at the end
 * into end of file. The lock, the condition and the counts sit in a shared state object that each
 * reader and progress callback holds too, which is why they can outlive the feed.
 */
#include "patch/ArchiveFeed.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace corvane {

// Shared by the writer and every reader, which may outlive it.
struct ArchiveFeedState {
    std::filesystem::path path;
    std::mutex mutex;
    std::condition_variable grown;
    std::uint64_t written = 0;
    bool closed = false;
    std::atomic<std::uint64_t> furthestRead{0};
};

namespace {

// The reading side: one per opened stream, freed when the stream is closed.
struct Reader {
    std::shared_ptr<ArchiveFeedState> state;
    UniqueFd in;
    std::uint64_t position = 0;
};

ssize_t readFollowing(void* cookie, char* buffer, size_t size) {
    auto& reader = *static_cast<Reader*>(cookie);
    auto& state = *reader.state;
    std::uint64_t available = 0;
    {
        std::unique_lock lock(state.mutex);
        // The condition is tested before sleeping, so bytes already written are taken at once.
        // With 100 written and position 60, 40 are available; at position 100 the wait lasts until
        // the close, and the 0 left is returned as end of file.
        state.grown.wait(lock, [&] { return state.closed || state.written > reader.position; });
        available = state.written - reader.position;
    }
    if (available == 0) {
        return 0;
    }
    // The disk read runs after the lock is released, so it does not hold up append(). An exception
    // must not pass through the C library, so a FileError becomes errno and -1, as a cookie read
    // function reports failure.
    try {
        const std::size_t count =
            readSome(reader.in.get(), buffer, std::min<std::uint64_t>(size, available), state.path);
        reader.position += count;
        if (reader.position > state.furthestRead.load(std::memory_order_relaxed)) {
            state.furthestRead.store(reader.position, std::memory_order_relaxed);
        }
        return static_cast<ssize_t>(count);
    } catch (const FileError& failure) {
        errno = failure.error();
        return -1;
    }
}

int closeReader(void* cookie) {
    delete static_cast<Reader*>(cookie);
    return 0;
}

}  // namespace

ArchiveFeed::ArchiveFeed(std::filesystem::path archive)
    : state_(std::make_shared<ArchiveFeedState>()),
      out_(openFile(archive, O_WRONLY | O_CREAT | O_TRUNC, 0666)) {
    // The path is moved only here because the initialiser of out_ still needs it.
    state_->path = std::move(archive);
}

// Without O_CREAT the archive must already exist. The count starts at the size held, so readers
// get the old bytes without waiting.
ArchiveFeed::ArchiveFeed(std::filesystem::path archive, Continue)
    : state_(std::make_shared<ArchiveFeedState>()), out_(openFile(archive, O_WRONLY | O_APPEND)) {
    struct stat held {};
    if (::fstat(out_.get(), &held) != 0) {
        throw FileError(archive, "read the size of", errno);
    }
    state_->written = static_cast<std::uint64_t>(held.st_size);
    state_->path = std::move(archive);
}

ArchiveFeed::~ArchiveFeed() {
    close();
}

const std::filesystem::path& ArchiveFeed::path() const {
    return state_->path;
}

void ArchiveFeed::append(const char* data, std::size_t size) {
    writeAll(out_.get(), std::string_view(data, size), state_->path);
    {
        std::lock_guard guard(state_->mutex);
        state_->written += size;
    }
    state_->grown.notify_all();
}

void ArchiveFeed::close() {
    {
        std::lock_guard guard(state_->mutex);
        if (state_->closed) {
            return;
        }
        // Set under the lock so that a reader between its test and its sleep cannot miss the
        // wake-up below.
        state_->closed = true;
    }
    state_->grown.notify_all();
    out_.close();
}

std::uint64_t ArchiveFeed::size() const {
    std::lock_guard guard(state_->mutex);
    return state_->written;
}

void ArchiveFeed::restart() {
    if (::ftruncate(out_.get(), 0) != 0) {
        throw FileError(state_->path, "empty", errno);
    }
    std::lock_guard guard(state_->mutex);
    state_->written = 0;
}

StdioFile ArchiveFeed::openReader() const {
    auto reader = std::make_unique<Reader>(
        Reader{.state = state_, .in = openFile(state_->path, O_RDONLY), .position = 0});
    const cookie_io_functions_t functions{
        .read = &readFollowing, .write = nullptr, .seek = nullptr, .close = &closeReader};
    StdioFile stream(fopencookie(reader.get(), "r", functions));
    if (!stream) {
        throw FileError(state_->path, "open a reader of", errno);
    }
    // From here the stream owns the reader, and closeReader() frees it. Until fopencookie() has
    // succeeded the unique_ptr does, so the throw above leaks nothing.
    reader.release();
    return stream;
}

std::function<ArchiveFeed::Progress()> ArchiveFeed::progress() const {
    return [state = state_] {
        std::lock_guard guard(state->mutex);
        return Progress{.read = state->furthestRead.load(std::memory_order_relaxed),
                        .written = state->written};
    };
}

}  // namespace corvane
