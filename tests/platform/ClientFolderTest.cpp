/*
 * Checks two path decisions: whether a program's folder counts as installed, and where an
 * installed launcher keeps a numbered game folder. The first runs through a table of plain
 * strings; the second depends on HOME and XDG_DATA_HOME, set by guards scoped to each block.
 */
#include "platform/ClientFolder.h"
#include "testkit/EnvGuard.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace corvane {
namespace {

using testkit::EnvGuard;

TEST(ClientFolder, AProgramBelowTheSystemsProgramFoldersIsInstalled) {
    // "/usrlocal/bin" and "/optional" share only leading letters with a system folder, so a bare
    // prefix comparison would fail here.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/usr/bin", true},
        {"/usr/games", true},
        {"/usr/local/bin", true},
        {"/opt/corvane", true},
        {"/app/bin", true},
        {"/snap/corvane/12/bin", true},
        {"/home/player/Games/Corvane", false},
        {"/home/player/usr/bin", false},
        {"/usrlocal/bin", false},
        {"/optional", false},
        {"/tmp/opt", false},
        {"usr/bin", false},
        {"", false},
        {"/", false},
    };
    for (const auto& [folder, installed] : cases) {
        EXPECT_EQ(installedProgram(folder), installed) << folder;
    }
}

TEST(ClientFolder, AnInstalledLaunchersGameFolderIsInThePlayersDataFolder) {
    EnvGuard home("HOME", "/home/player");
    {
        EnvGuard data("XDG_DATA_HOME", std::nullopt);
        EXPECT_EQ(installedClientFolder(3), "/home/player/.local/share/corvane/3");
    }
    {
        EnvGuard data("XDG_DATA_HOME", "/data/player");
        EXPECT_EQ(installedClientFolder(1), "/data/player/corvane/1");
    }
    {
        // A relative XDG_DATA_HOME counts as unset, so the folder falls back to .local/share below
        // HOME.
        EnvGuard data("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(installedClientFolder(4), "/home/player/.local/share/corvane/4");
    }
}

}  // namespace
}  // namespace corvane
