/*
 * Checks how an entry path with backslashes turns into a path below the client folder. One table
 * settles which entries are accepted at all, another how accepted names land on files and folders
 * that already exist in a different letter case. The second needs a real temporary folder, because
 * the answer depends on what the disk holds.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "patch/ClientPath.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

struct PathCase {
    // Used as the test's name suffix, so it may hold only letters, digits and underscores and must
    // not repeat within the suite.
    const char* name;
    std::string entryPath;
    std::optional<std::string> local;  // nothing: the entry names no client file
};

class ClientFilePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(ClientFilePathTest, JoinsOrRefuses) {
    // The test creates nothing under this folder, so accepted entries are expected in the letter
    // case they were written in.
    const auto local = clientFilePath("/games/client", GetParam().entryPath);
    if (GetParam().local) {
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(local->string(), *GetParam().local);
    } else {
        // The streamed text is evaluated only when the expectation fails, which is exactly when
        // there is a value to dereference.
        EXPECT_FALSE(local.has_value()) << local->string();
    }
}

// A component that is exactly ".." is refused behind either kind of separator, while dots within a
// longer name, as in "..x" or "f..txt", are kept. An entry needs one leading separator: the drive
// path has none, the network path and "//etc/passwd" have two. It must also end in a file name,
// which rules out "\" and "\data\".
INSTANTIATE_TEST_SUITE_P(
    Entries, ClientFilePathTest,
    testing::Values(PathCase{"Nested", "\\system\\ravel.exe", "/games/client/system/ravel.exe"},
                    PathCase{"Top", "\\a.txt", "/games/client/a.txt"},
                    PathCase{"DotsInsideAName", "\\data\\..x\\f..txt",
                             "/games/client/data/..x/f..txt"},
                    PathCase{"Blank", "\\my file.txt", "/games/client/my file.txt"},
                    PathCase{"Empty", "", std::nullopt},
                    PathCase{"NoLeadingSeparator", "system\\ravel.exe", std::nullopt},
                    PathCase{"ParentAtStart", "\\..\\evil.txt", std::nullopt},
                    PathCase{"ParentInside", "\\data\\..\\..\\evil.txt", std::nullopt},
                    PathCase{"ParentWithSlash", "\\data/../../evil.txt", std::nullopt},
                    PathCase{"ParentAtEnd", "\\data\\..", std::nullopt},
                    PathCase{"DrivePath", "C:\\Windows\\evil.dll", std::nullopt},
                    PathCase{"NetworkPath", "\\\\server\\share\\evil", std::nullopt},
                    PathCase{"PosixRoot", "//etc/passwd", std::nullopt},
                    PathCase{"OnlySeparator", "\\", std::nullopt},
                    PathCase{"FolderOnly", "\\data\\", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct CaseMapping {
    const char* name;
    std::vector<std::string> existing;  // relative paths; a trailing "/" makes a folder
    std::string entryPath;
    std::string local;  // relative to the client folder
};

class CaseMappingTest : public testing::TestWithParam<CaseMapping> {};

// Lists come from a case-insensitive file system: their names land on what the client folder
// already holds, whatever its case, and only what is missing in every case is new.
TEST_P(CaseMappingTest, MapsOntoExistingNames) {
    testkit::TempDir dir;
    // The folder is filled before the mapping, since the result is decided by the names found on
    // disk.
    dir.make(GetParam().existing);
    const auto local = clientFilePath(dir.path(), GetParam().entryPath);
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->string(), dir.path().string() + "/" + GetParam().local);
}

// For \DATA\x no folder matches exactly, so Data wins over dATA and data because byte 0x44 sorts
// before 0x64; \data\x takes data although Data would sort first. In \DATA\New\\b.txt the first
// part lands on data, New is missing, and from there on the text is kept, doubled separator
// included. Ё has its own case because it lies 0x50 from its small letter in Unicode, where the
// letters А to Я lie 0x20 from theirs. DATA does not match data1, so it is a new folder.
INSTANTIATE_TEST_SUITE_P(
    Entries, CaseMappingTest,
    testing::Values(
        CaseMapping{"FolderAndFile", {"data/x.pak"}, "\\DATA\\X.PAK", "data/x.pak"},
        CaseMapping{"NewFileInAnExistingFolder", {"data/"}, "\\Data\\New.pak", "data/New.pak"},
        CaseMapping{"NothingExists", {}, "\\NEW\\Sub\\a.txt", "NEW/Sub/a.txt"},
        CaseMapping{"RestKeptAsWrittenAfterTheFirstMissing",
                    {"data/"},
                    "\\DATA\\New\\\\b.txt",
                    "data/New//b.txt"},
        CaseMapping{"ExactNameWins", {"Data/x", "data/x"}, "\\data\\x", "data/x"},
        CaseMapping{"FirstInByteOrderWhenNoneIsExact",
                    {"data/x", "Data/x", "dATA/x"},
                    "\\DATA\\x",
                    "Data/x"},
        CaseMapping{
            "Cyrillic", {"данные/файл.txt", "Ёлка/"}, "\\ДАННЫЕ\\Файл.TXT", "данные/файл.txt"},
        CaseMapping{"CyrillicYo", {"ёлка/"}, "\\Ёлка\\a", "ёлка/a"},
        CaseMapping{"Greek", {"άλφα/ωμέγα"}, "\\άΛΦΑ\\ΩΜέΓΑ", "άλφα/ωμέγα"},
        CaseMapping{
            "SlashSeparators", {"system/ravel.exe"}, "\\System/Ravel.exe", "system/ravel.exe"},
        CaseMapping{"NotUtf8MatchesOnlyItself", {"caf\xE9/"}, "\\CAF\xE9\\a", "caf\xE9/a"},
        CaseMapping{"OnlyCaseMayDiffer", {"data1/"}, "\\DATA\\a", "DATA/a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EntryFileNameTest, IsTheLastComponent) {
    EXPECT_EQ(entryFileName("\\data\\sub\\model.pak"), "model.pak");
    // A top-level entry has only its leading separator, and taking what follows the last separator
    // still gives the whole name.
    EXPECT_EQ(entryFileName("\\a.txt"), "a.txt");
}

}  // namespace
}  // namespace corvane
