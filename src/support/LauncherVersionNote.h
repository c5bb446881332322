#pragma once

#include <cstdint>

// The launcher's version text, written into its program file as an ELF note so that the
// operator's tools can read which version a launcher file was built as (the signing tool
// refuses to sign it as another one). A note of owner "Corvane" and type 1 in the section
// ".note.corvane.version"; its text is the version without a terminating NUL.
//
// CORVANE_LAUNCHER_VERSION_NOTE("1.1") in the one file of a program that defines its build
// settings.
#define CORVANE_LAUNCHER_VERSION_NOTE(versionText)                                                 \
    namespace {                                                                                    \
    struct alignas(4) LauncherVersionNote {                                                        \
        std::uint32_t ownerBytes;                                                                  \
        std::uint32_t textBytes;                                                                   \
        std::uint32_t type;                                                                        \
        char owner[8];                                                                             \
        char text[(sizeof(versionText) + 3) / 4 * 4];                                              \
    };                                                                                             \
    [[gnu::section(".note.corvane.version"), gnu::aligned(4),                                      \
      gnu::used]] const LauncherVersionNote kLauncherVersionNote = {8, sizeof(versionText) - 1, 1, \
                                                                    "Corvane", versionText};       \
    }
