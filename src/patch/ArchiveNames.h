#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace corvane {

// Where a queued file's temporary archive lies: beside its target, under the target's name
// followed by ".zip". A list may name that file too (`\a\file` beside `\a\file.zip`), and then
// one entry's archive would overwrite, and at its end delete, the other's target. The archive
// of such a file takes a name that no entry can have instead: an entry's path ends at the
// line's first ";", so a name holding one is never a listed file's.
class ArchiveNames {
  public:
    // The list names this file; the folders on its path count as named too.
    void addListed(std::string_view entryPath);
    // The archive of the entry whose file lies at `target`.
    std::filesystem::path archiveOf(const std::filesystem::path& target,
                                    std::string_view entryPath) const;

  private:
    // Entry paths are compared as the client folder's names are: without regard to case,
    // with empty and "." components left out.
    std::set<std::u32string> listed_;
};

}  // namespace corvane
