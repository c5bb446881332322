#include "patch/Chunker.h"

#include <array>

namespace corvane {

namespace {

// 256 fixed pseudo-random words (splitmix64 from a fixed seed), made at compile time.
constexpr std::array<std::uint64_t, 256> makeGearTable() {
    std::array<std::uint64_t, 256> table{};
    std::uint64_t state = 0x436f7276616e6521ULL;
    for (std::uint64_t& word : table) {
        state += 0x9e3779b97f4a7c15ULL;
        std::uint64_t mixed = state;
        mixed = (mixed ^ (mixed >> 30)) * 0xbf58476d1ce4e5b9ULL;
        mixed = (mixed ^ (mixed >> 27)) * 0x94d049bb133111ebULL;
        word = mixed ^ (mixed >> 31);
    }
    return table;
}

constexpr std::array<std::uint64_t, 256> kGear = makeGearTable();

// The hash shifts left once a byte, so its top bits depend on the last 64 bytes. Before the
// average length a cut needs 18 zero bits (rarer), after it 14 (likelier): the lengths gather
// around the average instead of spreading out geometrically.
constexpr std::uint64_t topBits(int count) {
    return ~std::uint64_t{0} << (64 - count);
}
constexpr std::uint64_t kMaskBeforeAverage = topBits(18);
constexpr std::uint64_t kMaskAfterAverage = topBits(14);

}  // namespace

std::size_t nextChunkLength(const std::uint8_t* data, std::size_t size) {
    if (size <= kChunkMinBytes) {
        return size;
    }
    const std::size_t end = size < kChunkMaxBytes ? size : kChunkMaxBytes;
    const std::size_t average = size < kChunkAverageBytes ? size : kChunkAverageBytes;
    std::uint64_t hash = 0;
    std::size_t at = kChunkMinBytes;
    for (; at < average; ++at) {
        hash = (hash << 1) + kGear[data[at]];
        if ((hash & kMaskBeforeAverage) == 0) {
            return at + 1;
        }
    }
    for (; at < end; ++at) {
        hash = (hash << 1) + kGear[data[at]];
        if ((hash & kMaskAfterAverage) == 0) {
            return at + 1;
        }
    }
    return end;
}

std::vector<std::size_t> chunkLengths(std::string_view bytes) {
    std::vector<std::size_t> lengths;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = nextChunkLength(data + at, bytes.size() - at);
        lengths.push_back(length);
        at += length;
    }
    return lengths;
}

}  // namespace corvane
