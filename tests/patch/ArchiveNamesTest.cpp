#include "patch/ArchiveNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

struct ArchiveCase {
    const char* name;
    std::vector<std::string> listed;
    std::string entry;
    std::string archive;  // of the target "/c/a/file"
};

class ArchiveNamesTest : public testing::TestWithParam<ArchiveCase> {};

TEST_P(ArchiveNamesTest, ArchiveTakesNoListedName) {
    ArchiveNames names;
    for (const std::string& path : GetParam().listed) {
        names.addListed(path);
    }
    EXPECT_EQ(names.archiveOf("/c/a/file", GetParam().entry).string(), GetParam().archive);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ArchiveNamesTest,
    testing::Values(
        ArchiveCase{"OrdinaryList", {"\\a\\file", "\\a\\other.zip"}, "\\a\\file", "/c/a/file.zip"},
        ArchiveCase{"ZipNameListed", {"\\a\\file", "\\a\\file.zip"}, "\\a\\file", "/c/a/file;zip"},
        ArchiveCase{"ZipNameInAnotherCase", {"\\A\\FILE.ZIP"}, "\\a\\file", "/c/a/file;zip"},
        ArchiveCase{
            "ZipNameWithEmptyAndDotComponents", {"\\a\\\\.\\file.zip"}, "/a/file", "/c/a/file;zip"},
        ArchiveCase{
            "ZipNameIsAListedFolder", {"\\a\\file.zip\\inner.txt"}, "\\a\\file", "/c/a/file;zip"},
        ArchiveCase{"ZipOfZipIsNoClash", {"\\a\\file.zip.zip"}, "\\a\\file", "/c/a/file.zip"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvane
