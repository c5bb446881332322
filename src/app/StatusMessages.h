#pragma once

#include <optional>
#include <string>

namespace corvane {

// The text of a status message id (0 to 13; both languages share them), or nothing for any
// other id.
std::optional<std::string> statusMessageText(int id);

}  // namespace corvane
