#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvane::testkit {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Writes a file below the folder, creating its parent folders.
    std::filesystem::path write(const std::string& relative, const std::string& content) const;
    // Makes each relative path below the folder: a folder when it ends in "/", otherwise a
    // small file.
    void make(const std::vector<std::string>& relatives) const;
    static std::string read(const std::filesystem::path& file);

  private:
    std::filesystem::path path_;
};

// Changes the process's current directory for the life of the object.
class CurrentDirGuard {
  public:
    explicit CurrentDirGuard(const std::filesystem::path& dir);
    ~CurrentDirGuard();

  private:
    std::filesystem::path previous_;
};

}  // namespace corvane::testkit
