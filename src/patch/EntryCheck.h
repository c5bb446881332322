#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <utility>

#include "patch/QueuedFile.h"
#include "platform/TaskLane.h"

namespace corvane {

// What the check found of a list entry: whether it is queued, and whether it takes its
// progress step (not when its digest was stopped).
struct EntryVerdict {
    bool stepped = true;
    std::optional<QueuedFile> queued{};
    // The MD5 text of the local file, when it was digested: it may stand in for another
    // entry's download of the same content.
    std::optional<std::pair<std::string, std::filesystem::path>> digested{};
};

// Judges list entries against the client folder. An entry that needs no digest is judged at
// once on the caller's thread; the others by examiner threads of the check's own, as many as
// the cores the process may use, so that one large file does not hold up the small ones
// behind it. Made and used on the worker's thread.
class EntryCheck {
  public:
    // `cancelled` is read by the examiners between the blocks of a digest.
    EntryCheck(std::filesystem::path clientDir, std::function<bool()> cancelled);
    // Digests still running stop at their next block.
    ~EntryCheck();
    EntryCheck(const EntryCheck&) = delete;
    EntryCheck& operator=(const EntryCheck&) = delete;

    // The verdict on one entry line of the list.
    std::future<EntryVerdict> examine(const std::string& entry);

  private:
    bool stopRequested() const;
    // The verdict on a regular local file by its digest. Any thread.
    EntryVerdict digestVerdict(const std::filesystem::path& local, const std::string& path,
                               const std::string& digest) const;

    const std::filesystem::path clientDir_;
    const std::function<bool()> cancelled_;
    std::atomic<bool> abandoned_{false};
    TaskLane examiners_;
};

}  // namespace corvane
