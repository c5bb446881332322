// The chunk store's cost per byte on one core: the publisher's cut, SHA-256 and zstd of every
// chunk, against `zstd -3 -T1` alone on the same file; and the launcher's cut of a seed file
// that shares nothing with the file it looks for (the cut alone, as a seed usually costs).
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_host.h"
#include "patch/ChunkCodec.h"
#include "patch/ChunkManifest.h"
#include "patch/Chunker.h"
#include "patch/SeedIndex.h"
#include "platform/Ed25519.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace {

using corvane::bench::wallSeconds;

constexpr std::size_t kBytes = 128u << 20;

double megabytesPerSecond(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / 1e6 / seconds;
}

}  // namespace

int main() {
    using namespace corvane;
    const testkit::TempDir scratch;
    // Game data shrinks by about a third under zstd: bytes of 64 values do likewise.
    const std::string bytes = testkit::randomBytes(kBytes, 17, 64);
    const std::filesystem::path file = scratch.write("seed.bin", bytes);

    std::size_t stored = 0;
    const double publisher = wallSeconds([&] {
        std::size_t at = 0;
        for (const std::size_t length : chunkLengths(bytes)) {
            const std::string_view chunk = std::string_view(bytes).substr(at, length);
            const std::string name = sha256Hex(chunk);
            stored += compressChunk(chunk).size() + name.size() / 64;
            at += length;
        }
    });
    const double zstdAlone = wallSeconds([&] {
        bench::run("zstd -q -3 -T1 -f -o " + (scratch.path() / "seed.zst").string() + " " +
                   file.string());
    });

    // Chunks of other content: every piece of the seed is cut, few are hashed.
    const std::string other = testkit::randomBytes(8u << 20, 18, 64);
    std::vector<ChunkRef> wanted;
    std::size_t at = 0;
    for (const std::size_t length : chunkLengths(other)) {
        wanted.push_back({sha256Hex(std::string_view(other).substr(at, length)),
                          static_cast<std::uint32_t>(length)});
        at += length;
    }
    bench::run("cat " + file.string() + " > /dev/null");  // the seed is in the page cache
    std::uint64_t cut = 0;
    const double launcher = wallSeconds([&] {
        SeedIndex seeds(wanted);
        seeds.addSeed(file);
        cut = seeds.bytesCut();
    });

    std::printf(
        "chunking: %.0f MB/s publisher (cut + SHA-256 + zstd -%d, one core, %zu MiB "
        "stored as %.0f%%); zstd -3 -T1 alone %.0f MB/s; target 150 MB/s\n",
        megabytesPerSecond(kBytes, publisher), kChunkZstdLevel, kBytes >> 20,
        100.0 * static_cast<double>(stored) / kBytes, megabytesPerSecond(kBytes, zstdAlone));
    std::printf(
        "chunking: %.0f MB/s launcher's cut of a seed file (%llu MiB cut); target 500 "
        "MB/s\n",
        megabytesPerSecond(cut, launcher), static_cast<unsigned long long>(cut >> 20));
    return 0;
}
