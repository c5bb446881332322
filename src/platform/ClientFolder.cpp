#include "platform/ClientFolder.h"

#include "platform/Log.h"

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

}  // namespace corvane
