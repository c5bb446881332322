#pragma once

#include <string>

namespace corvane {

// A file of the update queue with the digest its decoded content must have.
struct QueuedFile {
    std::string path;  // entry path: backslash-separated, relative to the client directory
    std::string digest;
};

}  // namespace corvane
