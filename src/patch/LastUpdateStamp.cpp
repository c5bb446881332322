#include "patch/LastUpdateStamp.h"

#include <clocale>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace corvane {

namespace {

// The C++ streams start in the classic locale; the process's locale is the C one that the
// program set from its environment.
std::locale processTimeLocale() {
    const char* name = std::setlocale(LC_TIME, nullptr);
    try {
        return std::locale(std::locale::classic(), name != nullptr ? name : "C", std::locale::time);
    } catch (const std::runtime_error&) {
        return std::locale::classic();
    }
}

}  // namespace

std::string lastUpdateStamp(std::chrono::system_clock::time_point moment) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&seconds, &local);
    std::ostringstream text;
    text.imbue(processTimeLocale());
    text << std::put_time(&local, "%x %X");
    return text.str();
}

}  // namespace corvane
