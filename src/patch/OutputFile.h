#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace corvane {

// Creating, writing or closing an output file failed; carries the file involved.
class OutputFileError : public std::runtime_error {
  public:
    OutputFileError(const std::filesystem::path& file, const std::string& what)
        : std::runtime_error(what + ": " + file.string()), file_(file) {}
    const std::filesystem::path& file() const { return file_; }

  private:
    std::filesystem::path file_;
};

// A file created empty for writing (an existing one of the same name is truncated), closed
// when the object goes away.
class OutputFile {
  public:
    explicit OutputFile(const std::filesystem::path& file);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes every byte or throws OutputFileError (a full disk among others).
    void write(const char* data, std::size_t size);
    // Closes the file, reporting a failure of the last writes that the system deferred.
    void close();

  private:
    std::filesystem::path file_;
    int fd_ = -1;
};

}  // namespace corvane
