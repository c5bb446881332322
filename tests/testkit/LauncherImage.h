#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane::testkit {

// A small 64-bit ELF file whose build wrote `version` into its version note, as a launcher's
// build does; without a version, an ELF file with no note. `body` stands for the program.
std::string launcherImage(std::optional<std::string_view> version,
                          std::string_view body = "launcher program");

}  // namespace corvane::testkit
