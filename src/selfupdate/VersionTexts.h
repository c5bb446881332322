#pragma once

#include <string>

namespace corvane {

// The status texts that the version worker sets itself, picked by the language of the moment:
// 0 Russian, any other value English.
std::string versionBeginText(int language);
std::string versionWaitText(int language);
std::string versionErrorText(int language);
std::string versionRestartText(int language);
std::string versionSuccessText(int language);
// An installed launcher's news of a published version that its package manager installs.
std::string versionPackageText(int language);

}  // namespace corvane
