/*
 * Puts an older kept release back in service by building a new, higher-numbered release from its
 * files. rollBack first does the checks that need no lock: that the live folder is a release of
 * this store, which release to restore, and whether a key is needed. Then beginRelease locks the
 * store and gives a building folder, linkRelease fills it, the list is signed if there is a key,
 * and checkRelease has to pass before switchTo makes it live. A failure while filling, signing or
 * checking removes the building folder and leaves the link alone.
 */
#include "publish/Rollback.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "patch/ReleaseFile.h"
#include "publish/ReleaseStore.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kListName = "patchlist.patchl";
constexpr const char* kListSignatureName = "patchlist.patchl.sig";

std::string keptText(const std::vector<long>& kept) {
    std::string text;
    for (const long number : kept) {
        text += (text.empty() ? "" : ", ") + std::to_string(number);
    }
    return text.empty() ? "none" : text;
}

// The release to restore: the one asked for, or the newest below the live one.
long chooseRelease(const RollbackRequest& request, const std::vector<long>& kept, long live) {
    if (request.release) {
        if (*request.release == live) {
            throw PublishError("release " + std::to_string(live) + " is the live one");
        }
        if (std::find(kept.begin(), kept.end(), *request.release) == kept.end()) {
            throw PublishError("release " + std::to_string(*request.release) +
                               " is not kept; kept: " + keptText(kept));
        }
        return *request.release;
    }
    // `kept` is sorted lowest first, so the search from the back finds the highest number below
    // the live one. With 5 and 8 kept and 8 live it picks 5, which goes live as 9; a second
    // rollback without a number then picks 8, the release just left.
    const auto below =
        std::find_if(kept.rbegin(), kept.rend(), [live](long number) { return number < live; });
    if (below == kept.rend()) {
        throw PublishError("no release older than the live one (" + std::to_string(live) +
                           ") is kept");
    }
    return *below;
}

// Every file of `from` in `to` as a hard link (a copy where links cannot be made), but the list's
// signature and the release file, which are written anew.
void linkRelease(const fs::path& from, const fs::path& to) {
    // The iterator gives a folder before its contents, so each target folder exists by the time
    // files are linked into it.
    for (auto item = fs::recursive_directory_iterator(from);
         item != fs::recursive_directory_iterator(); ++item) {
        const fs::path target = to / item->path().lexically_relative(from);
        if (item->is_directory()) {
            fs::create_directory(target);
            continue;
        }
        // Only the top level is special: a file of the same name deeper in the tree is linked like
        // the others.
        if (item.depth() == 0 && (item->path().filename() == kListSignatureName ||
                                  item->path().filename() == kReleaseFileName)) {
            continue;
        }
        std::error_code error;
        // A link shares its data with the source release, so a linked file must not be changed in
        // place afterwards. Linking can fail, for example across file systems, and then the file
        // is copied.
        fs::create_hard_link(item->path(), target, error);
        if (error) {
            fs::copy_file(item->path(), target);
        }
    }
}

}  // namespace

RollbackResult rollBack(const RollbackRequest& request, PublishProgress& progress) {
    ReleaseStore store(request.serverFolder);
    const std::optional<fs::path> live = store.live();
    const long liveNumber = live ? ReleaseStore::releaseNumber(*live) : -1;
    // The number is tested first because `live` may be empty, and only then may it be
    // dereferenced. The parent test turns away a folder outside the store whose name happens to be
    // all digits.
    if (liveNumber < 0 || live->parent_path() != store.releasesDir().lexically_normal()) {
        throw PublishError(request.serverFolder.string() +
                           " is not a link to a kept release: publish it first");
    }
    const std::vector<long> kept = store.releases();
    RollbackResult result;
    result.restored = chooseRelease(request, kept, liveNumber);
    const fs::path source = store.releasesDir() / std::to_string(result.restored);

    const fs::path liveSignature = *live / kListSignatureName;
    // One signed side is enough to demand a key, whether it is the live release or the one to
    // restore.
    const bool signedReleases =
        fs::exists(liveSignature) || fs::exists(source / kListSignatureName);
    std::unique_ptr<SigningKey> key;
    // Loaded before beginRelease, so a key that cannot be read ends the rollback before a building
    // folder exists. A given key is used even when neither release is signed.
    if (!request.keyFile.empty()) {
        try {
            key = std::make_unique<SigningKey>(SigningKey::load(request.keyFile));
        } catch (const SignerError& error) {
            throw PublishError(error.what());
        }
    } else if (signedReleases) {
        throw PublishError(
            "the releases are signed: give --key KEYFILE, or launchers that saw "
            "the live list refuse the restored one");
    }

    // Handing over the `live` read above makes beginRelease refuse if another publish switched
    // releases since, in which case the choice and the signature path would be out of date.
    const fs::path building = store.beginRelease(live);
    try {
        linkRelease(source, building);
        if (key) {
            const auto now =
                std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
            // The live signature is passed along because the new serial has to be above the one in
            // it.
            result.serial = signFileAs(*key, building / kListName,
                                       serverFolderName(request.serverFolder) + "/" + kListName,
                                       liveSignature, now, request.signatureValidity);
        }
        checkRelease(building, request.serverFolder);
        result.release = store.switchTo(building, request.keep);
    } catch (const SignerError& error) {
        fs::remove_all(building);
        throw PublishError(error.what());
    } catch (...) {
        // The error code keeps a failed removal from replacing the exception being passed on. If
        // switchTo had already renamed the folder, there is nothing under this name and the
        // removal does nothing.
        std::error_code ignored;
        fs::remove_all(building, ignored);
        throw;
    }
    progress.stage(request.serverFolder.string() + " now serves release " +
                   std::to_string(result.restored) + " as " + result.release.string());
    return result;
}

}  // namespace corvane
