#pragma once

#include <optional>
#include <string>

namespace corvane {

// What a text prompt says, all in the launcher's language.
struct TextPromptTexts {
    std::string title;
    std::string prompt;  // above the field
    std::string accept;
    std::string cancel;

    bool operator==(const TextPromptTexts&) const = default;
};

// The system's one-line text prompt: modal and centred on the screen.
class TextPrompt {
  public:
    virtual ~TextPrompt() = default;
    // The text the player accepted, or nothing when the player cancelled.
    virtual std::optional<std::string> askText(const TextPromptTexts& texts,
                                               const std::string& initial) = 0;
};

}  // namespace corvane
