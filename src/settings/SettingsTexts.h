#pragma once

#include <string>

namespace corvane {

// The settings window's own words in one language: its title, the captions beside its three
// labels, the Apply button's caption, the stamp shown when none is stored, and the names a
// screen reader gives its buttons.
struct SettingsTexts {
    const char* title;
    const char* serverCaption;
    const char* lastUpdateCaption;
    const char* locationCaption;
    const char* applyCaption;
    const char* unknownStamp;
    const char* chooseFolderName;
    const char* applyName;
    const char* closeName;
};

// Language 0 is Russian; any other is English, the launcher's default.
const SettingsTexts& settingsTexts(int language);

// The last-update stamp as the settings window shows it. English shows the stored text as it
// stands. Russian shows a stamp of the process's time locale (how the patch worker writes it) as
// day.month.year and time, and the stored text as it stands when it is no such stamp. With
// nothing stored the stamp is the store's default, which says "unknown" in the chosen language.
std::string shownLastUpdate(const std::string& stored, int language);

}  // namespace corvane
