/*
 * Finds wanted chunks in local files and reads them back by position, keeping no chunk bytes in
 * between. The constructor lists the wanted hashes, addSeed cuts a file and hands the pieces to
 * consider, which records places, and read goes back to a place through the descriptor kept open
 * since. Counts of unfound chunks, by size and in total, decide what is hashed and when the search
 * is complete.
 */
#include "patch/SeedIndex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "patch/FileChunks.h"
#include "platform/Ed25519.h"

namespace corvane {

namespace {

// A regular file opened for reading, or nothing: a FIFO or device is never opened as a seed.
UniqueFd openSeed(const std::filesystem::path& seed) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could refuse it.
    UniqueFd fd(::open(seed.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return UniqueFd();
    }
    return fd;
}

}  // namespace

SeedIndex::SeedIndex(const std::vector<ChunkRef>& wanted) {
    for (const ChunkRef& chunk : wanted) {
        // A chunk wanted twice counts once, since consider lowers the counts once per hash.
        if (wanted_.emplace(chunk.sha256, std::nullopt).second) {
            ++unfoundOfSize_[chunk.size];
            ++unfound_;
        }
    }
}

void SeedIndex::consider(const char* bytes, std::size_t size, std::size_t seed,
                         std::uint64_t offset) {
    const auto ofSize = unfoundOfSize_.find(static_cast<std::uint32_t>(size));
    if (ofSize == unfoundOfSize_.end() || ofSize->second == 0) {
        return;
    }
    const auto found = wanted_.find(sha256Hex(std::string_view(bytes, size)));
    // A repeat of a chunk already placed keeps its first place and leaves the counts alone.
    if (found == wanted_.end() || found->second) {
        return;
    }
    found->second = Place{seed, offset};
    --ofSize->second;
    --unfound_;
}

void SeedIndex::addSeed(const std::filesystem::path& seed) {
    UniqueFd fd = openSeed(seed);
    if (!fd.valid()) {
        return;
    }
    const std::size_t index = seeds_.size();
    try {
        cutFile(fd.get(), seed, [&](std::string_view chunk, std::uint64_t offset) {
            consider(chunk.data(), chunk.size(), index, offset);
            bytesCut_ += chunk.size();
            return !complete();
        });
    } catch (const FileError&) {
        // What was read before the failure still counts.
    }
    // Kept even after a failed cut: places already recorded use this index.
    seeds_.push_back(std::move(fd));
}

bool SeedIndex::holds(const ChunkRef& chunk) const {
    const auto found = wanted_.find(chunk.sha256);
    return found != wanted_.end() && found->second.has_value();
}

std::optional<std::string> SeedIndex::read(const ChunkRef& chunk) {
    const auto found = wanted_.find(chunk.sha256);
    if (found == wanted_.end() || !found->second) {
        return std::nullopt;
    }
    const Place place = *found->second;
    std::string bytes(chunk.size, '\0');
    std::size_t got = 0;
    // A short read goes on where it stopped: 60 of 100 bytes leave 40 to read at offset + 60.
    while (got < bytes.size()) {
        const ssize_t count = ::pread(seeds_[place.seed].get(), bytes.data() + got,
                                      bytes.size() - got, static_cast<off_t>(place.offset + got));
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        got += static_cast<std::size_t>(count);
    }
    if (got != bytes.size() || sha256Hex(bytes) != chunk.sha256) {
        // Forgetting the place makes holds() deny the chunk from now on.
        found->second.reset();
        return std::nullopt;
    }
    return bytes;
}

}  // namespace corvane
