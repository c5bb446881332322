#pragma once

#include <cstdint>
#include <string>

#include "platform/TextPrompt.h"

namespace corvane {

// The settings window's own words in one language: its title, the captions beside its labels,
// the captions of its Apply and log folder buttons, the stamp shown when none is stored, the
// network rows' values and prompts, and the names a screen reader gives its buttons.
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
    const char* rateCaption;
    const char* proxyCaption;
    const char* logFolderCaption;
    const char* noRateLimit;
    const char* environmentProxy;
    const char* notTaken;  // a value the prompt could not take
    const char* bytesUnit;
    const char* kilobytesUnit;
    const char* megabytesUnit;
    const char* rateTitle;
    const char* ratePrompt;
    const char* proxyTitle;
    const char* proxyPrompt;
    const char* promptAccept;
    const char* promptCancel;
    const char* rateName;
    const char* proxyName;
};

// Language 0 is Russian; any other is English, the launcher's default.
const SettingsTexts& settingsTexts(int language);

// A speed cap as the network row shows it: none, or e.g. "512 KB/s", "1.5 MB/s".
std::string shownRateLimit(std::uint64_t bytesPerSecond, int language);
// The proxy as the network row shows it: the environment's, or its address.
std::string shownProxy(const std::string& proxy, int language);
// The prompts of the two network rows.
TextPromptTexts ratePromptTexts(int language);
TextPromptTexts proxyPromptTexts(int language);

// The last-update stamp as the settings window shows it. English shows the stored text as it
// stands. Russian shows a stamp of the process's time locale (how the patch worker writes it) as
// day.month.year and time, and the stored text as it stands when it is no such stamp. With
// nothing stored the stamp is the store's default, which says "unknown" in the chosen language.
std::string shownLastUpdate(const std::string& stored, int language);

}  // namespace corvane
