// The run's chunk fetcher against loopback stores: many chunks in order, a chunk tried again
// after the store could not serve it for a moment, one fetched from the next store, and the
// failures an assembly hears of.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "patch/ChunkCodec.h"
#include "patch/ChunkFetcher.h"
#include "patch/ChunkRouteError.h"
#include "platform/Ed25519.h"
#include "platform/Http.h"
#include "platform/HttpRequests.h"
#include "platform/HttpSetup.h"
#include "testkit/Content.h"
#include "testkit/ManualClock.h"
#include "testkit/TestServer.h"

namespace corvane {
namespace {

using testkit::Reply;
using testkit::TestServer;

// What a test store serves and what the fetcher must return: the reference a manifest would hold,
// and the bytes before compression.
struct StoredChunk {
    ChunkRef ref;
    std::string bytes;
};

// The seed sets both size and content, so seeds 1 and 2 give chunks of 20001 and 20002 bytes with
// different hashes. The reference describes the plain bytes, while the route serves them
// compressed.
StoredChunk storeChunk(TestServer& server, int seed) {
    const std::string bytes = testkit::randomBytes(20000 + seed, seed);
    StoredChunk chunk{{sha256Hex(bytes), static_cast<std::uint32_t>(bytes.size())}, bytes};
    server.route("/chunks/" + chunkStorePath(chunk.ref.sha256),
                 Reply{.body = compressChunk(bytes)});
    return chunk;
}

class ChunkFetcherTest : public testing::Test {
  protected:
    // The order of the stores is the order in which they are asked. The reference stays good until
    // the next call, which replaces the fetcher.
    ChunkFetcher& fetcherOf(std::vector<std::string> stores) {
        fetcher.emplace(std::make_unique<HttpRequests>(workerHttpOptions("test", ""), 4, clock),
                        std::move(stores), clock);
        return *fetcher;
    }
    // Moves the clock on while the future waits, as the backoff's seconds pass.
    template <typename T>
    T getAsTimePasses(std::shared_future<T>& result) {
        // Each 5 ms of real waiting moves the manual clock one step, so a backoff passes quickly
        // and the test need not know its length.
        while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            clock.advance(1);
        }
        return result.get();
    }

    TestServer primary;
    TestServer mirror;
    testkit::ManualClock clock;
    // Declared last and so destroyed first, while the clock and the servers it works with still
    // exist.
    std::optional<ChunkFetcher> fetcher;
};

// All 20 requests are made before any result is read, so chunks may be under way together, and
// each future must still give its own chunk.
TEST_F(ChunkFetcherTest, ManyChunksComeCheckedInTheirOrder) {
    ChunkFetcher& chunks = fetcherOf({primary.url("/chunks/")});
    std::vector<StoredChunk> stored;
    std::vector<std::shared_future<FetchedChunk>> results;
    for (int seed = 1; seed <= 20; ++seed) {
        stored.push_back(storeChunk(primary, seed));
        results.push_back(chunks.request(stored.back().ref));
    }
    std::uint64_t storedBytes = 0;
    for (std::size_t at = 0; at < stored.size(); ++at) {
        const FetchedChunk fetched = results[at].get();
        EXPECT_EQ(fetched.bytes, stored[at].bytes);
        EXPECT_EQ(fetched.storedBytes, compressChunk(stored[at].bytes).size());
        storedBytes += fetched.storedBytes;
    }
    // The counter adds up compressed sizes, as received, not the size of the unpacked chunks.
    EXPECT_EQ(chunks.receivedBytes(), storedBytes);
    EXPECT_LT(primary.connectionCount(), 20u) << "connections are reused";
}

TEST_F(ChunkFetcherTest, ChunksAskedAheadAreTakenOnceWithoutAnotherRequest) {
    ChunkFetcher& chunks = fetcherOf({primary.url("/chunks/")});
    const StoredChunk first = storeChunk(primary, 1);
    const StoredChunk second = storeChunk(primary, 2);
    // The first chunk is named twice but must be fetched once, which the count of two requests
    // below shows.
    chunks.fetchAhead({first.ref, second.ref, first.ref});
    EXPECT_EQ(chunks.request(second.ref).get().bytes, second.bytes);
    EXPECT_EQ(chunks.request(first.ref).get().bytes, first.bytes);
    EXPECT_EQ(primary.requests().size(), 2u);
    // Taken: asked again, it is fetched again.
    EXPECT_EQ(chunks.request(first.ref).get().bytes, first.bytes);
    EXPECT_EQ(primary.requests().size(), 3u);
}

// The route may change to the good reply only after the first request has met the 503; changed
// sooner, nothing would be tried again and the count would be one.
TEST_F(ChunkFetcherTest, StoreThatCannotServeForAMomentIsAskedAgain) {
    ChunkFetcher& chunks = fetcherOf({primary.url("/chunks/")});
    const StoredChunk chunk = storeChunk(primary, 1);
    const std::string target = "/chunks/" + chunkStorePath(chunk.ref.sha256);
    const Reply good{.body = compressChunk(chunk.bytes)};
    std::promise<void> refusing;
    primary.route(target, Reply{.status = 503,
                                .body = "busy",
                                .trickleGap = std::chrono::milliseconds(0),
                                .onTrickle = [&](std::size_t sent) {
                                    // A promise can be set once and a second set_value throws, so
                                    // only the call with nothing sent yet counts.
                                    if (sent == 0) {
                                        refusing.set_value();
                                    }
                                }});
    std::shared_future<FetchedChunk> result = chunks.request(chunk.ref);
    refusing.get_future().wait();
    primary.route(target, good);
    EXPECT_EQ(getAsTimePasses(result).bytes, chunk.bytes);
    EXPECT_EQ(primary.requests().size(), 2u);
}

// The first chunk costs one request to the primary, which lacks it, before the mirror is asked.
// The second goes straight to the mirror, so the primary's count stays at one.
TEST_F(ChunkFetcherTest, ChunkTheRunsHostLacksComesFromTheNextStore) {
    ChunkFetcher& chunks = fetcherOf({primary.url("/chunks/"), mirror.url("/chunks/")});
    const StoredChunk first = storeChunk(mirror, 1);
    const StoredChunk second = storeChunk(mirror, 2);
    EXPECT_EQ(chunks.request(first.ref).get().bytes, first.bytes);
    EXPECT_EQ(chunks.request(second.ref).get().bytes, second.bytes);
    // The second begins where the first was found.
    EXPECT_EQ(primary.requests().size(), 1u);
}

TEST_F(ChunkFetcherTest, FailuresAnAssemblyHearsOf) {
    ChunkFetcher& chunks = fetcherOf({primary.url("/chunks/"), mirror.url("/chunks/")});
    // No route is added for this chunk on either server, so both stores lack it.
    const StoredChunk missing{{sha256Hex("none"), 4}, "none"};
    EXPECT_THROW(chunks.request(missing.ref).get(), ChunkMissing);

    // Another chunk's bytes under this name, on both stores.
    const StoredChunk chunk = storeChunk(primary, 1);
    // Of the right size and properly compressed, so the hash is what fails. The loop also replaces
    // the good route that storeChunk made on the primary.
    const std::string other = compressChunk(testkit::randomBytes(chunk.bytes.size(), 9));
    for (TestServer* store : {&primary, &mirror}) {
        store->route("/chunks/" + chunkStorePath(chunk.ref.sha256), Reply{.body = other});
    }
    EXPECT_THROW(chunks.request(chunk.ref).get(), ChunkCorrupt);

    const StoredChunk stalled = storeChunk(primary, 2);
    primary.route("/chunks/" + chunkStorePath(stalled.ref.sha256),
                  Reply{.body = compressChunk(stalled.bytes), .stallAfter = 10});
    std::shared_future<FetchedChunk> cut = chunks.request(stalled.ref);
    // Waits until the reply hangs after its first 10 bytes, so disconnect cuts a transfer that is
    // under way and not one still to begin.
    primary.waitUntilStalled();
    chunks.disconnect();
    EXPECT_THROW(cut.get(), HttpTransferError);
    // The same chunk gave ChunkCorrupt above; the other error type shows that the disconnect now
    // decides the outcome, not the stores' content.
    EXPECT_THROW(chunks.request(chunk.ref).get(), HttpTransferError) << "and every later one";
}

}  // namespace
}  // namespace corvane
