#pragma once

#include <string>
#include <string_view>

namespace corvane {

// An entry path as it stands in a request: it names a file, so "%", "#" and "?" are the
// file name's own characters and are percent-encoded, never read as an escape, a fragment or
// a query. Backslashes, blanks and other bytes are left to the HTTP client's encoding.
std::string requestName(std::string_view entryPath);

}  // namespace corvane
