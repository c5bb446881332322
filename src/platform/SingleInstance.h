#pragma once

#include <filesystem>
#include <stdexcept>

namespace corvane {

// The user's runtime folder for the launcher cannot be made private to the user.
class InstanceFolderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One launcher per user at a time. The first start holds an exclusive lock on a file in a
// folder only the user can enter, for as long as it runs, and listens on a local socket beside
// it; a later start finds the lock taken and asks the first, through the socket, to bring its
// window to the front. The lock goes with the process, however it ends, so a crash leaves
// nothing that blocks the next start.
class SingleInstance {
  public:
    // Makes the folder (mode 0700) when it is missing; throws InstanceFolderError when it is
    // not a folder of this user's that no one else can enter.
    explicit SingleInstance(std::filesystem::path folder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // $XDG_RUNTIME_DIR/corvane, or /tmp/corvane-<uid> when that variable is unset or relative.
    static std::filesystem::path userRuntimeFolder();

    // True when this process is now the one launcher; it then listens for raise requests.
    bool acquire();
    // From a later start: asks the running launcher to raise its window. Waits a moment for
    // a launcher that holds the lock but does not listen yet; false when none answered.
    bool askRunningToRaise();

    // The listening socket, non-blocking, for the front end to watch; -1 until acquired.
    int raiseRequestSocket() const { return listener_; }
    // Accepts the waiting requests; true when there was at least one.
    bool takeRaiseRequests();

    // Gives up being the one launcher while this process still runs: the launcher that
    // replaces it may start before it has ended and must not find it still holding on.
    void release();

  private:
    std::filesystem::path folder_;
    std::filesystem::path socketPath_;
    int lock_ = -1;
    int listener_ = -1;
};

}  // namespace corvane
