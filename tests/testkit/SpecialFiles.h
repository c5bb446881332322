#pragma once

#include <filesystem>
#include <functional>
#include <string>

namespace corvane::testkit {

// Files of other kinds than regular files, as a hostile or broken client folder holds them.
// Each maker returns false (errno set) when this user cannot make one (a device needs root);
// the tables then fail instead of skipping, so every kind runs where the suite runs as root.
bool makeFifo(const std::filesystem::path& file);
bool makeSocket(const std::filesystem::path& file);
// A character device that reads as endless zeros and reports a size of 0.
bool makeZeroDevice(const std::filesystem::path& file);

struct SpecialFileKind {
    std::string name;
    std::function<bool(const std::filesystem::path&)> make;
};

// Every kind above, for tables of cases.
inline const SpecialFileKind kSpecialFileKinds[] = {
    {"Fifo", makeFifo}, {"Socket", makeSocket}, {"ZeroDevice", makeZeroDevice}};

}  // namespace corvane::testkit
