#pragma once

#include <stdexcept>

namespace corvane {

// The tree cannot be published as asked: an unreadable tree, a missing critical file, a file
// name that a patch list line cannot carry, an output folder inside the client tree, or a
// release that fails its checks. Nothing live has been changed when it is thrown.
class PublishError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace corvane
