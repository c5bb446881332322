#pragma once

#include <chrono>
#include <string>

namespace corvane {

// The last-update value: the moment's local date in the short date format, a blank, and its
// time in the long time format, both of the process's time locale ("%x %X").
std::string lastUpdateStamp(std::chrono::system_clock::time_point moment);

}  // namespace corvane
