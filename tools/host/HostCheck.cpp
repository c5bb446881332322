/*
 * Walks a distribution host folder from its top-level files down to the server folders and
 * collects what launchers would stumble over. checkHost runs the steps in an order where some feed
 * later ones: the settings give the number of servers to visit, and the version text is what the
 * launcher file is compared with. While visiting the servers it also gathers the paths of the
 * lists whose signatures are checked afterwards. The helpers append to one findings vector instead
 * of throwing on a bad file, so a single run can report several problems.
 */
#include "host/HostCheck.h"

#include <fcntl.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "host/ChunkManifestCheck.h"
#include "host/SignatureCheck.h"
#include "patch/ChunkManifest.h"
#include "platform/FileKit.h"
#include "selfupdate/LauncherVersion.h"
#include "selfupdate/Signature.h"
#include "support/MirrorList.h"
#include "support/StringList.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The number of servers in use, or 0 when the launcher would ignore the file (it then shows
// all four servers).
int checkSettings(const fs::path& root, std::vector<HostFinding>& findings) {
    const auto text = readFileIfAny(root / "Settings.txt");
    if (!text) {
        findings.push_back({true, "Settings.txt", "missing: every launcher starts unconnected"});
        return 0;
    }
    StringList lines;
    lines.setText(*text);
    if (lines.count() != 5) {
        findings.push_back({true, "Settings.txt",
                            std::to_string(lines.count()) +
                                " lines; the launcher uses the file only with exactly five (the "
                                "count, then a name for each of the four servers) and shows "
                                "all four servers"});
        return 0;
    }
    const std::string& count = lines[0];
    // Exactly one digit is taken, so "04", "3 " and an empty line are refused. The length is
    // tested first, which makes count[0] readable.
    if (count.size() != 1 || count[0] < '0' || count[0] > '4') {
        findings.push_back({true, "Settings.txt",
                            "first line \"" + count +
                                "\" is not a count from 0 to 4; the launcher shows all four "
                                "servers"});
        return 0;
    }
    return count[0] - '0';
}

// The mirror list is optional; every word of it must be a base address the launcher takes.
void checkMirrorList(const fs::path& root, std::vector<HostFinding>& findings) {
    const auto text = readFileIfAny(root / kMirrorListName);
    if (!text) {
        return;
    }
    const MirrorList list = parseMirrorList(*text);
    for (const std::string& word : list.rejected) {
        findings.push_back({true, kMirrorListName,
                            "\"" + word +
                                "\" is no http:// or https:// base address ending with /; "
                                "launchers leave it out"});
    }
    // With rejected words the errors above have said enough; this warning is for a file without a
    // single word to judge.
    if (list.bases.empty() && list.rejected.empty()) {
        findings.push_back({false, kMirrorListName, "names no mirror"});
    }
}

// The version text, when launchers can take it for one.
std::optional<std::string> checkVersion(const fs::path& root, std::vector<HostFinding>& findings) {
    // Emptiness is ruled out before front and back are read, and line breaks before blanks, since
    // isspace matches them too: "1.2\n" is reported as a line break. The casts keep isspace
    // defined for bytes above 127. A text with a finding is not returned, so checkLauncherFile
    // makes no comparison with it.
    const auto text = readFileIfAny(root / "Version.txt");
    if (!text) {
        findings.push_back({true, "Version.txt", "missing: every version check fails"});
    } else if (text->empty()) {
        findings.push_back({false, "Version.txt", "empty: launchers never update themselves"});
    } else if (text->find_first_of("\r\n") != std::string::npos) {
        findings.push_back({true, "Version.txt",
                            "holds a line break: the text never equals a launcher's version, so "
                            "every launcher updates at every start"});
    } else if (std::isspace(static_cast<unsigned char>(text->front())) ||
               std::isspace(static_cast<unsigned char>(text->back()))) {
        findings.push_back({true, "Version.txt",
                            "blank around the version text: every launcher updates at every "
                            "start"});
    } else {
        return text;
    }
    return std::nullopt;
}

// The launcher file must be built as the version it is signed as and that Version.txt names: a
// launcher built as another one finds itself out of date at every start and updates again.
void checkLauncherFile(const fs::path& root, const HostCheckOptions& options,
                       const std::optional<std::string>& published,
                       std::vector<HostFinding>& findings) {
    const auto bytes = readFileIfAny(root / options.exeName);
    if (!bytes) {
        findings.push_back({true, options.exeName, "missing: a launcher told to update fails"});
        return;
    }
    // The size test comes first because the subtraction would wrap round, and substr throw, on a
    // file shorter than the magic. Finding the magic in the last bytes shows that there is a
    // trailer, not whose signature it holds.
    if (bytes->size() < kTrailerBytes ||
        std::string_view(*bytes).substr(bytes->size() - kSignatureMagic.size()) !=
            kSignatureMagic) {
        findings.push_back({true, options.exeName, "not signed: every launcher refuses it"});
        return;
    }
    // A file without a built version still goes on to the signature check below.
    const auto built = launcherBuiltVersion(*bytes);
    if (!built) {
        findings.push_back({true, options.exeName,
                            "carries no launcher version: not a launcher of this build, and one "
                            "that updates to it may update again at every start"});
    } else if (published && *built != *published) {
        findings.push_back({true, options.exeName,
                            "built as version \"" + *built + "\" but Version.txt says \"" +
                                *published +
                                "\": every launcher that updates to it updates again at every "
                                "start"});
    }
    if (options.publisherKeyHex.empty()) {
        return;
    }
    const auto version = publisherSignedVersion(*bytes, options.publisherKeyHex);
    if (!version) {
        findings.push_back({true, options.exeName,
                            "signed by another key, or changed after signing: launchers "
                            "built with this key refuse it"});
    } else if (published && *version != *published) {
        findings.push_back({true, options.exeName,
                            "signed as version \"" + *version + "\" but Version.txt says \"" +
                                *published + "\": every launcher told to update refuses it"});
    } else if (!published && built && *version != *built) {
        // Signed and built versions are compared directly only when Version.txt gives no usable
        // text. Otherwise both are held against that text: with "7" published, "7" built and "6"
        // signed, the branch above reports the signature.
        findings.push_back(
            {true, options.exeName,
             "signed as version \"" + *version + "\" but built as \"" + *built + "\""});
    }
}

// Fetched on every patch run: a missing one makes the run show the error text.
void checkCustomLists(const fs::path& root, std::vector<HostFinding>& findings) {
    // No folder at all is a warning, as the lists may be served from elsewhere. Once the folder is
    // there, a list missing from it is an error.
    if (!fs::is_directory(root / "custom")) {
        findings.push_back({false, "custom/",
                            "no custom lists here; they must be served at the custom-list "
                            "address"});
        return;
    }
    for (int n = 1; n <= 3; ++n) {
        const std::string path = "custom/custom_patchlist" + std::to_string(n) + "/list.patchl";
        if (!fs::is_regular_file(root / path)) {
            findings.push_back({true, path, "missing: every patch run shows the error text"});
        }
    }
}

void checkNews(const fs::path& root, int servers, std::vector<HostFinding>& findings) {
    if (!fs::is_directory(root / "news")) {
        findings.push_back(
            {false, "news/", "no news pages here; they must be served at the news address"});
        return;
    }
    if (!fs::is_regular_file(root / "news/missing.html")) {
        findings.push_back({false, "news/missing.html",
                            "missing: a server or language without a page of its own shows the "
                            "web server's 404 page"});
    }
    for (int server = 1; server <= servers; ++server) {
        // Two servers give four pages to look for: 1-eng.html, 1-ru.html, 2-eng.html and
        // 2-ru.html.
        for (const char* language : {"eng", "ru"}) {
            const std::string path =
                "news/upd/" + std::to_string(server) + "-" + language + ".html";
            if (!fs::is_regular_file(root / path)) {
                findings.push_back({false, path, "missing: the news view shows no page"});
            }
        }
    }
}

}  // namespace

std::vector<HostFinding> checkHost(const fs::path& root, const HostCheckOptions& options) {
    std::vector<HostFinding> findings;
    std::error_code error;
    const fs::file_status status = fs::status(root, error);
    // A missing folder can set error as well, so it is let through to the finding below. Another
    // failure, such as denied access, is thrown, and runTool can turn it into one line and exit
    // status 1.
    if (error && status.type() != fs::file_type::not_found) {
        throw fs::filesystem_error("cannot read the folder", root, error);
    }
    if (!fs::is_directory(status)) {
        return {{true, root.string(), fs::exists(status) ? "not a folder" : "no such folder"}};
    }
    const int inUse = checkSettings(root, findings);
    // With an unusable Settings.txt every launcher shows all four servers; its error says so,
    // and only the server folders that are there are checked.
    const int servers = inUse > 0 ? inUse : 4;
    const auto version = checkVersion(root, findings);
    checkLauncherFile(root, options, version, findings);
    checkMirrorList(root, findings);
    // Paths relative to root, for checkListSignatures after the loop. These two are added even
    // when the files are missing; the mirror list and the manifests are optional and join only
    // when they exist.
    std::vector<std::string> signedLists = {"Settings.txt", "Version.txt"};
    if (fs::exists(root / kMirrorListName)) {
        signedLists.emplace_back(kMirrorListName);
    }
    for (int server = 1; server <= servers; ++server) {
        const std::string name = "patchlist_" + std::to_string(server);
        // Server 1 is checked even without its folder, so a host with no server folders still gets
        // an error. With patchlist_1 and patchlist_3 alone, servers 2 and 4 are passed over.
        if (inUse == 0 && server > 1 && !fs::exists(root / name)) {
            continue;
        }
        // Kept apart from findings so that the test below sees this server's errors only: neither
        // an earlier server's errors nor a warning stops the manifest check.
        auto found = checkServerFolder(root / name, name, options.deep);
        findings.insert(findings.end(), found.begin(), found.end());
        signedLists.push_back(name + "/patchlist.patchl");
        // A manifest is compared with a sound list only: a broken list has its own findings.
        if (std::none_of(found.begin(), found.end(),
                         [](const HostFinding& f) { return f.error; })) {
            found = checkChunkManifest(root / name, name, root / "chunks", options.deep);
            findings.insert(findings.end(), found.begin(), found.end());
        }
        // The manifest's signature is due for checking even when the comparison above was skipped.
        if (fs::exists(root / name / kChunkManifestName)) {
            signedLists.push_back(name + "/" + kChunkManifestName);
        }
    }
    checkListSignatures(root, signedLists, options.publisherKeyHex, options.now, findings);
    checkCustomLists(root, findings);
    // Gets servers, not inUse, so with an unusable Settings.txt the pages of all four servers are
    // looked for.
    checkNews(root, servers, findings);
    return findings;
}

std::string findingText(const HostFinding& finding) {
    return std::string(finding.error ? "error: " : "warning: ") + finding.path + ": " +
           finding.message;
}

}  // namespace corvane
