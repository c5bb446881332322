// A changed 256 MiB file through the chunk route: ten rewrites of 16-128 KiB and a 256 KiB
// insertion, assembled from the old file plus the chunks fetched from nginx on loopback.
// Prints what was fetched against what changed; the target is at most the changed bytes plus
// 0.15 MiB per changed region.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "bench_host.h"
#include "patch/ChunkAssembly.h"
#include "patch/ChunkCodec.h"
#include "patch/ChunkFetcher.h"
#include "patch/Chunker.h"
#include "patch/StoreChunkSource.h"
#include "platform/Clock.h"
#include "platform/Ed25519.h"
#include "platform/HttpRequests.h"
#include "platform/HttpSetup.h"
#include "testkit/Content.h"
#include "testkit/TempDir.h"

namespace {

namespace fs = std::filesystem;
using namespace corvane;

constexpr std::size_t kFileBytes = 256u << 20;
// A double, so that byte counts divided by it keep their fraction.
constexpr double kMiB = 1024.0 * 1024.0;

// The store of one file, as corvane-publish makes it, and its manifest entry.
ManifestFile publishFile(const std::string& bytes, const fs::path& store) {
    // The whole-file SHA-256 stays empty here; main checks the result by the MD5.
    ManifestFile file{"\\data\\world.pak", bytes.size(), testkit::md5TextOf(bytes), "", {}};
    std::size_t at = 0;
    // Only lengths come back, so `at` carries the offset. The entry's chunks must be appended in
    // file order, as each is given just a hash and a length.
    for (const std::size_t length : chunkLengths(bytes)) {
        const std::string_view chunk = std::string_view(bytes).substr(at, length);
        ChunkRef ref{sha256Hex(chunk), static_cast<std::uint32_t>(length)};
        const fs::path path = store / chunkStorePath(ref.sha256);
        fs::create_directories(path.parent_path());
        // Named by the hash of the plain bytes but stored compressed, so a repeated chunk lands on
        // the same path again.
        std::ofstream(path, std::ios::binary) << compressChunk(chunk);
        file.chunks.push_back(std::move(ref));
        at += length;
    }
    return file;
}

}  // namespace

int main() {
    const testkit::TempDir scratch;
    const std::string old = testkit::randomBytes(kFileBytes, 50);
    std::string changed = old;
    // Seeds are fixed, so runs with the same standard library make the same edits.
    std::mt19937 random(51);
    std::uint64_t changedBytes = 0;
    for (int rewrite = 0; rewrite < 10; ++rewrite) {
        // Drawn in KiB, then shifted to bytes: 16 becomes 16384 and 128 becomes 131072.
        const std::size_t length = std::uniform_int_distribution<std::size_t>(16, 128)(random)
                                   << 10;
        // The upper bound leaves room for the whole rewrite, which then replaces equal lengths and
        // keeps the file size.
        const std::size_t at =
            std::uniform_int_distribution<std::size_t>(0, changed.size() - length)(random);
        changed.replace(at, length, testkit::randomBytes(length, 100 + rewrite));
        changedBytes += length;
    }
    // Everything after the middle moves 256 KiB on, so its old bytes can be reused only from a
    // different offset.
    changed.insert(changed.size() / 2, testkit::randomBytes(256 << 10, 60));
    changedBytes += 256 << 10;
    // Ten rewrites and one insertion, which allow 0.15 x 11 = 1.65 MiB on top of the changed
    // bytes.
    const int regions = 11;

    const fs::path www = scratch.path() / "www";
    const ManifestFile file = publishFile(changed, www / "chunks");
    const fs::path target = scratch.write("client/data/world.pak", old);

    const int port = bench::freeLoopbackPort();
    // The constructor returns only once the port accepts connections, so the first fetch needs no
    // retry loop here.
    bench::Nginx nginx(scratch.path(), www, port);
    ChunkFetcher fetcher(std::make_unique<HttpRequests>(workerHttpOptions("bench", ""),
                                                        kDefaultRequestsInFlight, steadyClock()),
                         {"http://127.0.0.1:" + std::to_string(port) + "/chunks/"}, steadyClock());
    StoreChunkSource source(fetcher);
    AssemblyCounts counts;
    const double seconds = bench::wallSeconds([&] {
        // The target appears twice: as the file to replace and, in the inner braces, as the one
        // old file to take chunks from.
        if (assembleFile({file, file.md5, target, {target}}, source, counts) !=
            UnpackResult::Replaced) {
            throw std::runtime_error("not assembled");
        }
    });
    if (testkit::md5TextOf(testkit::TempDir::read(target)) != file.md5) {
        throw std::runtime_error("assembled content differs");
    }
    // The target is only printed; missing it leaves the exit status at 0.
    std::printf(
        "delta: %.2f MiB fetched for %.2f MiB changed (%d regions; target at most %.2f "
        "MiB); %llu of %zu chunks fetched, assembled in %.2f s\n",
        counts.bytesFetched / kMiB, changedBytes / kMiB, regions,
        changedBytes / kMiB + 0.15 * regions, static_cast<unsigned long long>(counts.chunksFetched),
        file.chunks.size(), seconds);
    return 0;
}
