#pragma once

#include "platform/TextPrompt.h"

namespace corvane {

// The text prompt on Qt's input dialog: application-modal, centred on the screen.
class QtTextPrompt : public TextPrompt {
  public:
    std::optional<std::string> askText(const TextPromptTexts& texts,
                                       const std::string& initial) override;
};

}  // namespace corvane
