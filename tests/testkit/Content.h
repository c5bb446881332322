#pragma once

#include <string>

namespace corvane::testkit {

// `content` as one bzip2 stream, as the distribution host serves a client file.
std::string bzip2Of(const std::string& content);
// The content of a bzip2 file; throws for data that is not one complete stream.
std::string unbzip2Of(const std::string& compressed);
// The MD5 text of `content`, as a patch list carries it.
std::string md5TextOf(const std::string& content);

}  // namespace corvane::testkit
