/*
 * Checks how parseMirrorList turns an operator's text into two lists, accepted base addresses and
 * rejected words, and how withMirrors puts such a list behind a host's own address. Both lists
 * keep the order of the text.
 */
#include "support/MirrorList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvane {
namespace {

// A word lands in rejected exactly as it was written, so that it can be shown to the operator;
// comments and repeats leave no trace in either list.
struct MirrorListCase {
    const char* name;
    std::string text;
    std::vector<std::string> bases;
    std::vector<std::string> rejected;
};

class MirrorListTest : public testing::TestWithParam<MirrorListCase> {};

TEST_P(MirrorListTest, NamesTheBaseAddressesInOrder) {
    const MirrorList list = parseMirrorList(GetParam().text);
    EXPECT_EQ(list.bases, GetParam().bases);
    EXPECT_EQ(list.rejected, GetParam().rejected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MirrorListTest,
    testing::Values(
        MirrorListCase{"Empty", "", {}, {}},
        MirrorListCase{"LinesSpacesAndComments",
                       "# the operator's mirrors\r\nhttps://a.example/dist/  http://b.example:81/\n"
                       "\n\thttps://c.example/ # third\n",
                       {"https://a.example/dist/", "http://b.example:81/", "https://c.example/"},
                       {}},
        MirrorListCase{
            "RepeatedOnce", "https://a.example/ https://a.example/", {"https://a.example/"}, {}},
        MirrorListCase{"NoBaseAddresses",
                       "ftp://a.example/ https://a.example https:/// file:///etc/ "
                       "https://a.example/\x01/ a.example/",
                       {},
                       {"ftp://a.example/", "https://a.example", "https:///", "file:///etc/",
                        "https://a.example/\x01/", "a.example/"}},
        MirrorListCase{"NulInsideAWord",
                       std::string("https://a.example/\0x/", 20),
                       {},
                       {std::string("https://a.example/\0x/", 20)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Twenty addresses are written so that the text holds more than kMostMirrors; with fewer, the
// limit would go untested.
TEST(MirrorListLimitTest, KeepsTheFirstSixteen) {
    std::string text;
    std::vector<std::string> first;
    for (int mirror = 0; mirror < 20; ++mirror) {
        const std::string base = "https://m" + std::to_string(mirror) + ".example/";
        text += base + "\n";
        if (first.size() < kMostMirrors) {
            first.push_back(base);
        }
    }
    EXPECT_EQ(parseMirrorList(text).bases, first);
    // The host's own address counts towards the limit: it and a full list make kMostMirrors + 1
    // candidates, and one must go.
    EXPECT_EQ(withMirrors({"https://host/"}, first).size(), kMostMirrors);
    // A mirror equal to the host's address is not listed twice, and the host stays first.
    EXPECT_EQ(withMirrors({"https://host/"}, {"https://host/", "https://m/"}),
              (std::vector<std::string>{"https://host/", "https://m/"}));
}

}  // namespace
}  // namespace corvane
