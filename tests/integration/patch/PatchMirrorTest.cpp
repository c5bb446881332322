#include "PatchRunFixture.h"
#include "integration/SignatureFaults.h"
#include "support/MirrorList.h"

namespace corvane::patchtest {
namespace {

const std::string kArchive = "//system/ravel.exe.zip";

// A host and a mirror that serves the same files from a folder of its own; the build names the
// host first.
class PatchMirrorTest : public PatchRunTest {
  public:
    PatchMirrorTest() {
        mirror.serveDirectory("/mirror/", root.path() / "mirror", kToken);
        writeClientFile("\\system\\ravel.exe", "old");
        list = "[CRITICAL]\r\n\\system\\ravel.exe;" + md5TextOf("new") + "\r\n[NORMAL]\r\n";
        setPatchList(list);
        writeFile(mirrorFolder / "patchlist.patchl", list);
        writeFile(mirrorFolder / "system" / "ravel.exe.zip", bzip2Of("new"));
        for (int n = 1; n <= 3; ++n) {
            writeFile(root.path() / "mirror" / "custom" / ("custom_patchlist" + std::to_string(n)) /
                          "list.patchl",
                      "custom line");
        }
    }

    void publishMirrorList(const std::string& text, bool sign) {
        writeFile(root.path() / "server" / kMirrorListName, text);
        if (sign) {
            StoredSerials serials(store);
            writeFile(root.path() / "server" / (std::string(kMirrorListName) + ".sig"),
                      *testkit::signatureFor(publisher, kMirrorListName, text,
                                             testkit::SignatureFault::None, serials));
        }
    }
    std::size_t mirrorRequests(const std::string& target) const {
        const auto seen = mirror.requests();
        return static_cast<std::size_t>(
            std::count_if(seen.begin(), seen.end(),
                          [&](const auto& request) { return request.target == target; }));
    }

    testkit::TestServer mirror;
    fs::path mirrorFolder = root.path() / "mirror" / "patchlist_3";
    SigningKey publisher = SigningKey::generate();
    std::string list;
};

// A host that cannot be reached, or that cannot serve the list now: the run's lists and files
// come from the build's mirror, the custom lists too where the build puts them on that host.
TEST_F(PatchMirrorTest, RunBeginsOnTheFirstHostThatAnswers) {
    settings.distMirrors = {mirror.url("/mirror/")};
    const std::string reachable = settings.distUrl;
    settings.distUrl = "http://127.0.0.1:1/dist/";
    settings.customUrl = settings.distUrl + "custom/";
    window.url = settings.distUrl + "patchlist_3/";

    runWorker();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\system\\ravel.exe")), "new");
    EXPECT_EQ(window.messageId.load(), 4);
    EXPECT_EQ(mirrorRequests("/mirror/patchlist_3//patchlist.patchl"), 1u);
    EXPECT_EQ(mirrorRequests("/mirror/patchlist_3" + kArchive), 1u);
    EXPECT_EQ(mirrorRequests("/mirror/custom/custom_patchlist3/list.patchl"), 1u);
    EXPECT_THAT(playerLog.text(),
                testing::HasSubstr("127.0.0.1:1/dist/mirrors.txt unavailable, the next host"));

    // The host answers again, but has no list to give now.
    writeClientFile("\\system\\ravel.exe", "old");
    settings.distUrl = reachable;
    settings.customUrl = server.url("/custom/");
    window.url = settings.distUrl + "patchlist_3/";
    server.route("/dist/patchlist_3//patchlist.patchl", testkit::Reply{.status = 503});

    runWorker();

    EXPECT_EQ(testkit::TempDir::read(clientFile("\\system\\ravel.exe")), "new");
    EXPECT_EQ(requestCount("/dist/patchlist_3//patchlist.patchl"), 1u);
    EXPECT_EQ(requestCount("/dist/patchlist_3" + kArchive), 0u);
    EXPECT_EQ(mirrorRequests("/mirror/patchlist_3//patchlist.patchl"), 2u);
    EXPECT_EQ(mirrorRequests("/mirror/patchlist_3" + kArchive), 2u);
}

// The host's mirror list brings a mirror for the file the host lacks; a build with a key takes
// the list only with its publisher's signature.
struct MirrorListCase {
    const char* name;
    bool keyed;
    bool signedList;
    bool fromMirror;
};

class PatchMirrorListTest : public PatchMirrorTest,
                            public testing::WithParamInterface<MirrorListCase> {};

TEST_P(PatchMirrorListTest, FileTheHostLacksComesFromAMirrorItNames) {
    if (GetParam().keyed) {
        settings.publisherKey = publisher.publicKeyHex();
        StoredSerials serials(store);
        writeFile(serverFolder / "patchlist.patchl.sig",
                  *testkit::signatureFor(publisher, "patchlist_3/patchlist.patchl", list,
                                         testkit::SignatureFault::None, serials));
    }
    publishMirrorList(
        "# where the files are too\nftp://127.0.0.1/not-a-base/ " + mirror.url("/mirror/") + "\n",
        GetParam().signedList);

    runWorker();

    EXPECT_EQ(requestCount("/dist/patchlist_3" + kArchive), 1u);
    EXPECT_EQ(mirrorRequests("/mirror/patchlist_3" + kArchive), GetParam().fromMirror ? 1u : 0u);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\system\\ravel.exe")),
              GetParam().fromMirror ? "new" : "old");
    EXPECT_EQ(window.messageId.load(), GetParam().fromMirror ? 4 : -1);
}

INSTANTIATE_TEST_SUITE_P(Builds, PatchMirrorListTest,
                         testing::Values(MirrorListCase{"WithoutKey", false, false, true},
                                         MirrorListCase{"KeyedSigned", true, true, true},
                                         MirrorListCase{"KeyedUnsigned", true, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::patchtest
