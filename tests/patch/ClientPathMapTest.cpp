/*
 * Runs scripted sequences of mappings through one ClientPathMap over a temporary client folder.
 * The steps of a case share the map and the disk, so what one step creates or removes is there, or
 * gone, when the next entry is mapped. Each answer is held against a written expectation and
 * against clientFilePath, which stands for a fresh look at the disk.
 */
#include "patch/ClientPathMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "patch/ClientPath.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

// One entry mapped during a run, and what the run then does in the client folder.
struct Step {
    std::string entryPath;
    std::string local;  // expected, relative to the client folder
    // Carried out after the step's checks, so a name is mapped before its own file is created.
    // Keep leaves the disk alone, which shows that mapping a name does not by itself reserve it.
    enum { Keep, Create, Remove } then = Keep;
    // Compared in each step, so a step that leaves it false also expects newInReadFolder to be
    // false.
    bool unlooked = false;  // expected: mapped without a look at the disk
};

struct MapCase {
    // Becomes part of the test's name, so it must be unique within the suite and made of letters,
    // digits and underscores.
    const char* name;
    std::vector<std::string> existing;  // relative paths; a trailing "/" makes a folder
    std::vector<Step> steps;
};

class ClientPathMapTest : public testing::TestWithParam<MapCase> {};

// Each folder is read once per run, yet the mapping stays that of a fresh look at the folder
// for everything the run itself adds or that disappears.
TEST_P(ClientPathMapTest, MapsAsAFreshLookWould) {
    testkit::TempDir dir;
    dir.make(GetParam().existing);
    ClientPathMap map(dir.path());
    for (const Step& step : GetParam().steps) {
        const auto local = map.clientFilePath(step.entryPath);
        ASSERT_TRUE(local.has_value()) << step.entryPath;
        EXPECT_EQ(local->local.string(), dir.path().string() + "/" + step.local) << step.entryPath;
        // The reference answer depends on the disk at this moment, so it has to be taken before
        // the step creates or removes anything.
        EXPECT_EQ(local->local, clientFilePath(dir.path(), step.entryPath)) << step.entryPath;
        EXPECT_EQ(local->newInReadFolder, step.unlooked) << step.entryPath;
        if (step.then == Step::Create) {
            // The folders come from the mapped path and the file from the expected one. The two
            // agree only if the checks above held.
            std::filesystem::create_directories(local->local.parent_path());
            dir.write(step.local, "x");
        } else if (step.then == Step::Remove) {
            std::filesystem::remove(local->local);
        }
    }
}

// In NewNamesInAReadFolderNeedNoLook, b is the first name in data and counts as looked up, c under
// the same spelling does not, and the folder spelled DATA does again. B then lands on the b
// created by the first step. Between aB and Ab the latter wins, as byte 0x41 sorts before 0x61. A
// lone \xE9 is not valid UTF-8 and matches only the same byte, though the ASCII letters beside it
// still match in either case; \xC3\xA9 is a different name, so CAF keeps its spelling.
INSTANTIATE_TEST_SUITE_P(
    Runs, ClientPathMapTest,
    testing::Values(MapCase{"CreatedFileFoundInAnotherCase",
                            {"data/old.pak"},
                            {{"\\data\\zz.pak", "data/zz.pak"},
                             {"\\Data\\New.pak", "data/New.pak", Step::Create},
                             {"\\DATA\\NEW.PAK", "data/New.pak"}}},
                    MapCase{"CreatedFoldersFoundInAnotherCase",
                            {},
                            {{"\\NEW\\Sub\\a.txt", "NEW/Sub/a.txt", Step::Create},
                             {"\\new\\sub\\B.txt", "NEW/Sub/B.txt", Step::Create},
                             {"\\New\\SUB\\b.TXT", "NEW/Sub/B.txt"}}},
                    MapCase{"NewNamesInAReadFolderNeedNoLook",
                            {"data/a"},
                            {{"\\data\\b", "data/b", Step::Create},
                             {"\\data\\c", "data/c", Step::Keep, true},
                             {"\\DATA\\d", "data/d"},
                             {"\\data\\A", "data/a"},
                             {"\\data\\B", "data/b"}}},
                    MapCase{"MappedButNeverCreatedIsNotTaken",
                            {"data/"},
                            {{"\\data\\X.txt", "data/X.txt"}, {"\\data\\x.TXT", "data/x.TXT"}}},
                    MapCase{"RemovedIsNotTaken",
                            {"data/Old.txt"},
                            {{"\\data\\old.TXT", "data/Old.txt", Step::Remove},
                             {"\\data\\OLD.txt", "data/OLD.txt"}}},
                    MapCase{"FirstInByteOrderAmongRead",
                            {"data/aB/", "data/Ab/"},
                            {{"\\data\\c", "data/c"},
                             {"\\DATA\\AB\\f", "data/Ab/f"},
                             {"\\DATA\\\\x", "data//x"}}},
                    MapCase{"CyrillicAndNotUtf8",
                            {"данные/", "caf\xE9/"},
                            {{"\\ДАННЫЕ\\Файл.txt", "данные/Файл.txt", Step::Create},
                             {"\\данные\\ФАЙЛ.TXT", "данные/Файл.txt"},
                             {"\\CAF\xE9\\a", "caf\xE9/a"},
                             {"\\CAF\xC3\xA9\\a", "CAF\xC3\xA9/a"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
