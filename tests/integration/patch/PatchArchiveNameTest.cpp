// A list that names a file and, beside it, the file's name followed by ".zip": the first one's
// archive must not take the second one's place.
#include <string>
#include <vector>

#include "PatchRunFixture.h"

namespace corvane::patchtest {
namespace {

// Runs the patch worker over small tables of listed files in which one name is the other plus
// ".zip". The test body turns each table into served archives, files already in the client folder
// and a patch list, then runs the worker to its end. What it expects comes from the same rows:
// each file's content, the exact set of files left in the client folder, and one archive request
// for each file that was not up to date.
struct ListedFile {
    std::string path;
    std::string content;
    bool upToDate;  // the client already holds this content
    bool critical;
    std::string onDisk = {};  // the name the client folder holds it under, when not `path`
};

struct ArchiveNameCase {
    // Becomes part of the gtest test name, so it must be unique and hold only letters, digits and
    // underscores.
    const char* name;
    std::vector<ListedFile> files;
    bool fastCheck;
    int requests;
};

class PatchArchiveNameTest : public PatchRunTest,
                             public testing::WithParamInterface<ArchiveNameCase> {};

TEST_P(PatchArchiveNameTest, EachListedFileKeepsItsOwnContent) {
    const ArchiveNameCase& param = GetParam();
    // The sections are gathered apart and joined critical first, whatever the order of the rows.
    // That is how ZipNameBeforeTheFile lists `file.zip` ahead of `file`, though its row comes
    // second.
    std::string critical = "[CRITICAL]\r\n";
    std::string normal = "[NORMAL]\r\n";
    std::set<std::string> expectedFiles;
    for (const ListedFile& file : param.files) {
        const std::string onDisk = file.onDisk.empty() ? file.path : file.onDisk;
        // Up-to-date files are served too, so a needless request would succeed and only the count
        // below would show it.
        serveFile(file.path, file.content);
        if (file.upToDate) {
            writeClientFile(onDisk, file.content);
        }
        (file.critical ? critical : normal) += file.path + ";" + md5TextOf(file.content) + "\r\n";
        // `\a\file` becomes `/a/file`, and dropping the first character gives `a/file`, relative
        // to the client folder.
        expectedFiles.insert(slashed(onDisk).substr(1));
    }
    setPatchList(critical + normal);
    window.criticalCheck = param.fastCheck;
    window.requests = param.requests;

    runWorker();

    for (const ListedFile& file : param.files) {
        const std::string onDisk = file.onDisk.empty() ? file.path : file.onDisk;
        EXPECT_EQ(testkit::TempDir::read(clientFile(onDisk)), file.content) << file.path;
    }
    // The whole set is compared, so an archive or working file left behind fails the test as well.
    EXPECT_EQ(clientFiles(), expectedFiles);
    EXPECT_EQ(window.messageId.load(), 4);  // "All files were successfully updated!"
    // The host is asked for the same names as for any list.
    for (const ListedFile& file : param.files) {
        // On the host the names do not clash: `\a\file` is asked for as `//a/file.zip` and
        // `\a\file.zip` as `//a/file.zip.zip`.
        EXPECT_EQ(requestCount("/dist/patchlist_3/" + slashed(file.path) + ".zip"),
                  file.upToDate ? 0u : 1u)
            << file.path;
    }
}

// Only BothInFlightAtOnce allows more than one request at a time, and only
// ZipNameOutsideTheFastCheck turns the fast check on, with `file` critical and `file.zip` not. The
// last row alone sets `onDisk`, as its listed and stored names differ in case.
INSTANTIATE_TEST_SUITE_P(
    Lists, PatchArchiveNameTest,
    testing::Values(ArchiveNameCase{"FileBeforeItsZipName",
                                    {{"\\a\\file", "the file", false, false},
                                     {"\\a\\file.zip", "the zip file", false, false}},
                                    false,
                                    1},
                    ArchiveNameCase{"ZipNameBeforeTheFile",
                                    {{"\\a\\file", "the file", false, false},
                                     {"\\a\\file.zip", "the zip file", false, true}},
                                    false,
                                    1},
                    ArchiveNameCase{"BothInFlightAtOnce",
                                    {{"\\a\\file", "the file", false, false},
                                     {"\\a\\file.zip", "the zip file", false, false}},
                                    false,
                                    8},
                    ArchiveNameCase{"ZipNameUpToDateAndNotQueued",
                                    {{"\\a\\file", "the file", false, false},
                                     {"\\a\\file.zip", "the zip file", true, false}},
                                    false,
                                    1},
                    ArchiveNameCase{"ZipNameOutsideTheFastCheck",
                                    {{"\\a\\file", "the file", false, true},
                                     {"\\a\\file.zip", "the zip file", true, false}},
                                    true,
                                    1},
                    ArchiveNameCase{
                        "ZipNameInAnotherCase",
                        {{"\\a\\file", "the file", false, false},
                         {"\\a\\FILE.ZIP", "the zip file", true, false, "\\a\\file.zip"}},
                        false,
                        1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane::patchtest
