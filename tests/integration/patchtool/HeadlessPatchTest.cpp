/*
 * Drives whole patch runs through HeadlessPatch against a local HTTP server and checks the exit
 * status, the printed lines and the files left in the client folder. A test publishes a server
 * folder, may override single addresses with faulty replies, then starts the run on the test's own
 * thread. Settings, registry and output stream belong to the fixture, so a second run in the same
 * test sees the client folder and store that the first one left, and its output is added to the
 * same stream. Exit statuses checked are 0 for success, 1 for an error and 130 for a cancel.
 */
#include "tools/patch/HeadlessPatch.h"

#include <gmock/gmock.h>

#include <gtest/gtest.h>
#include <atomic>

#include <chrono>
#include <sstream>
#include <thread>

#include "integration/patch/PatchRunFixture.h"
#include "platform/Clock.h"
#include "settings/StoredSettings.h"
#include "testkit/EnvGuard.h"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using patchtest::kToken;
using patchtest::writeFile;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testkit::bzip2Of;
using testkit::md5TextOf;

// Splits at line feeds and drops them, so "a\nb\n" gives two entries with no empty one at the end,
// and empty text gives none. A carriage return would stay in its line and make an exact match
// fail.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// A client folder, the server's folders on the fault-injecting server, and the store of a
// launcher that has never run.
class HeadlessPatchTest : public testing::Test {
  public:
    HeadlessPatchTest() : registry(root.path() / "user.reg"), inRoot(root.path()) {
        server.serveDirectory("/dist/", root.path() / "server", kToken);
        for (int n = 1; n <= 3; ++n) {
            server.route("/custom/custom_patchlist" + std::to_string(n) + "/list.patchl",
                         testkit::Reply{.body = "custom line"});
        }
        settings.distUrl = server.url("/dist/");
        settings.customUrl = server.url("/custom/");
        settings.userAgent = kToken;
        settings.currentVersion = "1.1";
    }

    // Lays out one server folder as the run expects it: the list carries the MD5 of the unpacked
    // content, while the file beside it is bzip2 data under the name plus ".zip". For "a.txt" the
    // entry is "\a.txt;" and the digest, and the file is "a.txt.zip". Entries go under [NORMAL];
    // [CRITICAL] stays empty.
    void publish(int serverNumber, const std::vector<std::pair<std::string, std::string>>& files) {
        const fs::path folder =
            root.path() / "server" / ("patchlist_" + std::to_string(serverNumber));
        std::string list = "[CRITICAL]\r\n[NORMAL]\r\n";
        for (const auto& [name, content] : files) {
            list += "\\" + name + ";" + md5TextOf(content) + "\r\n";
            writeFile(folder / (name + ".zip"), bzip2Of(content));
        }
        writeFile(folder / "patchlist.patchl", list);
    }

    PatchOptions inClient() const {
        PatchOptions options;
        options.server = 3;
        options.dir = client.string();
        return options;
    }

    int run(const PatchOptions& options, ConsoleMode mode = ConsoleMode::Lines) {
        return run(options, mode, clock);
    }
    // Replaces the HeadlessPatch of an earlier run, but leaves the text in the output stream; a
    // test that compares the lines of a second run must clear the stream first.
    int run(const PatchOptions& options, ConsoleMode mode, const Clock& runClock) {
        patch.emplace(options, settings, registry, out, mode, runClock);
        return patch->run();
    }

    // Declared first because the client path, the registry file and the directory guard are built
    // from it. Members are destroyed in reverse order, so the guard, declared last, goes first and
    // this folder goes after everything that uses it.
    testkit::TempDir root;
    fs::path client = root.path() / "client";
    testkit::TestServer server;
    Registry registry;
    BuildSettings settings;
    SteadyClock clock;
    std::ostringstream out;
    std::optional<HeadlessPatch> patch;
    testkit::CurrentDirGuard inRoot;
};

TEST_F(HeadlessPatchTest, RepairsAClientThenFindsItUpToDate) {
    // One file is stale and the other missing, so both reasons for a download are covered. The
    // status lines name "data/b.bin" by its last part alone.
    publish(3, {{"a.txt", "alpha"}, {"data/b.bin", "beta"}});
    writeFile(client / "a.txt", "stale");

    EXPECT_EQ(run(inClient()), 0);
    EXPECT_THAT(lines(out.str()),
                ElementsAre("Scan of files, please wait", "Download : a.txt", "Updating : a.txt",
                            "Download : b.bin", "Updating : b.bin",
                            "All files were successfully updated!"));
    EXPECT_EQ(testkit::TempDir::read(client / "a.txt"), "alpha");
    EXPECT_EQ(testkit::TempDir::read(client / "data" / "b.bin"), "beta");

    // The files now match the digests in the list, so the second run must print no download lines.
    out.str("");
    EXPECT_EQ(run(inClient()), 0);
    EXPECT_THAT(lines(out.str()),
                ElementsAre("Scan of files, please wait", "Your patch is up to date."));
}

// A clock that moves a second at each reading: the waits before tries again pass at once.
class HurryingClock : public Clock {
  public:
    // The first reading is 1, the next 2. The counter is atomic so that readings from several
    // threads stay distinct, and mutable because now() is const.
    double now() const override { return seconds_.fetch_add(1) + 1; }

  private:
    mutable std::atomic<double> seconds_{0};
};

struct FailureCase {
    const char* name;
    testkit::Reply fileReply;  // what the server answers for the one file
    const char* listStatus;    // "" serves the list
    // Matchers rather than plain strings, because the wait printed in a retry line is not fixed.
    std::vector<testing::Matcher<std::string>> expected;
};

class HeadlessPatchFailure : public HeadlessPatchTest,
                             public testing::WithParamInterface<FailureCase> {};

TEST_P(HeadlessPatchFailure, EndsOnTheErrorTextWithStatusOne) {
    publish(3, {{"a.txt", "alpha"}});
    // The double slash belongs to the address the run asks for; with a single one the route would
    // not stand in for the published file.
    server.route("/dist/patchlist_3//a.txt.zip", GetParam().fileReply);
    if (std::string(GetParam().listStatus) == "404") {
        server.route("/dist/patchlist_3//patchlist.patchl", testkit::Reply{.status = 404});
    }
    const HurryingClock hurrying;
    EXPECT_EQ(run(inClient(), ConsoleMode::Lines, hurrying), 1);
    EXPECT_THAT(lines(out.str()), ElementsAreArray(GetParam().expected));
    EXPECT_FALSE(fs::exists(client / "a.txt"));
}

const std::vector<testing::Matcher<std::string>> kFileFailed = {
    "Scan of files, please wait", "Download : a.txt", "Updating : a.txt",
    "Error, please try late again"};

// A transfer cut at every try: tried again five times, then the file fails.
std::vector<testing::Matcher<std::string>> failedAfterTheTries() {
    // Five retries make six downloads: one opening line, five pairs of download and retry, then
    // three closing lines, 14 in all. "Updating" appears just once, after the last try.
    std::vector<testing::Matcher<std::string>> expected = {"Scan of files, please wait"};
    for (int retry = 1; retry <= 5; ++retry) {
        expected.push_back("Download : a.txt");
        expected.push_back(testing::MatchesRegex("Retry " + std::to_string(retry) +
                                                 " of 5 in [0-9]+ s : a\\.txt"));
    }
    for (const char* line :
         {"Download : a.txt", "Updating : a.txt", "Error, please try late again"}) {
        expected.push_back(line);
    }
    return expected;
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, HeadlessPatchFailure,
    testing::Values(
        FailureCase{
            "ListMissing", testkit::Reply{}, "404", {"An error occurred, try again later."}},
        FailureCase{"FileMissing", testkit::Reply{.status = 404}, "", kFileFailed},
        FailureCase{"FileNotBzip2", testkit::Reply{.body = "plain text"}, "", kFileFailed},
        FailureCase{"FileCutShort", testkit::Reply{.body = bzip2Of("alpha"), .closeAfter = 10}, "",
                    failedAfterTheTries()}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Ctrl+C while the host has stopped sending: the transfer is broken at once, not after the
// worker's stall time-out, and the run ends cancelled.
TEST_F(HeadlessPatchTest, CancelDuringAStalledDownloadEndsCancelled) {
    // The second file shows that a cancelled run does not go on to the next one.
    publish(3, {{"a.txt", "alpha"}, {"b.txt", "beta"}});
    server.route("/dist/patchlist_3//a.txt.zip",
                 testkit::Reply{.body = bzip2Of("alpha"), .stallAfter = 5});
    std::chrono::steady_clock::time_point cancelledAt;
    // The thread starts before the patch object exists, but touches it only once the server has
    // stalled on a.txt, which takes a run already under way. The time is noted before the cancel
    // is requested, so a run ended by the cancel finds it set.
    std::thread ctrlC([&] {
        server.waitUntilStalled();
        cancelledAt = std::chrono::steady_clock::now();
        patch->requestCancel();
    });
    patch.emplace(inClient(), settings, registry, out, ConsoleMode::Lines, clock);
    const int status = patch->run();
    const auto took = std::chrono::steady_clock::now() - cancelledAt;
    ctrlC.join();

    // 130 is the shell convention for a program ended by Ctrl+C: 128 plus signal number 2.
    EXPECT_EQ(status, 130);
    EXPECT_THAT(lines(out.str()),
                ElementsAre("Scan of files, please wait", "Download : a.txt", "Updating : a.txt",
                            "Cancel", "You canceled Updates."));
    EXPECT_FALSE(fs::exists(client / "a.txt"));
    EXPECT_FALSE(fs::exists(client / "b.txt"));
    std::cout << "cancel to end: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
    EXPECT_LT(took, std::chrono::seconds(10)) << "ended by the stall time-out, not the cancel";
}

// What the options leave open is the launcher's own choice: server, its folder, language.
TEST_F(HeadlessPatchTest, DefaultsComeFromTheLaunchersStore) {
    publish(2, {{"a.txt", "alpha"}});
    ConfigStore store(registry);
    // The chosen number picks the other keys and the server folder: 2 leads to ClientDirectory2,
    // patchlist_2 and lastUpdate2. Only folder 2 is published, so a run on another server would
    // find no list.
    store.WriteInteger("Settings", "serverNum", 2);
    store.WriteString("Settings", "ClientDirectory2", (root.path() / "second").string());
    store.WriteInteger("Settings", "Language", 0);

    EXPECT_EQ(run(PatchOptions{}), 0);
    EXPECT_THAT(lines(out.str()),
                ElementsAre("Идет проверка файлов, пожалуйста подождите!", "Скачиваю : a.txt",
                            "Обновляю : a.txt", "All files were successfully updated!"));
    EXPECT_EQ(testkit::TempDir::read(root.path() / "second" / "a.txt"), "alpha");
    EXPECT_NE(store.ReadString("Settings", "lastUpdate2", ""), "");
}

// The host is reachable only through a forward proxy, which gets each whole address as its
// request's target: the stored proxy carries the run, and --proxy replaces it.
TEST_F(HeadlessPatchTest, TheProxyFromTheStoreOrTheCommandLineCarriesTheRun) {
    publish(3, {{"a.txt", "alpha"}});
    // Nothing is expected to listen on port 1, so a run that bypasses the proxy cannot succeed.
    settings.distUrl = "http://127.0.0.1:1/dist/";
    settings.customUrl = "http://127.0.0.1:1/custom/";
    testkit::TestServer proxy;
    proxy.serveDirectory(settings.distUrl, root.path() / "server", kToken);
    for (int n = 1; n <= 3; ++n) {
        proxy.route(settings.customUrl + "custom_patchlist" + std::to_string(n) + "/list.patchl",
                    testkit::Reply{.body = "custom line"});
    }
    // Clears the variable for this test, so that a proxy set on the machine cannot decide the
    // outcome.
    testkit::EnvGuard noEnvironmentProxy("http_proxy", std::nullopt);
    ConfigStore store(registry);
    storeProxy(store, proxy.url(""));

    EXPECT_EQ(run(inClient()), 0);
    EXPECT_EQ(testkit::TempDir::read(client / "a.txt"), "alpha");
    EXPECT_EQ(proxy.requests().front().target, "http://127.0.0.1:1/dist/mirrors.txt");

    // The stored proxy is now a dead address, so success proves that the option won. The stale
    // file forces a new download instead of passing on the first run's copy.
    storeProxy(store, "http://127.0.0.1:1");
    PatchOptions options = inClient();
    options.proxy = proxy.url("");
    writeFile(client / "a.txt", "stale");
    EXPECT_EQ(run(options), 0);
    EXPECT_EQ(testkit::TempDir::read(client / "a.txt"), "alpha");
}

TEST_F(HeadlessPatchTest, JsonReportsOneObjectPerEvent) {
    // The quote in the file name checks that text is escaped inside the JSON strings.
    publish(3, {{"a\"b.txt", "alpha"}});
    EXPECT_EQ(run(inClient(), ConsoleMode::Json), 0);
    const std::vector<std::string> events = lines(out.str());
    EXPECT_THAT(events, testing::Contains(R"({"event":"status","text":"Download : a\"b.txt"})"));
    EXPECT_THAT(events,
                testing::Contains(
                    R"({"event":"message","id":4,"text":"All files were successfully updated!"})"));
    EXPECT_EQ(events.back(), R"({"event":"end","exit":0})");
    for (const std::string& event : events) {
        EXPECT_EQ(event.front(), '{');
        EXPECT_EQ(event.back(), '}');
    }
}

}  // namespace
}  // namespace corvane
