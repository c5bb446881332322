#include "platform/ProgramFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace corvane {

std::filesystem::path runningProgramFile() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self;
}

std::filesystem::path runningProgramFolder() {
    return runningProgramFile().parent_path();
}

bool folderWritable(const std::filesystem::path& folder) {
    // Creating a file needs the search right as well as the write right.
    return !folder.empty() && ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace corvane
