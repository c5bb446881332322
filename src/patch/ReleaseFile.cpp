/*
 * Writes and recognises the address of a numbered release folder, which lies beside its server
 * folder. pinnedFileArea splits the folder's name off its address, lets namedRelease check the
 * text against that name, and joins the result to what came before the name.
 */
#include "patch/ReleaseFile.h"

namespace corvane {

namespace {

constexpr std::string_view kReleasesSuffix = ".releases/";

}  // namespace

std::string releaseAddress(const std::string& serverFolder, long number) {
    return serverFolder + std::string(kReleasesSuffix) + std::to_string(number) + "/";
}

std::optional<std::string> namedRelease(const std::string& serverFolder, std::string_view text) {
    if (text.ends_with("\r\n")) {
        text.remove_suffix(2);
    } else if (text.ends_with('\n')) {
        text.remove_suffix(1);
    }
    const std::string prefix = serverFolder + std::string(kReleasesSuffix);
    if (serverFolder.empty() || !text.starts_with(prefix) || !text.ends_with('/')) {
        return std::nullopt;
    }
    // If the text is the prefix alone, the length wraps round to npos and substr gives an empty
    // view, which the next check turns away.
    const std::string_view number = text.substr(prefix.size(), text.size() - prefix.size() - 1);
    // Nine digits fit a 32-bit long.
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(text);
}

std::optional<std::string> pinnedFileArea(const std::string& fileArea, std::string_view text) {
    if (!fileArea.ends_with('/')) {
        return std::nullopt;
    }
    const std::string folderAddress = fileArea.substr(0, fileArea.size() - 1);
    const std::size_t slash = folderAddress.rfind('/');
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    const std::optional<std::string> release = namedRelease(folderAddress.substr(slash + 1), text);
    if (!release) {
        return std::nullopt;
    }
    // "dist/patchlist_1/" with the text "patchlist_1.releases/7/" gives
    // "dist/patchlist_1.releases/7/".
    return folderAddress.substr(0, slash + 1) + *release;
}

}  // namespace corvane
