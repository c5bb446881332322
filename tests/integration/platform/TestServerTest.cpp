/*
 * Drives testkit's HTTP server through the real Http client, so each expectation covers a whole
 * request and its reply. The tests look at how a folder is mapped to URLs, which of two matching
 * sources answers, how a user agent gates files, and how the server shuts down under a stalled
 * reply. Each test builds its own server and client.
 */
#include "platform/Http.h"
#include "testkit/TempDir.h"
#include "testkit/TestServer.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

using testkit::Reply;
using testkit::TestServer;

// The folder mapping that the patch engine's tests rely on.
TEST(TestServerFolder, ServesFilesBelowItsFolderOnly) {
    testkit::TempDir root;
    root.write("files/data/a b.txt.zip", "payload");
    root.write("secret.txt", "outside");
    TestServer server;
    server.serveDirectory("/patchlist_1/", root.path() / "files");
    Http http;

    // The request reaches the server with forward slashes and the space as %20. The doubled slash
    // stays in the target, yet the file is still found.
    EXPECT_EQ(http.getText(server.url("/patchlist_1/\\data\\a b.txt.zip")), "payload");
    EXPECT_EQ(server.requests().back().target, "/patchlist_1//data/a%20b.txt.zip");

    const auto statusOf = [&](const std::string& target) {
        try {
            http.getText(server.url(target));
            return 200;
        } catch (const HttpStatusError& error) {
            return error.code();
        }
    };
    EXPECT_EQ(statusOf("/patchlist_1/data/missing.zip"), 404);
    EXPECT_EQ(statusOf("/patchlist_1/data"), 404);
    // secret.txt does exist one level above the served folder, so 403 means refused, not absent.
    // The %2E%2E spelling shows that escaped dots are refused too.
    EXPECT_EQ(statusOf("/patchlist_1/../secret.txt"), 403);
    EXPECT_EQ(statusOf("/patchlist_1/%2E%2E/secret.txt"), 403);
    EXPECT_EQ(statusOf("/elsewhere/data/a%20b.txt.zip"), 404);
}

TEST(TestServerFolder, RouteWinsOverFolderAndAgentGatesFiles) {
    testkit::TempDir root;
    root.write("Version.txt", "from file");
    TestServer server;
    server.serveDirectory("/", root.path(), "AGENT");
    server.route("/Version.txt", Reply{.body = "from route"});
    Http http;
    EXPECT_EQ(http.getText(server.url("/Version.txt")), "from route");
    root.write("other.txt", "gated");
    EXPECT_THROW(http.getText(server.url("/other.txt")), HttpStatusError);
    http.setUserAgent("AGENT");
    EXPECT_EQ(http.getText(server.url("/other.txt")), "gated");
}

TEST(TestServer, StopsWhileAClientStillStalls) {
    Http http;
    // Far longer than the test needs, so the server going away ends the read, not this timeout.
    http.setReadTimeoutMs(30000);
    auto server = std::make_unique<TestServer>();
    server->route("/stall", Reply{.body = "0123", .stallAfter = 2});
    std::thread client(
        [&] { EXPECT_THROW(http.getText(server->url("/stall")), HttpTransferError); });
    // Once the reply has stalled, the client thread has finished calling url(), so the reset
    // cannot pull the server from under that call.
    server->waitUntilStalled();
    server.reset();
    client.join();
}

}  // namespace
}  // namespace corvane
