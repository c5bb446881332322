#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FolderChooser.h"
#include "platform/TextPrompt.h"

namespace corvane::testkit {

// A folder chooser that gives the answers a test scripted (a folder, or nothing for a cancel)
// and remembers the prompts it was shown with, and all its texts the last time.
class ScriptedChooser : public FolderChooser {
  public:
    std::optional<std::string> chooseFolder(const FolderChooserTexts& texts) override {
        prompts.push_back(texts.prompt);
        lastTexts = texts;
        if (answers.empty()) {
            throw std::logic_error("the chooser was opened more often than scripted");
        }
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> prompts;
    FolderChooserTexts lastTexts;
};

// A text prompt that gives the answers a test scripted (a text, or nothing for a cancel) and
// remembers what it was shown.
class ScriptedPrompt : public TextPrompt {
  public:
    std::optional<std::string> askText(const TextPromptTexts& texts,
                                       const std::string& initial) override {
        shown.push_back(texts);
        initials.push_back(initial);
        if (answers.empty()) {
            throw std::logic_error("the prompt was opened more often than scripted");
        }
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<std::optional<std::string>> answers;
    std::vector<TextPromptTexts> shown;
    std::vector<std::string> initials;
};

}  // namespace corvane::testkit
