/*
 * Keeps the numbered release folders behind one server folder and changes which of them its
 * symbolic link points to. beginRelease takes the lock, compares the live release with the one the
 * caller planned against, and hands out an empty `<number>.partial` folder. The caller fills that
 * folder and passes it to switchTo, which drops the suffix, replaces the link and clears out old
 * releases. Both calls belong on one object in that order, since switchTo relies on the lock and
 * on `replaced_` from beginRelease. live() and releases() read the disk afresh at each call and
 * take no lock.
 */
#include "publish/ReleaseStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "patch/ReleaseFile.h"
#include "publish/PublishError.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

// Keeps an unfinished folder out of the numbering: releaseNumber gives -1 for "7.partial", so
// releases() does not list it.
constexpr const char* kBuildingSuffix = ".partial";
constexpr const char* kLockName = ".lock";

// The reason comes from errno, so call this directly after the failed system call, before another
// call can overwrite it.
[[noreturn]] void fail(const std::string& doing, const fs::path& path) {
    throw PublishError("cannot " + doing + " " + path.string() + ": " + std::strerror(errno));
}

// Makes a rename or a new name in `folder` survive a power cut.
void syncFolder(const fs::path& folder) {
    const UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        fail("open", folder);
    }
    if (::fsync(fd.get()) != 0) {
        fail("sync", folder);
    }
}

// "www/patchlist_1/" and "www/./patchlist_1" name the same server folder.
fs::path folderPathOf(const fs::path& folder) {
    // A trailing slash leaves the normalized path with an empty filename, and the names of the
    // releases folder and of the temporary link are built from that filename. The work is on the
    // text alone: following the disk here would replace the server folder's link by its target.
    fs::path normal = fs::absolute(folder).lexically_normal();
    return normal.has_filename() ? normal : normal.parent_path();
}

}  // namespace

// The release's own address, which a run reads through the server folder's link to stay on the
// release it began with. Written anew: a file linked from the release restored by a rollback
// names that release.
void ReleaseStore::writeReleaseFile(const fs::path& building, long number) const {
    const fs::path file = building / kReleaseFileName;
    std::error_code error;
    // Where the file is a hard link, writing into it in place would change the other release as
    // well; removing the name leaves that one alone. A removal that failed shows up in the O_EXCL
    // open below.
    fs::remove(file, error);
    try {
        const UniqueFd out = openFile(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        writeAll(out.get(), releaseAddress(serverFolder_.filename().string(), number) + "\n", file);
        if (::fsync(out.get()) != 0) {
            fail("sync", file);
        }
    } catch (const FileError& failure) {
        throw PublishError(failure.what());
    }
}

ReleaseStore::ReleaseStore(const fs::path& serverFolder)
    : serverFolder_(folderPathOf(serverFolder)),
      releasesDir_(serverFolder_.parent_path() /
                   (serverFolder_.filename().string() + ".releases")) {}

// A link whose target is gone counts as no live release, the same as a server folder that does not
// exist. The result is normalized because beginRelease and switchTo compare such paths with ==.
std::optional<fs::path> ReleaseStore::live() const {
    std::error_code error;
    if (fs::is_symlink(serverFolder_, error)) {
        const fs::path target = fs::read_symlink(serverFolder_, error);
        // A relative target counts from the folder that holds the link, not from the working
        // directory: "patchlist_1.releases/7" read in "www" is "www/patchlist_1.releases/7".
        const fs::path folder =
            target.is_absolute() ? target : serverFolder_.parent_path() / target;
        if (!error && fs::is_directory(folder, error)) {
            return folder.lexically_normal();
        }
        return std::nullopt;
    }
    if (fs::is_directory(serverFolder_, error)) {
        return serverFolder_;
    }
    return std::nullopt;
}

long ReleaseStore::releaseNumber(const fs::path& folder) {
    const std::string name = folder.filename().string();
    // Nine digits at most keep std::stol within range even where long has 32 bits: 999999999 is
    // below 2147483647. "12" gives 12, while "12.partial" and ".lock" give -1.
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos ||
        name.size() > 9) {
        return -1;
    }
    return std::stol(name);
}

std::vector<long> ReleaseStore::releases() const {
    std::vector<long> numbers;
    std::error_code error;
    // With the error code, a store that does not exist yet yields no entries instead of an
    // exception, so the list is empty.
    for (const fs::directory_entry& item : fs::directory_iterator(releasesDir_, error)) {
        if (const long number = releaseNumber(item.path()); number >= 0 && item.is_directory()) {
            numbers.push_back(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

fs::path ReleaseStore::beginRelease(const std::optional<fs::path>& expectedLive) {
    std::error_code error;
    fs::create_directories(releasesDir_, error);
    if (error) {
        throw PublishError("cannot create " + releasesDir_.string() + ": " + error.message());
    }
    const fs::path lockFile = releasesDir_ / kLockName;
    try {
        lock_ = openFile(lockFile, O_RDWR | O_CREAT, 0644);
    } catch (const FileError& error) {
        throw PublishError(error.what());
    }
    // LOCK_NB makes a second publisher fail at once instead of waiting. The descriptor stays in
    // `lock_`, so the lock outlasts this call and also covers switchTo.
    if (::flock(lock_.get(), LOCK_EX | LOCK_NB) != 0) {
        throw PublishError("another publish of " + serverFolder_.string() + " is running");
    }
    // Read again only now that the lock is held: another publish may have switched releases
    // between the caller's planning and this point.
    replaced_ = live();
    if (replaced_ != expectedLive) {
        throw PublishError("the live release of " + serverFolder_.string() +
                           " changed meanwhile; run the publish again");
    }
    long highest = 0;
    for (const fs::directory_entry& item : fs::directory_iterator(releasesDir_)) {
        const std::string name = item.path().filename().string();
        // Under the lock no other publisher is building, so a folder with this suffix is a
        // leftover.
        if (name.ends_with(kBuildingSuffix)) {
            fs::remove_all(item.path());
        } else {
            highest = std::max(highest, releaseNumber(item.path()));
        }
    }
    // Counting goes on from the highest number, so gaps are not filled: with 3 and 5 in the store
    // the next is "6.partial", and an empty store starts at "1.partial". Names that are not
    // numbers count as -1 and leave `highest` as it is.
    const fs::path building = releasesDir_ / (std::to_string(highest + 1) + kBuildingSuffix);
    fs::create_directory(building);
    return building;
}

fs::path ReleaseStore::switchTo(const fs::path& building, std::size_t keep) {
    std::string name = building.filename().string();
    // `building` must be the folder that beginRelease returned, as the suffix is cut off by length
    // without a check: "7.partial" becomes "7".
    name.resize(name.size() - std::strlen(kBuildingSuffix));
    const fs::path release = releasesDir_ / name;
    // Written with the final number while the folder still has its temporary name, so the release
    // is complete at the moment the rename gives it that number.
    writeReleaseFile(building, releaseNumber(release));
    if (::rename(building.c_str(), release.c_str()) != 0) {
        fail("rename", building);
    }
    // The release's name has to be on disk before the link that points to it, or a power cut could
    // leave the link without a target.
    syncFolder(releasesDir_);

    // A relative link, so that the host folder can be moved or served from a mount.
    const fs::path parent = serverFolder_.parent_path();
    const fs::path link = parent / ("." + serverFolder_.filename().string() + ".switch");
    // symlink() fails on an existing name, so a link left by an interrupted switch has to go
    // first.
    fs::remove(link);
    const fs::path target = fs::path(releasesDir_.filename()) / name;
    if (::symlink(target.c_str(), link.c_str()) != 0) {
        fail("create the link", link);
    }
    std::error_code error;
    // is_directory follows links, so the second test is what tells a real folder from a link to a
    // release. A plain rename cannot put a link in place of a directory, hence the exchange.
    if (fs::is_directory(serverFolder_, error) && !fs::is_symlink(serverFolder_, error)) {
        // A plain folder from an earlier publisher: swapped for the link in one step, then kept
        // in the store as the replaced release.
        if (::renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, serverFolder_.c_str(), RENAME_EXCHANGE) !=
            0) {
            fail("swap in the link", serverFolder_);
        }
        // After the exchange the temporary link's path names the old folder. `replaced_` must
        // follow it to its new place, because "replaced-folder" is no number and the cleanup below
        // would otherwise delete it. The next publish, which replaces a numbered release, does
        // remove it.
        const fs::path kept = releasesDir_ / "replaced-folder";
        fs::remove_all(kept);
        if (::rename(link.c_str(), kept.c_str()) != 0) {
            fail("move aside", link);
        }
        replaced_ = kept;
    } else if (::rename(link.c_str(), serverFolder_.c_str()) != 0) {
        fail("switch", serverFolder_);
    }
    syncFolder(parent);

    // The newest `keep` numbers stay; so does the release a reader may still be reading.
    const std::vector<long> numbers = releases();
    // The new release is already among the numbers. With 3 to 8 in the store and `keep` 5, index 6
    // - 5 = 1 gives 4, so 3 goes. A `keep` of 0 is treated as 1, which keeps the index inside the
    // list. With no more than `keep` releases the limit is 0: each numbered one stays, and names
    // that count as -1 still go.
    const long oldestKept =
        numbers.size() > keep ? numbers[numbers.size() - std::max<std::size_t>(keep, 1)] : 0;
    for (const fs::directory_entry& item : fs::directory_iterator(releasesDir_)) {
        const fs::path& path = item.path();
        const bool keepIt = path == release || path.filename() == kLockName ||
                            (replaced_ && path == replaced_->lexically_normal()) ||
                            releaseNumber(path) >= oldestKept;
        if (!keepIt) {
            fs::remove_all(path);
        }
    }
    return release;
}

}  // namespace corvane
