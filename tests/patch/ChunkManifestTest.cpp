// The chunk manifest's text form: what it writes reads back, and nothing else is taken.
#include <gtest/gtest.h>

#include <string>

#include "patch/ChunkManifest.h"
#include "patch/ChunkRouteError.h"
#include "patch/Chunker.h"

namespace corvane {
namespace {

const std::string kShaA(64, 'a');
const std::string kShaB(64, 'b');
const std::string kMd5 = "0123456789ABCDEF0123456789ABCDEF";

std::string manifestText(const std::string& fileLine, const std::string& chunkLines,
                         const std::string& end = "end 1\n") {
    return "corvane-chunk-manifest 1\n" + fileLine + chunkLines + end;
}

std::string fileLine(const std::string& size, const std::string& count,
                     const std::string& path = "\\data\\a b.bin") {
    return "file " + size + " " + kMd5 + " " + kShaA + " " + count + " " + path + "\n";
}

TEST(ChunkManifestTest, WhatIsWrittenReadsBack) {
    ChunkManifest manifest;
    manifest.add({"\\data\\a b.bin", 70000, kMd5, kShaA, {{kShaA, 65536}, {kShaB, 4464}}});
    manifest.add({"\\empty.txt", 0, "D41D8CD98F00B204E9800998ECF8427E", kShaB, {}});
    const std::string text = formatChunkManifest(manifest);
    EXPECT_EQ(text, manifestText(fileLine("70000", "2"), kShaA + " 65536\n" + kShaB + " 4464\n",
                                 "file 0 D41D8CD98F00B204E9800998ECF8427E " + kShaB +
                                     " 0 \\empty.txt\nend 2\n"));
    const ChunkManifest read = parseChunkManifest(text);
    ASSERT_EQ(read.files.size(), 2u);
    const ManifestFile* file = read.find("\\data\\a b.bin");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 70000u);
    EXPECT_EQ(file->chunks.size(), 2u);
    EXPECT_EQ(file->chunks[1].sha256, kShaB);
    EXPECT_EQ(file->chunks[1].size, 4464u);
    EXPECT_EQ(read.find("\\DATA\\A B.BIN"), nullptr);
}

struct BadManifest {
    const char* name;
    std::string text;
};

class BadManifestTest : public testing::TestWithParam<BadManifest> {};

TEST_P(BadManifestTest, IsRefused) {
    EXPECT_THROW(parseChunkManifest(GetParam().text), ManifestUnusable);
}

const std::string kChunk = kShaA + " 100\n";

INSTANTIATE_TEST_SUITE_P(
    Texts, BadManifestTest,
    testing::Values(
        BadManifest{"Empty", ""}, BadManifest{"OtherHeader", "corvane-chunk-manifest 2\nend 0\n"},
        BadManifest{"NoEndLine", "corvane-chunk-manifest 1\n" + fileLine("100", "1") + kChunk},
        BadManifest{"NoFinalLineBreak", manifestText(fileLine("100", "1"), kChunk, "end 1")},
        BadManifest{"CrLf", "corvane-chunk-manifest 1\r\nend 0\r\n"},
        BadManifest{"TextAfterEnd", manifestText(fileLine("100", "1"), kChunk, "end 1\nx\n")},
        BadManifest{"WrongFileCount", manifestText(fileLine("100", "1"), kChunk, "end 2\n")},
        BadManifest{"ChunksShortOfSize", manifestText(fileLine("101", "1"), kChunk)},
        BadManifest{"FewerChunkLines", manifestText(fileLine("200", "2"), kChunk)},
        BadManifest{"ChunkOverMaximum",
                    manifestText(fileLine(std::to_string(kChunkMaxBytes + 1), "1"),
                                 kShaA + " " + std::to_string(kChunkMaxBytes + 1) + "\n")},
        BadManifest{"EmptyChunk", manifestText(fileLine("0", "1"), kShaA + " 0\n")},
        BadManifest{"LeadingZero", manifestText(fileLine("0100", "1"), kChunk)},
        BadManifest{"NegativeSize", manifestText(fileLine("-100", "1"), kChunk)},
        BadManifest{"HugeSize", manifestText(fileLine("99999999999999999999", "1"), kChunk)},
        BadManifest{"HugeChunkCount", manifestText(fileLine("100", "4000000000"), kChunk)},
        BadManifest{"UpperCaseSha",
                    manifestText(fileLine("100", "1"), std::string(64, 'A') + " 100\n")},
        BadManifest{"ShortSha", manifestText(fileLine("100", "1"), kShaA.substr(1) + " 100\n")},
        BadManifest{"LowerCaseMd5",
                    manifestText("file 100 0123456789abcdef0123456789ABCDEF " + kShaA + " 1 \\a\n",
                                 kChunk)},
        BadManifest{"DoubleBlank", manifestText(fileLine("100", "1"), kShaA + "  100\n")},
        BadManifest{"PathWithoutBackslash", manifestText(fileLine("100", "1", "a.bin"), kChunk)},
        BadManifest{"PathWithSemicolon", manifestText(fileLine("100", "1", "\\a;b"), kChunk)},
        BadManifest{"PathWithControl", manifestText(fileLine("100", "1", "\\a\tb"), kChunk)},
        BadManifest{"NoPath", manifestText("file 100 " + kMd5 + " " + kShaA + " 1\n", kChunk)},
        BadManifest{"PathTwice", "corvane-chunk-manifest 1\n" + fileLine("100", "1") + kChunk +
                                     fileLine("100", "1") + kChunk + "end 2\n"},
        BadManifest{"ChunkLineForFileLine", "corvane-chunk-manifest 1\n" + kChunk + "end 0\n"}),
    [](const testing::TestParamInfo<BadManifest>& info) { return info.param.name; });

TEST(ChunkManifestTest, TextOverTheCapIsRefusedUnread) {
    std::string text = "corvane-chunk-manifest 1\nend 0\n";
    text.resize(kMaxChunkManifestBytes + 1, '\n');
    EXPECT_THROW(parseChunkManifest(text), ManifestUnusable);
}

TEST(ChunkManifestTest, StorePathSpreadsByTheFirstTwoDigits) {
    EXPECT_EQ(chunkStorePath("ab" + std::string(62, '0')), "ab/ab" + std::string(62, '0') + ".zst");
}

}  // namespace
}  // namespace corvane
