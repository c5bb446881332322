#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "patch/ClientPath.h"

namespace corvane {
namespace {

struct PathCase {
    const char* name;
    std::string entryPath;
    std::optional<std::string> local;  // nothing: the entry names no client file
};

class ClientFilePathTest : public testing::TestWithParam<PathCase> {};

TEST_P(ClientFilePathTest, JoinsOrRefuses) {
    const auto local = clientFilePath("/games/client", GetParam().entryPath);
    if (GetParam().local) {
        ASSERT_TRUE(local.has_value());
        EXPECT_EQ(local->string(), *GetParam().local);
    } else {
        EXPECT_FALSE(local.has_value()) << local->string();
    }
}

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

TEST(EntryFileNameTest, IsTheLastComponent) {
    EXPECT_EQ(entryFileName("\\data\\sub\\model.pak"), "model.pak");
    EXPECT_EQ(entryFileName("\\a.txt"), "a.txt");
}

}  // namespace
}  // namespace corvane
