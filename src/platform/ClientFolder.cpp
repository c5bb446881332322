/*
 * Treats the process's current directory as the only record of the client folder: nothing is
 * cached, so a read sees the latest successful change. It also tells from a program's path whether
 * it was installed, and builds a per-server folder for that case.
 */
#include "platform/ClientFolder.h"

#include "platform/Log.h"
#include "platform/UserFolders.h"

namespace corvane {

std::filesystem::path clientFolder() {
    return std::filesystem::current_path();
}

std::filesystem::path clientFolder(std::error_code& error) {
    return std::filesystem::current_path(error);
}

std::string clientFolderText() {
    std::error_code error;
    const std::filesystem::path folder = clientFolder(error);
    return error ? std::string() : folder.string();
}

void enterClientFolder(const std::filesystem::path& folder) {
    std::filesystem::current_path(folder);
}

bool enterClientFolder(const std::filesystem::path& folder, const std::string& why) {
    std::error_code error;
    std::filesystem::current_path(folder, error);
    if (error) {
        logError(why + " \"" + folder.string() + "\" cannot be entered: " + error.message());
        return false;
    }
    return true;
}

bool installedProgram(const std::filesystem::path& programFolder) {
    if (!programFolder.is_absolute()) {
        return false;
    }
    // The first element of an absolute path is the root, the second its top folder:
    // /opt/corvane/bin gives "opt" and true, /home/games gives "home" and false.
    const std::filesystem::path top = *std::next(programFolder.begin());
    return top == "usr" || top == "opt" || top == "app" || top == "snap";
}

std::filesystem::path installedClientFolder(int server) {
    return xdgFolder("XDG_DATA_HOME", std::filesystem::path(".local") / "share") / "corvane" /
           std::to_string(server);
}

}  // namespace corvane
