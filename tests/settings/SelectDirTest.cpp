#include "settings/SelectDir.h"

#include <gtest/gtest.h>

#include "settings/SelectDirChooser.h"

namespace corvane {
namespace {

using testkit::ScriptedChooser;

struct PromptCase {
    const char* name;
    int language;
    std::optional<FolderChooserTexts> shown;  // what the chooser was shown with, if at all
};

class SelectDirPrompt : public testing::TestWithParam<PromptCase> {};

TEST_P(SelectDirPrompt, PromptAndButtonsFollowTheLanguageAndOtherLanguagesShowNothing) {
    ScriptedChooser chooser;
    chooser.answers = {"/games/client"};
    const std::string result = TSelectDir::SelectDirectoryC(GetParam().language, chooser, "kept");
    const std::optional<FolderChooserTexts>& shown = GetParam().shown;
    EXPECT_EQ(chooser.prompts.size(), shown ? 1u : 0u);
    if (shown) {
        EXPECT_EQ(chooser.lastTexts, *shown);
    }
    EXPECT_EQ(result, shown ? "/games/client" : "kept");
}

INSTANTIATE_TEST_SUITE_P(
    Languages, SelectDirPrompt,
    testing::Values(
        PromptCase{"Russian", 0,
                   FolderChooserTexts{"Выберите каталог", "Выбрать", "Отмена", "Каталог:"}},
        PromptCase{"English", 1,
                   FolderChooserTexts{"Choose Directory", "Choose", "Cancel", "Directory:"}},
        PromptCase{"Two", 2, std::nullopt}, PromptCase{"Negative", -1, std::nullopt}),
    [](const testing::TestParamInfo<PromptCase>& info) { return info.param.name; });

TEST(SelectDir, CancelReturnsTheResultUnchanged) {
    ScriptedChooser chooser;
    chooser.answers = {std::nullopt, std::nullopt};
    EXPECT_EQ(TSelectDir::SelectDirectoryC(1, chooser, "/previous"), "/previous");
    EXPECT_EQ(TSelectDir::SelectDirectoryC(0, chooser, ""), "");
}

}  // namespace
}  // namespace corvane
