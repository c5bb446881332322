#include "settings/SelectDir.h"

#include <gtest/gtest.h>

#include "settings/SelectDirChooser.h"

namespace corvane {
namespace {

using testkit::ScriptedChooser;

struct PromptCase {
    const char* name;
    int language;
    std::vector<std::string> prompts;  // what the chooser was shown with
};

class SelectDirPrompt : public testing::TestWithParam<PromptCase> {};

TEST_P(SelectDirPrompt, PromptFollowsTheLanguageAndOtherLanguagesShowNothing) {
    ScriptedChooser chooser;
    chooser.answers = {"/games/client"};
    const std::string result = TSelectDir::SelectDirectoryC(GetParam().language, chooser, "kept");
    EXPECT_EQ(chooser.prompts, GetParam().prompts);
    EXPECT_EQ(result, chooser.prompts.empty() ? "kept" : "/games/client");
}

INSTANTIATE_TEST_SUITE_P(Languages, SelectDirPrompt,
                         testing::Values(PromptCase{"Russian", 0, {"Выберите каталог"}},
                                         PromptCase{"English", 1, {"Choose Directory"}},
                                         PromptCase{"Two", 2, {}}, PromptCase{"Negative", -1, {}}),
                         [](const testing::TestParamInfo<PromptCase>& info) {
                             return info.param.name;
                         });

TEST(SelectDir, CancelReturnsTheResultUnchanged) {
    ScriptedChooser chooser;
    chooser.answers = {std::nullopt, std::nullopt};
    EXPECT_EQ(TSelectDir::SelectDirectoryC(1, chooser, "/previous"), "/previous");
    EXPECT_EQ(TSelectDir::SelectDirectoryC(0, chooser, ""), "");
}

}  // namespace
}  // namespace corvane
