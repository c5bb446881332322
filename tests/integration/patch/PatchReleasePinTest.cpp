// A run stays on the release it began with: the server folder is a link to one release folder,
// switched to another between the list and the archives.
#include <optional>
#include <string>
#include <vector>

#include "PatchRunFixture.h"
#include "patch/ReleaseFile.h"

namespace corvane::patchtest {
namespace {

using testing::Contains;
using testing::ElementsAre;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class PatchReleasePinTest : public PatchRunTest {
  public:
    PatchReleasePinTest() {
        fs::remove_all(serverFolder);
        releases = root.path() / "server" / "patchlist_3.releases";
        makeRelease(1, "first b");
        makeRelease(2, "second b");
        linkTo(1);
    }

    // A release folder whose list asks for \b.txt with `content`, as the publisher lays it out.
    void makeRelease(int number, const std::string& content) {
        const fs::path folder = releases / std::to_string(number);
        writeFile(folder / "patchlist.patchl",
                  "[CRITICAL]\r\n[NORMAL]\r\n\\b.txt;" + md5TextOf(content) + "\r\n");
        writeFile(folder / "b.txt.zip", bzip2Of(content));
        writeFile(folder / kReleaseFileName, releaseAddress("patchlist_3", number) + "\n");
    }
    // Switches the server folder the way a publish does: a new link renamed over the old.
    void linkTo(int number) {
        const fs::path next = root.path() / "server" / ".patchlist_3.switch";
        fs::create_directory_symlink(fs::path("patchlist_3.releases") / std::to_string(number),
                                     next);
        fs::rename(next, serverFolder);
    }
    // Every target but the mirror list, which each run reads first.
    std::vector<std::string> allTargets() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) {
            if (request.target != "/dist/mirrors.txt") {
                seen.push_back(request.target);
            }
        }
        return seen;
    }

    fs::path releases;
};

TEST_F(PatchReleasePinTest, RunThatBeganOnOneReleaseEndsOnItAfterASwitch) {
    bool switched = false;
    window.onStep = [&](const std::string& step) {
        if (!switched && step == "status Download : b.txt") {
            linkTo(2);
            switched = true;
        }
    };
    runWorker();

    ASSERT_TRUE(switched);
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\b.txt")), "first b");
    EXPECT_EQ(window.messageId.load(), 4);
    const std::string release = "/dist/patchlist_3.releases/1/";
    EXPECT_THAT(allTargets(),
                ElementsAre("/dist/patchlist_3/release.txt", release + "/patchlist.patchl",
                            customTarget(1), customTarget(2), customTarget(3),
                            release + "/patchlist.chunks", release + "/b.txt.zip"));
    // The files that change in place are revalidated by every cache on the way; archives not.
    for (const auto& request : server.requests()) {
        const bool archive = request.target.ends_with(".zip");
        EXPECT_EQ(request.cacheControl, archive ? "" : "no-cache") << request.target;
    }

    // The next run begins on the new release.
    runWorker();
    EXPECT_EQ(testkit::TempDir::read(clientFile("\\b.txt")), "second b");
    EXPECT_THAT(allTargets(), Contains("/dist/patchlist_3.releases/2//b.txt.zip"));
}

TEST_F(PatchReleasePinTest, WithoutOrWithAMalformedReleaseFileTheServerFolderIsRead) {
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no release file
        bool logged;
    };
    const std::vector<Case> cases{
        {"missing", std::nullopt, false},
        {"another server's release", "patchlist_4.releases/1/\n", true},
        {"not a number", "patchlist_3.releases/x/", true},
        {"no final slash", "patchlist_3.releases/1", true},
        {"outside the distribution", "../patchlist_3.releases/1/", true},
        {"two lines", "patchlist_3.releases/1/\npatchlist_3.releases/2/\n", true},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        fs::remove(clientFile("\\b.txt"));
        const fs::path file = releases / "2" / kReleaseFileName;
        fs::remove(file);
        if (each.text) {
            writeFile(file, *each.text);
        }
        linkTo(2);
        const std::size_t before = allTargets().size();
        const std::string complaint = "release file " + window.url + "release.txt names no release";
        const std::size_t complaintsBefore = occurrences(playerLog.text(), complaint);
        runWorker();

        EXPECT_EQ(testkit::TempDir::read(clientFile("\\b.txt")), "second b");
        const std::vector<std::string> seen = allTargets();
        EXPECT_THAT(
            std::vector<std::string>(seen.begin() + static_cast<long>(before), seen.end()),
            ElementsAre("/dist/patchlist_3/release.txt", "/dist/patchlist_3//patchlist.patchl",
                        customTarget(1), customTarget(2), customTarget(3),
                        "/dist/patchlist_3//patchlist.chunks", "/dist/patchlist_3//b.txt.zip"));
        EXPECT_EQ(occurrences(playerLog.text(), complaint),
                  complaintsBefore + (each.logged ? 1 : 0));
    }
}

}  // namespace
}  // namespace corvane::patchtest
