#pragma once

#include <string>

namespace corvane::flakyhost {

class Relay;

// One line of the control port, and the one line that answers it ("ok", a figure, or
// "error: ..."):
//   rules [RULE...]            replaces every fault rule (none: no faults); words as on the
//                              command line
//   delay MS                   latency added to each direction from now on
//   rate BYTES_PER_SECOND      the shared cap toward the clients; 0: none
//   stats                      "connections C requests R faults F"
std::string answerControlLine(Relay& relay, const std::string& line);

}  // namespace corvane::flakyhost
