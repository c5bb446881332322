#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace corvane {

// A file of the self-update could not be written; carries the file involved.
class SelfUpdateFileError : public std::runtime_error {
  public:
    SelfUpdateFileError(const std::filesystem::path& file, const std::string& what)
        : std::runtime_error(what + ": " + file.string()), file_(file) {}
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

// The profile folder: USERPROFILE when set, else HOME (the POSIX home folder), else empty.
std::string profileFolder();

// `folder` joined with `name` by "/" for the file operations of this system. An empty folder
// throws SelfUpdateFileError: the file would otherwise land in the file system's root or in
// the client directory.
std::filesystem::path fileInFolder(const std::string& folder, const std::string& name);

// Replaces `file` with one holding `bytes` whole, or throws SelfUpdateFileError and leaves it
// as it was.
void writeWholeFile(const std::filesystem::path& file, std::string_view bytes);

// Makes the file writable by its owner, as clearing a read-only flag does. Failures are not
// reported: the replacement goes on regardless.
void clearReadOnly(const std::filesystem::path& file);

}  // namespace corvane
