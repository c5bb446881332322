#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/RegistryHive.h"

// The .reg text form of a hive: a header line, then one section per key, e.g.
//   [HKEY_CURRENT_USER\Software\Example]
//   "name"="text with \\ and \" escaped"
//   "count"=dword:0000000a
//   "path"=hex(2):25,00,00,00
//   "blob"=hex:01,02,03
// where long hex data goes on over further lines, each but the last ending with a backslash.
namespace corvane {

// The hive text is not in the .reg form; the message names the line.
class HiveFormatError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::string_view kHiveHeader = "Windows Registry Editor Version 5.00";
inline constexpr std::string_view kHiveRoot = "HKEY_CURRENT_USER";

// The file's bytes as UTF-8 text: UTF-16LE after its byte-order mark is converted, a UTF-8
// byte-order mark is dropped. Throws HiveFormatError for bytes that are not valid text.
std::string decodeHiveBytes(std::string_view bytes);

// The keys below HKEY_CURRENT_USER that the text describes, as a key named after the root.
// Empty text is an empty hive.
HiveKey parseHive(std::string_view text);

// The .reg text of the hive, UTF-8 with LF line ends.
std::string formatHive(const HiveKey& root);

}  // namespace corvane
