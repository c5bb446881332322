#include "settings/StoredSettings.h"

#include <gtest/gtest.h>

#include <string>

#include "testkit/TempDir.h"

namespace corvane {
namespace {

class StoredSettingsTest : public testing::Test {
  protected:
    std::string raw(const std::string& ident) { return store.ReadString("Settings", ident, "-"); }

    testkit::TempDir temp;
    Registry registry{temp.path() / "user.reg"};
    ConfigStore store{registry};
};

TEST_F(StoredSettingsTest, AnEmptyStoreGivesEveryDefault) {
    EXPECT_EQ(storedLanguage(store), 1);
    EXPECT_EQ(storedServer(store), 3);
    EXPECT_EQ(storedRequestsInFlight(store), 32);
    for (int server = 1; server <= 4; ++server) {
        EXPECT_EQ(clientDirectory(store, server, "/started/here"), "/started/here");
        EXPECT_EQ(lastUpdate(store, server), "unknown");
    }
}

TEST_F(StoredSettingsTest, EachValueLivesUnderItsOwnName) {
    storeLanguage(store, 0);
    storeServer(store, 2);
    storeClientDirectory(store, 2, "/games/two");
    storeClientDirectory(store, 4, "");
    stampLastUpdate(store, 4, "12/17/26 06:00:00");
    EXPECT_EQ(raw("Language"), "0");
    EXPECT_EQ(raw("serverNum"), "2");
    EXPECT_EQ(raw("ClientDirectory2"), "/games/two");
    EXPECT_EQ(raw("lastUpdate4"), "12/17/26 06:00:00");
    EXPECT_EQ(storedLanguage(store), 0);
    EXPECT_EQ(storedServer(store), 2);
    EXPECT_EQ(clientDirectory(store, 2, "/elsewhere"), "/games/two");
    // A stored empty text is a value, not a missing one.
    EXPECT_EQ(clientDirectory(store, 4, "/elsewhere"), "");
    EXPECT_EQ(lastUpdate(store, 4), "12/17/26 06:00:00");
    EXPECT_EQ(lastUpdate(store, 1), "unknown");
}

TEST_F(StoredSettingsTest, OnlyServersOneToFourGetAStamp) {
    for (int server : {0, 5, -1}) {
        stampLastUpdate(store, server, "stamp");
        EXPECT_EQ(raw("lastUpdate" + std::to_string(server)), "-") << server;
    }
    EXPECT_FALSE(isServer(0));
    EXPECT_TRUE(isServer(1));
    EXPECT_TRUE(isServer(4));
    EXPECT_FALSE(isServer(5));
}

// A stored count of requests in flight outside 1 to 64 reads as the nearest that is allowed.
TEST_F(StoredSettingsTest, RequestsInFlightStayWithinTheirRange) {
    for (const auto& [stored, read] :
         {std::pair{1, 1}, {3, 3}, {64, 64}, {0, 1}, {-5, 1}, {500, 64}}) {
        store.WriteInteger("Settings", "RequestsInFlight", stored);
        EXPECT_EQ(storedRequestsInFlight(store), read) << stored;
    }
}

// The bound of the kept downloads is the caller's default until a decimal count is stored.
TEST_F(StoredSettingsTest, KeptDownloadsLimitReadsOnlyADecimalCount) {
    EXPECT_EQ(storedKeptDownloadsLimit(store), std::nullopt);
    storeKeptDownloadsLimit(store, std::uint64_t{3} << 30);
    EXPECT_EQ(store.ReadString("Settings", "KeptDownloadsLimit", ""), "3221225472");
    EXPECT_EQ(storedKeptDownloadsLimit(store), std::uint64_t{3} << 30);
    for (const auto& [stored, read] : {std::pair<std::string, std::optional<std::uint64_t>>{"0", 0},
                                       {"", std::nullopt},
                                       {"-1", std::nullopt},
                                       {"2 GiB", std::nullopt},
                                       {"99999999999999999999", std::nullopt}}) {
        store.WriteString("Settings", "KeptDownloadsLimit", stored);
        EXPECT_EQ(storedKeptDownloadsLimit(store), read) << stored;
    }
}

}  // namespace
}  // namespace corvane
