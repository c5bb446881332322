/*
 * Turns a client folder into a new release of a server folder: an archive per file, a patch list,
 * a state file and a chunk manifest. planPublish compares the tree with the state kept in the live
 * release and sorts its files into added, changed, unchanged and removed; executePlan takes that
 * plan, has buildRelease fill a new folder, and then switches it in. Reused entries and those
 * returned by the compress pool meet in one PublishState, from which both the list and the next
 * state file are written. The order matters: archives, lists, chunk manifest, check, switch.
 */
#include "publish/Publish.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "host/HostCheck.h"
#include "patch/PatchList.h"
#include "platform/FileKit.h"
#include "publish/CompressPool.h"
#include "publish/ReleaseChunks.h"
#include "publish/ReleaseStore.h"
#include "publish/SourceChunks.h"

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr const char* kListName = "patchlist.patchl";
constexpr const char* kListSignatureName = "patchlist.patchl.sig";

// Both paths are resolved first, so links and ".." in the existing part cannot hide the nesting.
// For the outer folder /srv/client, /srv/client/out gives "out" and is inside, /srv/out gives
// "../out" and is not; the folder itself gives "." and counts as inside. An empty result means the
// paths have no relation.
bool isInside(const fs::path& inner, const fs::path& outer) {
    const fs::path relative =
        fs::weakly_canonical(inner).lexically_relative(fs::weakly_canonical(outer));
    return !relative.empty() && *relative.begin() != "..";
}

// Only size and modification time are compared, both exactly; the content is not read here.
// Planning and building both use this test, so they agree on which files are candidates for reuse.
bool isUnchanged(const SourceFile& source, const PublishedEntry& entry) {
    return source.size == entry.sourceSize && source.mtimeNs == entry.sourceMtimeNs;
}

// The critical set after the flags: the remembered one, less --normal, plus --critical in the
// order given. Every member must be a file of the tree.
std::vector<std::string> criticalSet(const PublishRequest& request, const PublishState& previous,
                                     const ClientTree& tree) {
    std::vector<std::string> critical = previous.critical;
    // Removals come before additions, so a remembered path given to both flags is erased and then
    // appended: its place in the list moves to the end. A path that was not remembered fails here
    // even if --critical names it too.
    for (const std::string& path : request.makeNormal) {
        const auto found = std::find(critical.begin(), critical.end(), entryPathOf(path));
        if (found == critical.end()) {
            throw PublishError("--normal " + path + ": not a critical file");
        }
        critical.erase(found);
    }
    for (const std::string& path : request.makeCritical) {
        const std::string entryPath = entryPathOf(path);
        if (!tree.files.count(entryPath)) {
            throw PublishError("--critical " + path + ": no such file in the client tree " +
                               request.clientDir.string());
        }
        // A path that is already critical keeps its position, and giving it twice adds it once.
        if (std::find(critical.begin(), critical.end(), entryPath) == critical.end()) {
            critical.push_back(entryPath);
        }
    }
    // The additions were checked above; this catches remembered paths whose file has since left
    // the tree. It runs after the removals so that --normal can drop such a path.
    for (const std::string& entryPath : critical) {
        if (!tree.files.count(entryPath)) {
            throw PublishError("the critical file " + entryPath +
                               " is no longer in the client tree; give --normal " + entryPath +
                               " to drop it");
        }
    }
    return critical;
}

fs::path archiveIn(const fs::path& release, const SourceFile& source) {
    fs::path archive = release / source.relative;
    // Appended to the whole name, not put in place of the extension: data/realm.txt becomes
    // data/realm.txt.zip, so files that differ only in extension get different archives.
    archive += ".zip";
    return archive;
}

// The list in the form every launcher cuts: a ten-character marker line, the critical
// entries, "[NORMAL]", the others in path order; CR LF after every line.
std::string patchListText(const std::vector<std::string>& critical, const PublishState& state) {
    std::string list = std::string(kCriticalMarker) + "\r\n";
    for (const std::string& entryPath : critical) {
        // at() finds each critical path because criticalSet admits only files of the tree and
        // buildRelease gives every file of the tree an entry before it asks for this text.
        list += entryPath + ";" + state.entries.at(entryPath).sourceMd5 + "\r\n";
    }
    list += kNormalMarker;
    list += "\r\n";
    const std::set<std::string> criticalPaths(critical.begin(), critical.end());
    for (const auto& [entryPath, entry] : state.entries) {
        if (!criticalPaths.count(entryPath)) {
            list += entryPath + ";" + entry.sourceMd5 + "\r\n";
        }
    }
    return list;
}

void writeReleaseFile(const fs::path& file, const std::string& content) {
    try {
        replaceWholeFile(file, content);
    } catch (const FileError& error) {
        throw PublishError(error.what());
    }
}

// The list's signature names the list as the launcher requests it, below the distribution base
// address, and its serial follows the live release's, so that a launcher that accepted the
// live list accepts this one.
void signReleaseList(const PublishPlan& plan, const fs::path& release) {
    const fs::path list = release / kListName;
    // With no live release the signature path stays empty, as there is no earlier serial to
    // follow.
    const fs::path liveSignature = plan.live ? *plan.live / kListSignatureName : fs::path();
    const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    try {
        signFileAs(*plan.key, list, serverFolderName(plan.request.serverFolder) + "/" + kListName,
                   liveSignature, now, plan.request.signatureValidity);
    } catch (const SignerError& error) {
        throw PublishError(error.what());
    }
}

// Every file the release holds: what the launcher reads, its signature, and the publisher's
// state beside them; all in place before the release is checked and switched in.
void writeReleaseLists(const PublishPlan& plan, const fs::path& release,
                       const std::string& listText, const PublishState& state) {
    writeReleaseFile(release / kListName, listText);
    // The signer is given the path of the list, so the list has to be written before this and left
    // unchanged afterwards.
    if (plan.key) {
        signReleaseList(plan, release);
    }
    writeReleaseFile(release / kStateFileName, publishStateText(state));
}

// Unchanged files keep their archive: a hard link to the live release's file, whose recorded
// size still matches. Returns false when the archive has to be made again.
bool reuseArchive(const fs::path& liveArchive, const PublishedEntry& entry,
                  const fs::path& newArchive) {
    std::error_code error;
    // A missing or unreadable file sets the error and also ends in false, so the caller compresses
    // the source again instead of failing.
    if (fs::file_size(liveArchive, error) != entry.archiveSize || error) {
        return false;
    }
    fs::create_directories(newArchive.parent_path());
    // The link makes both releases share one file on disk, so an archive must not be edited in
    // place: the live release would change with it. Where a link cannot be made, for example
    // across file systems, the copy below takes over and resets the error with its own outcome.
    fs::create_hard_link(liveArchive, newArchive, error);
    if (error) {
        fs::copy_file(liveArchive, newArchive, error);
    }
    return !error;
}

// Runs the jobs and reports on them from the calling thread, so the progress object is not called
// from the pool's threads. Failures inside a job surface in results(), after the last report.
std::map<std::string, CompressMade> compressAll(std::vector<CompressJob> jobs, std::uint64_t bytes,
                                                unsigned threads, const ChunkStore& store,
                                                PublishProgress& progress) {
    // Counted now because the jobs are moved into the pool below.
    const std::size_t files = jobs.size();
    for (const CompressJob& job : jobs) {
        // An empty archive path marks a job that only cuts chunks and needs no folder.
        if (!job.archive.empty()) {
            fs::create_directories(job.archive.parent_path());
        }
    }
    const auto start = std::chrono::steady_clock::now();
    CompressPool pool(std::move(jobs), threads, store);
    while (!pool.waitFor(std::chrono::milliseconds(250))) {
        progress.compressing(pool.filesDone(), files, pool.bytesDone(), bytes,
                             std::chrono::steady_clock::now() - start);
    }
    // The loop ends without a report once the threads are done, so the final figures are sent
    // here.
    progress.compressing(pool.filesDone(), files, pool.bytesDone(), bytes,
                         std::chrono::steady_clock::now() - start);
    return pool.results();
}

// Fills `building` with the planned release: archives, the list, the state, and the chunks of
// its files in the store with their manifest. A file that needs an archive or chunks is read
// once for both.
PublishResult buildRelease(const PublishPlan& plan, const fs::path& building,
                           PublishProgress& progress) {
    const ChunkStore store = ChunkStore::besideServerFolder(plan.request.serverFolder);
    ChunkStats chunkStats;
    // Gives every file a place in the manifest: kept chunks are already filled in, and toCut holds
    // the positions that the jobs still have to fill.
    ChunkPlan chunks = planChunks(plan, store, chunkStats);
    PublishState state;
    state.critical = plan.critical;
    std::vector<CompressJob> jobs;
    std::uint64_t bytes = 0;
    PublishResult result;
    result.files = plan.tree.files.size();
    for (const auto& [entryPath, source] : plan.tree.files) {
        fs::path archive = archiveIn(building, source);
        const bool cut = chunks.toCut.count(entryPath) != 0;
        const auto known = plan.previous.entries.find(entryPath);
        // There are three outcomes. A reused archive with known chunks needs no job; a reused
        // archive without them gets a job with an empty archive path, to cut only; anything else
        // is compressed, and cut as well if needed. The live release can be dereferenced because
        // previous entries are read only when there is one.
        if (known != plan.previous.entries.end() && isUnchanged(source, known->second) &&
            reuseArchive(archiveIn(*plan.live, source), known->second, archive)) {
            state.entries[entryPath] = known->second;
            if (!cut) {
                continue;
            }
            archive.clear();
        } else {
            // Also counts an unchanged file whose live archive could not be reused, so this number
            // can be higher than the plan's added and changed files together.
            ++result.compressed;
        }
        jobs.push_back(CompressJob{entryPath, plan.request.clientDir / source.relative, archive,
                                   cut, source.size});
        // Sums every file that will be read, including those only cut, so it can exceed the plan's
        // bytesToCompress.
        bytes += source.size;
    }
    progress.stage("compressing " + std::to_string(result.compressed) + " files (" +
                   std::to_string(bytes) + " bytes), " +
                   std::to_string(result.files - result.compressed) + " unchanged");
    std::map<std::string, CompressMade> made;
    try {
        made = compressAll(std::move(jobs), bytes, plan.request.threads, store, progress);
    } catch (const CompressError& error) {
        throw PublishError(error.what());
    }
    for (auto& [entryPath, one] : made) {
        // A file that was only cut keeps the entry of its reused archive.
        state.entries.try_emplace(entryPath, std::move(one.entry));
        if (one.chunks) {
            // Each result goes into the position planChunks reserved for it, so the manifest's
            // order does not depend on which job finished first.
            chunks.manifest.files[chunks.toCut.at(entryPath)] = std::move(*one.chunks);
            chunkStats += one.chunkStats;
        }
    }
    chunks.manifest.reindex();

    // Needs the complete state, so it follows the merge of the pool's results. The check at the
    // end reads the folder and therefore comes last.
    writeReleaseLists(plan, building, patchListText(plan.critical, state), state);
    publishChunks(plan, building, serverFolderName(plan.request.serverFolder), chunks.manifest,
                  chunkStats, progress);
    checkRelease(building, plan.request.serverFolder);
    return result;
}

}  // namespace

std::string serverFolderName(const fs::path& serverFolder) {
    // "patchlists/patchlist_1/" has an empty file name after normalizing, so the parent path is
    // taken and its last part, "patchlist_1", returned. Without the final slash the path is used
    // directly.
    fs::path folder = serverFolder.lexically_normal();
    return (folder.has_filename() ? folder : folder.parent_path()).filename().string();
}

// Takes the name from the server folder, since the release is still being built in a folder of its
// own. Findings that are not errors are passed over without a message.
void checkRelease(const fs::path& building, const fs::path& serverFolder) {
    std::string errors;
    for (const HostFinding& finding :
         checkServerFolder(building, serverFolderName(serverFolder), false)) {
        if (finding.error) {
            errors += "\n  " + findingText(finding);
        }
    }
    if (!errors.empty()) {
        throw PublishError("the new release fails its check, the live one stays:" + errors);
    }
}

PublishPlan planPublish(const PublishRequest& request) {
    PublishPlan plan;
    plan.request = request;
    ReleaseStore store(request.serverFolder);
    // Both places are tested because archives are written below the releases folder, not only
    // reached through the server folder. Inside the tree, they would be scanned as client files by
    // the next publish.
    if (isInside(request.serverFolder, request.clientDir) ||
        isInside(store.releasesDir(), request.clientDir)) {
        throw PublishError("the server folder " + request.serverFolder.string() +
                           " lies inside the client tree");
    }
    plan.tree = scanClientTree(request.clientDir);
    // Only folders can collide. A file named patchlist.patchl becomes patchlist.patchl.zip, but a
    // folder of that name would be created as it is, in the place where the list has to be
    // written.
    for (const char* reserved :
         {kListName, kListSignatureName, kStateFileName, kChunkManifestName}) {
        if (fs::is_directory(request.clientDir / reserved)) {
            throw PublishError("a folder at the top of the client tree cannot be named " +
                               std::string(reserved));
        }
    }
    if (!request.keyFile.empty() && !request.dryRun) {
        try {
            plan.key = std::make_shared<const SigningKey>(SigningKey::load(request.keyFile));
        } catch (const SignerError& error) {
            throw PublishError(error.what());
        }
    }
    // Without a live release the previous state stays empty, so every file below counts as added.
    plan.live = store.live();
    if (plan.live) {
        plan.previous = readPublishState(*plan.live / kStateFileName);
        // Launchers that check signatures would refuse an unsigned list from then on.
        if (!plan.key && !request.dryRun && fs::exists(*plan.live / kListSignatureName)) {
            throw PublishError(
                "the live list is signed: give --key KEYFILE, or launchers built "
                "with a publisher key refuse the new list");
        }
    }
    plan.critical = criticalSet(request, plan.previous, plan.tree);

    for (const auto& [entryPath, source] : plan.tree.files) {
        const auto known = plan.previous.entries.find(entryPath);
        if (known == plan.previous.entries.end()) {
            plan.added.push_back(entryPath);
        } else if (isUnchanged(source, known->second)) {
            plan.unchanged.push_back(entryPath);
            // Skips the byte count below, which is for added and changed files only.
            continue;
        } else {
            plan.changed.push_back(entryPath);
        }
        plan.bytesToCompress += source.size;
    }
    for (const auto& [entryPath, entry] : plan.previous.entries) {
        if (!plan.tree.files.count(entryPath)) {
            plan.removed.push_back(entryPath);
        }
    }
    // These two loops find paths that entered or left the critical set; a mere change of order
    // shows up in neither.
    for (const std::string& entryPath : plan.critical) {
        if (std::find(plan.previous.critical.begin(), plan.previous.critical.end(), entryPath) ==
            plan.previous.critical.end()) {
            plan.nowCritical.push_back(entryPath);
        }
    }
    for (const std::string& entryPath : plan.previous.critical) {
        if (std::find(plan.critical.begin(), plan.critical.end(), entryPath) ==
            plan.critical.end()) {
            plan.nowNormal.push_back(entryPath);
        }
    }
    // A signature is written when a key is given, and one must be when the live list has one.
    const bool signatureAsLive =
        plan.live && request.keyFile.empty() != fs::exists(*plan.live / kListSignatureName);
    // The critical lists are compared in order: if A, B is remembered and A is given to both
    // flags, the result is B, A and a new release is made. Requiring previous entries keeps a live
    // release with no state file from passing as up to date when the tree is empty.
    plan.changesNothing = signatureAsLive && plan.added.empty() && plan.changed.empty() &&
                          plan.removed.empty() && plan.critical == plan.previous.critical &&
                          !plan.previous.entries.empty();
    return plan;
}

std::string describePlan(const PublishPlan& plan) {
    std::ostringstream out;
    // The labels are padded to eight characters so that the paths line up.
    const auto lines = [&out](const char* what, const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            out << what << ' ' << path << '\n';
        }
    };
    lines("add     ", plan.added);
    lines("change  ", plan.changed);
    lines("remove  ", plan.removed);
    lines("critical", plan.nowCritical);
    lines("normal  ", plan.nowNormal);
    out << plan.added.size() + plan.changed.size() << " to compress (" << plan.bytesToCompress
        << " bytes), " << plan.unchanged.size() << " unchanged, " << plan.removed.size()
        << " removed, " << plan.critical.size() << " critical\n";
    if (plan.changesNothing) {
        out << "nothing changed: the live release stays\n";
    }
    return out.str();
}

PublishResult executePlan(const PublishPlan& plan, PublishProgress& progress) {
    // changesNothing is set only when there is a live release, so plan.live can be dereferenced in
    // this branch.
    if (plan.changesNothing) {
        progress.stage("nothing changed: " + plan.request.serverFolder.string() +
                       " keeps serving " + plan.live->string());
        return PublishResult{plan.tree.files.size(), 0, *plan.live, false};
    }
    // Held until the release is live, so that a collection never removes a chunk it names.
    const UniqueFd chunkStoreLock =
        ChunkStore::besideServerFolder(plan.request.serverFolder).lockForPublish();
    ReleaseStore store(plan.request.serverFolder);
    const fs::path building = store.beginRelease(plan.live);
    // Covers the switch as well as the build, so a failure in either removes the unfinished
    // folder.
    try {
        PublishResult result = buildRelease(plan, building, progress);
        result.release = store.switchTo(building, plan.request.keep);
        progress.stage(plan.request.serverFolder.string() + " now serves " +
                       result.release.string());
        return result;
    } catch (...) {
        // The error code keeps a failed cleanup from throwing in place of the failure being
        // reported. Removing hard-linked archives here drops only this folder's names for them;
        // the live release's files remain.
        std::error_code ignored;
        fs::remove_all(building, ignored);
        throw;
    }
}

// The fields not listed keep their defaults, so there is no key: a first release goes out
// unsigned, and a signed live list makes planPublish throw.
PublishResult publishClientTree(const fs::path& clientDir, const fs::path& serverFolder,
                                const std::vector<std::string>& critical) {
    PublishProgress quiet;
    return executePlan(planPublish(PublishRequest{clientDir, serverFolder, critical, {}, 0}),
                       quiet);
}

}  // namespace corvane
