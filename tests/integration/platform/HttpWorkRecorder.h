#pragma once

#include "platform/Http.h"

#include <cstdint>
#include <vector>

namespace corvane::testing {

// Records the work events of one client, in order.
struct HttpWorkRecorder {
    explicit HttpWorkRecorder(Http& http) {
        http.onWorkBegin = [this](std::int64_t announced) { begins.push_back(announced); };
        http.onWork = [this](std::int64_t count) { counts.push_back(count); };
        http.onWorkEnd = [this] { ends += 1; };
    }

    std::vector<std::int64_t> begins;
    std::vector<std::int64_t> counts;
    int ends = 0;
};

}  // namespace corvane::testing
