#include "platform/Http.h"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

struct EncodeCase {
    std::string name;
    std::string url;
    std::string encoded;
};

class HttpEncodeUrl : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(HttpEncodeUrl, EncodesThePathAsBuilt) {
    EXPECT_EQ(Http::encodeUrl(GetParam().url), GetParam().encoded);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpEncodeUrl,
    ::testing::Values(
        EncodeCase{"PlainUrlUnchanged", "http://host:8/a/b.txt?x=1#top",
                   "http://host:8/a/b.txt?x=1#top"},
        EncodeCase{"DoubleSlashKept", "http://h/patchlist_1//system/a.zip",
                   "http://h/patchlist_1//system/a.zip"},
        EncodeCase{"BackslashesBecomeSlashes", "http://h/p/\\data\\x.zip",
                   "http://h/p//data/x.zip"},
        EncodeCase{"BackslashAfterQueryKept", "http://h/a\\b?q=c\\d", "http://h/a/b?q=c\\d"},
        EncodeCase{"BackslashAfterFragmentKept", "http://h/a#c\\d", "http://h/a#c\\d"},
        EncodeCase{"BlankEncoded", "http://h/a b/c d.txt", "http://h/a%20b/c%20d.txt"},
        EncodeCase{"BlankInQueryEncoded", "http://h/a?q=x y", "http://h/a?q=x%20y"},
        EncodeCase{"Utf8BytesEncodedUpperCase", "http://h/\xD0\xB6\xE2\x82\xAC",
                   "http://h/%D0%B6%E2%82%AC"},
        EncodeCase{"ControlAndDeleteEncoded", "http://h/a\tb\x7F\x01", "http://h/a%09b%7F%01"},
        EncodeCase{"ExistingEscapeKept", "http://h/a%20b%2fc", "http://h/a%20b%2fc"},
        EncodeCase{"LonePercentEncoded", "http://h/100%.txt", "http://h/100%25.txt"},
        EncodeCase{"PercentWithOneHexDigitEncoded", "http://h/a%2", "http://h/a%252"},
        EncodeCase{"Empty", "", ""}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane
