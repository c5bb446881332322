#pragma once

#include "platform/QueueUiThread.h"

namespace corvane::testkit {

// The tests serve the workers' hand-offs themselves, step by step or until a condition holds.
using ManualUiThread = QueueUiThread;

}  // namespace corvane::testkit
