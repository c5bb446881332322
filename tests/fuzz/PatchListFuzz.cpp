// A patch list from the host, through the cuts, the entry split, the mapping onto the client
// folder and the request name: no entry may name a place outside the client folder, and no
// request name may carry a fragment, a query or an escape the file name does not hold.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "FuzzSupport.h"
#include "patch/ClientPath.h"
#include "patch/LineSeparetor.h"
#include "patch/PatchList.h"
#include "patch/RequestName.h"

namespace fs = std::filesystem;
using corvane::fuzz::check;

namespace {

// A client folder with files and folders whose names differ from list names only by case.
const fs::path& clientFolder() {
    static const fs::path folder = [] {
        const fs::path client = corvane::fuzz::scratchFolder() / "client";
        fs::create_directories(client / "System");
        fs::create_directories(client / "data" / "Music");
        std::ofstream(client / "System" / "Ravel.exe") << "game";
        std::ofstream(client / "data" / "Music" / "theme.ogg") << "music";
        return client;
    }();
    return folder;
}

void checkInsideClientFolder(const fs::path& local) {
    const fs::path relative = local.lexically_normal().lexically_relative(clientFolder());
    check(!relative.empty() && relative != ".", "an entry names a file, not the client folder");
    check(relative.is_relative(), "an entry stays relative to the client folder");
    for (const fs::path& part : relative) {
        check(part != "..", "an entry does not climb out of the client folder");
    }
}

void checkRequestName(const std::string& request) {
    check(request.find_first_of("#?") == std::string::npos, "no fragment or query in a request");
    for (std::size_t at = request.find('%'); at != std::string::npos;
         at = request.find('%', at + 1)) {
        check(at + 2 < request.size() &&
                  std::isxdigit(static_cast<unsigned char>(request[at + 1])) &&
                  std::isxdigit(static_cast<unsigned char>(request[at + 2])),
              "every % in a request starts an escape");
    }
}

void checkEntry(const std::string& entry) {
    const corvane::StringList parts = corvane::separateLine(entry);
    check(parts.count() == 2, "an entry splits into path and digest");
    const std::string& path = parts[0];
    if (const auto local = corvane::clientFilePath(clientFolder(), path)) {
        checkInsideClientFolder(*local);
        checkRequestName(corvane::requestName(path));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
    // The worker cuts only a text that begins with the marker; the cuts must hold for any text.
    const std::string_view text = corvane::withoutByteOrderMark(corvane::fuzz::bytesOf(data, size));
    corvane::StringList listF;
    listF.setText(text);
    const corvane::PatchListCuts cuts = corvane::cutPatchList(listF.text());
    const auto& critical = cuts.critical.lines();
    const auto& normal = cuts.normal.lines();
    check(normal.size() >= critical.size() &&
              std::equal(critical.begin(), critical.end(), normal.begin()),
          "the full check visits every critical entry first");
    for (const corvane::StringList* chosen : {&cuts.critical, &cuts.normal}) {
        for (const std::string& entry : *chosen) {
            checkEntry(entry);
        }
    }
    return 0;
}
