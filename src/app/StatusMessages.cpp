/*
 * Finds a status text by its position in a fixed table, checking the range before the index is
 * used.
 */
#include "app/StatusMessages.h"

#include <array>

namespace corvane {

namespace {

// The position is the id: 0 gives "Download" and 5 gives "Cancel", so inserting or reordering
// entries changes what existing ids show.
const std::array<const char*, 14> kStatusTexts = {
    "Download",
    "Checking successfully completed!",
    "An error occurred, try again later.",
    "Scan of files, please wait.",
    "All files were successfully updated!",
    "Cancel",
    "You canceled Updates.",
    "Your patch is up to date.",
    "Error, please try late again!",
    "Updating",
    "Checking program version...",
    "An error occurred while trying to update.",
    "Wait for the software update!",
    "The program restart now.",
};

}  // namespace

std::optional<std::string> statusMessageText(int id) {
    if (id < 0 || id >= static_cast<int>(kStatusTexts.size())) {
        return std::nullopt;
    }
    return kStatusTexts[id];
}

}  // namespace corvane
