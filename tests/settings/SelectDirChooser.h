#pragma once

#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/FolderChooser.h"

namespace corvane::testkit {

// A folder chooser that gives the answers a test scripted (a folder, or nothing for a cancel)
// and remembers the prompts it was shown with.
class ScriptedChooser : public FolderChooser {
  public:
    std::optional<std::string> chooseFolder(const std::string& prompt) override {
        prompts.push_back(prompt);
        if (answers.empty()) {
            throw std::logic_error("the chooser was opened more often than scripted");
        }
        std::optional<std::string> answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> prompts;
};

}  // namespace corvane::testkit
