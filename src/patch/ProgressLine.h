#pragma once

#include <string>

#include "patch/TransferProgress.h"

namespace corvane {

// The speed line under the bars, in the language of the moment (0 Russian, any other value
// English): "42.0 of 310.5 MB · 2.9 MB/s · 1 min 32 s left" while files download, "Unpacking
// pack1.dat 3.2 of 6.0 MB" while the worker waits for a decode, empty when there is nothing to
// tell.
std::string progressLineText(int language, const TransferProgress& progress);

}  // namespace corvane
