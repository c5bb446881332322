#include "tools/patch/PatchOptions.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<int> server;
    std::optional<std::string> dir;
    std::optional<bool> criticalCheck;
    std::optional<int> language;
    bool json;
    std::optional<int> requests = std::nullopt;
};

class PatchOptionsParse : public testing::TestWithParam<OptionsCase> {};

TEST_P(PatchOptionsParse, Accepted) {
    const PatchOptions options = parsePatchOptions(GetParam().arguments);
    EXPECT_EQ(options.server, GetParam().server);
    EXPECT_EQ(options.dir, GetParam().dir);
    EXPECT_EQ(options.criticalCheck, GetParam().criticalCheck);
    EXPECT_EQ(options.language, GetParam().language);
    EXPECT_EQ(options.json, GetParam().json);
    EXPECT_EQ(options.requests, GetParam().requests);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchOptionsParse,
    testing::Values(OptionsCase{"None", {}, {}, {}, {}, {}, false},
                    OptionsCase{
                        "Everything",
                        {"--server", "2", "--dir", "/c d", "--fast", "--language", "ru", "--json"},
                        2,
                        "/c d",
                        true,
                        0,
                        true},
                    OptionsCase{"EqualsForms",
                                {"--server=4", "--dir=x", "--language=eng", "--full"},
                                4,
                                "x",
                                false,
                                1,
                                false},
                    OptionsCase{"SameModeTwice", {"--fast", "--fast"}, {}, {}, true, {}, false},
                    OptionsCase{"OneRequestAtATime", {"--requests", "1"}, {}, {}, {}, {}, false, 1},
                    OptionsCase{"MostRequests", {"--requests=64"}, {}, {}, {}, {}, false, 64}),
    [](const testing::TestParamInfo<OptionsCase>& info) { return info.param.name; });

class PatchOptionsRefuse : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(PatchOptionsRefuse, WithAUsageError) {
    EXPECT_THROW(parsePatchOptions(GetParam()), PatchUsageError);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PatchOptionsRefuse,
    testing::Values(
        std::vector<std::string>{"--server", "5"}, std::vector<std::string>{"--server", "0"},
        std::vector<std::string>{"--server", "12"}, std::vector<std::string>{"--server"},
        std::vector<std::string>{"--dir="}, std::vector<std::string>{"--language", "de"},
        std::vector<std::string>{"--full", "--fast"}, std::vector<std::string>{"--requests", "0"},
        std::vector<std::string>{"--requests", "65"}, std::vector<std::string>{"--requests", "-1"},
        std::vector<std::string>{"--requests", "8x"}, std::vector<std::string>{"--requests"},
        std::vector<std::string>{"--verbose"}, std::vector<std::string>{"--limit-rate", "fast"},
        std::vector<std::string>{"--limit-rate"}, std::vector<std::string>{"--proxy", "proxy:3128"},
        std::vector<std::string>{"--proxy=ftp://proxy"}, std::vector<std::string>{"client"}));

TEST(PatchOptions, SpeedCapAndProxy) {
    PatchOptions options =
        parsePatchOptions({"--limit-rate", "1.5MB", "--proxy", "socks5://user:pw@127.0.0.1:1080"});
    EXPECT_EQ(options.rateLimit, 1572864u);
    // The command line is the player's own: a password there is passed on, never stored.
    EXPECT_EQ(options.proxy, "socks5://user:pw@127.0.0.1:1080");
    options = parsePatchOptions({"--limit-rate=0", "--proxy="});
    EXPECT_EQ(options.rateLimit, 0u);
    EXPECT_EQ(options.proxy, "");
    options = parsePatchOptions({});
    EXPECT_EQ(options.rateLimit, std::nullopt);
    EXPECT_EQ(options.proxy, std::nullopt);
    try {
        parsePatchOptions({"--proxy", "http://user:secret@proxy example"});
        FAIL() << "a proxy with a blank was taken";
    } catch (const PatchUsageError& error) {
        EXPECT_EQ(std::string(error.what()).find("secret"), std::string::npos) << error.what();
    }
}

TEST(PatchOptions, HelpAndVersionAreFlags) {
    EXPECT_TRUE(parsePatchOptions({"--help"}).help);
    EXPECT_TRUE(parsePatchOptions({"-h"}).help);
    EXPECT_TRUE(parsePatchOptions({"--version"}).version);
}

}  // namespace
}  // namespace corvane
