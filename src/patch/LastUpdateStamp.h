#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace corvane {

// The last-update value: the moment's local date in the short date format, a blank, and its
// time in the long time format, both of the process's time locale ("%x %X").
std::string lastUpdateStamp(std::chrono::system_clock::time_point moment);

// The stamp could not be stored. During a list fetch it ends the run; during a file's download
// it is logged for what it is, and the file goes on as if its download had failed.
class LastUpdateStampError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace corvane
