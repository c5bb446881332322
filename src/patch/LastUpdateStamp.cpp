#include "patch/LastUpdateStamp.h"

#include <clocale>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>

namespace corvane {

namespace {

// The C++ streams start in the classic locale; the process's locale is the C one that the
// program set from its environment. Made once per name and thread: the patch worker stamps
// after every transfer, and making a named locale reads its data afresh.
const std::locale& processTimeLocale() {
    thread_local std::string madeFor;
    thread_local std::locale made = std::locale::classic();
    const char* current = std::setlocale(LC_TIME, nullptr);
    const std::string name = current != nullptr ? current : "C";
    if (name != madeFor) {
        try {
            made = std::locale(std::locale::classic(), name.c_str(), std::locale::time);
        } catch (const std::runtime_error&) {
            made = std::locale::classic();
        }
        madeFor = name;
    }
    return made;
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
