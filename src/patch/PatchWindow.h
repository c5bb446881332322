#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "patch/KeptDownloads.h"
#include "patch/TransferProgress.h"
#include "platform/HttpRequests.h"
#include "platform/NetworkOptions.h"
#include "platform/SignedText.h"

namespace corvane {

// What the patch worker needs of the main window. The main window implements it. The accepted
// serials of the signed patch lists are read and written from the worker's thread.
class PatchWindow : public AcceptedSerials {
  public:
    virtual ~PatchWindow() = default;

    // Any thread.
    virtual int getLanguage() const = 0;
    virtual void setStatus(int messageId) = 0;
    virtual bool isCriticalCheck() const = 0;  // criticalCheck
    // Stores the last-update stamp of the server (1 to 4; any other gets none).
    virtual void stampLastUpdate(int server, const std::string& stamp) = 0;

    // UI thread only: read by the worker's constructor, which runs where the command runs, to
    // take the run's own copies.
    virtual std::string fileAreaUrl() const = 0;  // URL: the server's folder, ends with "/"
    virtual int selectedServer() const = 0;       // serverNum
    // How many of the update's requests may be in flight together (1: one after another).
    virtual int requestsInFlight() { return kDefaultRequestsInFlight; }
    // How many bytes the downloads that did not finish may keep together, for the next
    // attempt to continue them (0: none is kept).
    virtual std::uint64_t keptDownloadsLimit() { return kDefaultKeptDownloadsLimit; }
    // The proxy and the speed cap the player chose; the cap is the run's, shared by every
    // connection of the run. None of either by default.
    virtual NetworkOptions networkOptions() { return {}; }
    // The client folders of the other servers: their files may stand in for downloads.
    virtual std::vector<std::filesystem::path> otherClientFolders() { return {}; }

    // UI thread only: the steps the worker hands off.
    virtual void lockForPatching() = 0;
    virtual void unlockAfterPatching() = 0;
    virtual void showStatusText(const std::string& text) = 0;  // STATUS := text
    virtual void showStatusMessage() = 0;                      // getStatus, STATUS := msg
    virtual double fileProgress() const = 0;                   // FileProgress width
    virtual void setFileProgress(double width) = 0;
    // The speed line: with every step of the file bar during a file's download, and while the
    // worker waits for a decode. Hidden when the run ends.
    virtual void showTransferProgress(const TransferProgress& /*progress*/) {}
    // Why the run failed, in a few words of the player's language, after its error text; it
    // stays until the next run begins.
    virtual void showFailureCause(const std::string& /*cause*/) {}
    virtual double totalProgress() const = 0;  // TotalProgress width
    virtual void setTotalProgress(double width) = 0;
};

}  // namespace corvane
