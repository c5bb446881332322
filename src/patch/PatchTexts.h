#pragma once

#include <string>

namespace corvane {

// The status texts that the patch worker sets itself, picked by the language of the moment:
// 0 Russian, any other value English.
std::string listErrorText(int language);
std::string scanText(int language);
std::string downloadText(int language, const std::string& fileName);
std::string updatingText(int language, const std::string& fileName);
std::string cancelText(int language);
// A file's transfer failed and is tried again: "Retry 2 of 5 in 4 s : pack1.dat".
std::string retryText(int language, const std::string& fileName, int retry, int of, double seconds);
std::string runErrorText(int language);

}  // namespace corvane
