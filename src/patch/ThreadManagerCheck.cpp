// The check of a patch run: each listed entry judged against the client folder, the digests on
// threads of the check's own; the queue and the total bar follow the list's order.
#include <deque>
#include <future>
#include <utility>

#include "patch/EntryCheck.h"
#include "patch/PatchList.h"
#include "patch/PatchTexts.h"
#include "patch/ThreadManager.h"
#include "platform/ProgressBar.h"

namespace corvane {

namespace {

// Entries examined ahead of the one whose outcome is taken: enough to keep every examiner busy
// behind a large file, few enough that a cancel or a failure leaves little started in vain.
constexpr std::size_t kEntriesAhead = 16;

}  // namespace

void ThreadForDownLoad::checkFiles() {
    synchronize([this] { resetTotalProgress(); });
    fetchLists();
    if (patchListUnavailable_) {
        // Without the list nothing is scanned: its error text stays the last one shown.
        return;
    }

    totalprogressV = listF.empty() ? 0 : kFullBarWidth / static_cast<double>(listF.count());
    setStatusText(scanText(window_.getLanguage()));
    synchronize([this] { showStatus(); });

    PatchListCuts cuts = cutPatchList(listF.text());
    ListWithCriticalF = std::move(cuts.critical);
    ListWithNormalF = std::move(cuts.normal);
    const StringList& chosen = window_.isCriticalCheck() ? ListWithCriticalF : ListWithNormalF;
    EntryCheck check(clientDir_, [this] { return terminated(); });
    std::deque<std::future<EntryVerdict>> ahead;
    std::size_t next = 0;
    for (std::size_t at = 0; at < chosen.count(); ++at) {
        // Once the cancel came, no later entry is looked at, stepped or queued.
        if (terminated()) {
            break;
        }
        for (; next < chosen.count() && next < at + kEntriesAhead; ++next) {
            ahead.push_back(check.examine(chosen[next]));
        }
        EntryVerdict verdict = ahead.front().get();
        ahead.pop_front();
        if (verdict.digested) {
            digested_.insert(std::move(*verdict.digested));
        }
        ++filesChecked_;
        // A cancel that came during the entry's examination ends the check before its step.
        if (terminated() || !verdict.stepped) {
            continue;
        }
        if (verdict.queued) {
            ListWithUpdate.push_back(*verdict.queued);
        }
        synchronize([this] { stepTotalProgress(); });
    }
}

}  // namespace corvane
