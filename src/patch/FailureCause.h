#pragma once

#include <cstddef>
#include <exception>
#include <string>

namespace corvane {

// Why a patch run failed, in a few words of the player's language (0 Russian, any other value
// English), from what ended it: shown beside the run's error text, which says only that it
// failed. Empty when the failure is of no kind a player can act on; its detail is in the log.
std::string failureCauseText(int language, const std::exception_ptr& failure);
// The cause when the run went through but files kept their old content.
std::string filesNotUpdatedText(int language, std::size_t count);

}  // namespace corvane
