/*
 * Checks that pinnedFileArea turns a one-line release text into the address of that release's
 * folder, and gives nullopt for malformed texts and for those naming another folder. The release
 * folder is a sibling of the server folder: the text takes the place of the area's last segment
 * instead of being appended to it.
 */
#include "patch/ReleaseFile.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corvane {
namespace {

TEST(ReleaseFile, PinsOnlyAReleaseOfTheSameServerFolder) {
    const std::string area = "https://host/dist/patchlist_2/";
    struct Case {
        std::string text;
        std::optional<std::string> pinned;
    };
    // One line ending, LF or CRLF, may follow the text, but a second one voids it. A nine-digit
    // release number still passes, a ten-digit one does not.
    const std::vector<Case> cases{
        {"patchlist_2.releases/7/", "https://host/dist/patchlist_2.releases/7/"},
        {"patchlist_2.releases/7/\n", "https://host/dist/patchlist_2.releases/7/"},
        {"patchlist_2.releases/123456789/\r\n",
         "https://host/dist/patchlist_2.releases/123456789/"},
        {"", std::nullopt},
        {"patchlist_2.releases/7", std::nullopt},
        {"patchlist_2.releases//", std::nullopt},
        {"patchlist_2.releases/-7/", std::nullopt},
        {"patchlist_2.releases/1234567890/", std::nullopt},
        {"patchlist_2.releases/7/\n\n", std::nullopt},
        {"patchlist_2.releases/7/x/", std::nullopt},
        {"patchlist_22.releases/7/", std::nullopt},
        {"patchlist_1.releases/7/", std::nullopt},
        {"../patchlist_2.releases/7/", std::nullopt},
        {"/patchlist_2.releases/7/", std::nullopt},
        {" patchlist_2.releases/7/", std::nullopt},
    };
    for (const Case& each : cases) {
        EXPECT_EQ(pinnedFileArea(area, each.text), each.pinned) << each.text;
    }
    // A text that pins above gives nothing here, because the area lacks its closing slash.
    EXPECT_EQ(pinnedFileArea("https://host/dist/patchlist_2", "patchlist_2.releases/7/"),
              std::nullopt);
    EXPECT_EQ(releaseAddress("patchlist_2", 7), "patchlist_2.releases/7/");
}

}  // namespace
}  // namespace corvane
