#pragma once

#include <filesystem>

namespace corvane {

// The running program's file, its links resolved; empty when the system does not tell.
std::filesystem::path runningProgramFile();

// The folder that holds the running program's file, its links resolved; empty when the system
// does not tell.
std::filesystem::path runningProgramFolder();

// True when this process, with its effective user and groups, may create and replace files in
// `folder`. A missing folder or one on a read-only file system is not writable.
bool folderWritable(const std::filesystem::path& folder);

}  // namespace corvane
