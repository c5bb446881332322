// The content-defined cut that the publisher and the launcher share.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "patch/Chunker.h"
#include "patch/FileChunks.h"
#include "platform/Ed25519.h"
#include "platform/FileKit.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

// Treats the lengths as consecutive slices from offset 0, so the running sum is where the next
// chunk starts. The result is a set: chunks with equal bytes collapse into one hash, and counts
// taken from it are of distinct contents.
std::set<std::string> chunkHashes(const std::string& bytes) {
    std::set<std::string> hashes;
    std::size_t at = 0;
    for (const std::size_t length : chunkLengths(bytes)) {
        hashes.insert(sha256Hex(std::string_view(bytes).substr(at, length)));
        at += length;
    }
    return hashes;
}

TEST(ChunkerTest, LengthsStayWithinTheBoundsAndCoverTheBytes) {
    const std::string bytes = testkit::randomBytes(8 << 20, 11);
    const std::vector<std::size_t> lengths = chunkLengths(bytes);
    EXPECT_EQ(std::accumulate(lengths.begin(), lengths.end(), std::size_t{0}), bytes.size());
    // The last chunk is left out, since it holds whatever remains and may be shorter than the
    // minimum. Writing the bound as i + 1 keeps the loop from wrapping around on an empty result,
    // which size() - 1 would do.
    for (std::size_t i = 0; i + 1 < lengths.size(); ++i) {
        EXPECT_GE(lengths[i], kChunkMinBytes);
        EXPECT_LE(lengths[i], kChunkMaxBytes);
    }
    const double average = static_cast<double>(bytes.size()) / lengths.size();
    EXPECT_GT(average, kChunkAverageBytes * 0.6);
    EXPECT_LT(average, kChunkAverageBytes * 1.6);
}

TEST(ChunkerTest, ShortAndUniformInputs) {
    EXPECT_TRUE(chunkLengths("").empty());
    // An input too short to be cut comes back as one chunk of its full length, while an empty
    // input gives no chunk at all.
    EXPECT_EQ(chunkLengths(std::string(100, 'x')), std::vector<std::size_t>{100});
    // Bytes that never make a cut are cut at the maximum.
    const std::vector<std::size_t> zeros = chunkLengths(std::string(3 * kChunkMaxBytes + 5, '\0'));
    // The 5 bytes left after three maximum chunks form a short last chunk and are not merged into
    // the one before.
    EXPECT_EQ(zeros, (std::vector<std::size_t>{kChunkMaxBytes, kChunkMaxBytes, kChunkMaxBytes, 5}));
}

// The store's chunks are named by these cuts: the table and the masks must never change.
TEST(ChunkerTest, CutsAreFixedForGivenBytes) {
    const std::vector<std::size_t> lengths = chunkLengths(testkit::randomBytes(1 << 20, 1));
    // The four lengths add up to 316942 of the 1048576 bytes, so none of them is the shortened
    // last chunk. Only the beginning is compared.
    EXPECT_EQ(std::vector<std::size_t>(lengths.begin(), lengths.begin() + 4),
              (std::vector<std::size_t>{65764, 70629, 86606, 93943}));
}

TEST(ChunkerTest, AnInsertionChangesOnlyTheChunksAroundIt) {
    const std::string old = testkit::randomBytes(16 << 20, 5);
    std::string changed = old;
    // The insertion moves everything after 7 MiB back by 256 KiB, while the replacement below
    // keeps the length. Its offset of 12 MiB counts in the already lengthened string.
    changed.insert(7 << 20, testkit::randomBytes(256 << 10, 6));
    changed.replace(12 << 20, 40000, testkit::randomBytes(40000, 7));
    const std::set<std::string> before = chunkHashes(old);
    const std::set<std::string> after = chunkHashes(changed);
    std::size_t shared = 0;
    for (const std::string& hash : after) {
        shared += before.count(hash);
    }
    // Each change costs its own bytes and a chunk or two on each side.
    EXPECT_GE(shared + 12, before.size());
}

TEST(ChunkerTest, CuttingAFileInPiecesCutsAsTheWholeBytesAndHearsEachPieceFirst) {
    const testkit::TempDir dir;
    // Random bytes followed by a long run of one letter, so the comparison covers varied content
    // as well as uniform content.
    const std::string bytes = testkit::randomBytes(9 << 20, 3) + std::string(600000, 'z');
    const auto file = dir.write("seed.bin", bytes);
    const UniqueFd in = openFile(file, O_RDONLY);
    std::vector<std::size_t> lengths;
    std::uint64_t expectedOffset = 0;
    std::string heard;
    cutFile(
        in.get(), file,
        [&](std::string_view chunk, std::uint64_t offset) {
            EXPECT_EQ(offset, expectedOffset);
            EXPECT_EQ(chunk, std::string_view(bytes).substr(offset, chunk.size()));
            // The piece callback must have run before the chunk callback for any chunk ending in
            // that piece, so the bytes heard so far already reach the chunk's end.
            EXPECT_LE(offset + chunk.size(), heard.size()) << "a chunk before the piece it ends in";
            expectedOffset += chunk.size();
            lengths.push_back(chunk.size());
            return true;
        },
        [&](std::string_view piece) { heard += piece; });
    EXPECT_EQ(lengths, chunkLengths(bytes));
    // Compared inside EXPECT_TRUE, so that a mismatch prints this message and not two strings of
    // more than 9 MiB.
    EXPECT_TRUE(heard == bytes) << "the pieces heard are the file, in order, once";
}

}  // namespace
}  // namespace corvane
