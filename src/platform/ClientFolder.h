#pragma once

#include <filesystem>
#include <string>
#include <system_error>

// The client folder of the selected server is the process's current directory: startup, a
// server change and the settings window's Apply enter it, and the patch engine, the game start
// and the self-update read it. Every read and change of it goes through here.
namespace corvane {

// The client folder; throws std::filesystem::filesystem_error when it cannot be read (it was
// removed under the launcher).
std::filesystem::path clientFolder();
// The client folder, or an empty path with `error` set.
std::filesystem::path clientFolder(std::error_code& error);
// The client folder as text; empty when it cannot be read.
std::string clientFolderText();

// Makes `folder` the client folder or throws std::filesystem::filesystem_error.
void enterClientFolder(const std::filesystem::path& folder);
// Makes `folder` the client folder. A folder that cannot be entered leaves the client folder
// as it was; `why` names it in the log line that says so, and the result is false.
bool enterClientFolder(const std::filesystem::path& folder, const std::string& why);

// True when the program runs from where packages and administrators install programs (below
// /usr, /opt, /app or /snap): the current folder such a launcher starts in says nothing of
// where the player keeps the game.
bool installedProgram(const std::filesystem::path& programFolder);

// An installed launcher's folder for server N's game while none was chosen:
// $XDG_DATA_HOME/corvane/N, by default ~/.local/share/corvane/N.
std::filesystem::path installedClientFolder(int server);

}  // namespace corvane
