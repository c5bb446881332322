#include "selfupdate/VersionDownloaderThread.h"

#include <fcntl.h>

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "platform/FileKit.h"
#include "platform/Log.h"
#include "platform/ProgramFolder.h"
#include "platform/ProgressBar.h"
#include "platform/SignedText.h"
#include "selfupdate/InstallerScripts.h"
#include "selfupdate/LauncherVersion.h"
#include "selfupdate/SelfUpdateFiles.h"
#include "selfupdate/Signature.h"
#include "selfupdate/VersionTexts.h"

namespace corvane {

namespace {

constexpr int kCheckCompleted = 1;
constexpr double kFileBarInterval = 1.0 / 60;
constexpr std::uint64_t kVersionTextMaxBytes = 4096;

// True when `file` holds exactly `bytes`; a file that cannot be read holds nothing.
bool fileHolds(const std::filesystem::path& file, std::string_view bytes) {
    std::error_code error;
    if (file.empty() || std::filesystem::file_size(file, error) != bytes.size() || error) {
        return false;
    }
    try {
        const UniqueFd in = openFile(file, O_RDONLY);
        return readAll(in.get(), file) == bytes;
    } catch (const FileError&) {
        return false;
    }
}

}  // namespace

VersionDownloader::VersionDownloader(UiThread& ui, VersionWindow& window,
                                     const BuildSettings& settings, const Clock& clock)
    : WorkerThread(ui),
      window_(window),
      settings_(settings),
      fileBarPacer_(clock, kFileBarInterval) {}

void VersionDownloader::Execute() {
    setOnTerminate([this] { workerTerminated(); });
    try {
        createHttp();
        if (compareVersion()) {
            downloadAndReplace();
        } else if (!terminated() && !newVersionLeftToPackage_) {
            setStatusText(versionSuccessText(window_.getLanguage()));
            synchronize([this] { showCompletion(); });
        }
    } catch (...) {
        // An unexpected failure ends the check quietly: STATUS keeps the last text shown.
        logCaughtError("launcher version check failed");
    }
    http.reset();
}

void VersionDownloader::createHttp() {
    http = createWorkerHttp(settings_.userAgent, *this);
    http->setCaFile(settings_.caFile);
    http->setNetwork(window_.networkOptions());
}

bool VersionDownloader::compareVersion() {
    setStatusText(versionBeginText(window_.getLanguage()));
    synchronize([this] { showStatus(); });
    try {
        http->setMaxBodyBytes(kVersionTextMaxBytes);
        UpdaterVersion = getSignedText(*http, settings_.distUrl + "Version.txt", "Version.txt",
                                       {settings_.publisherKey, window_});
    } catch (...) {
        logCaughtError("version check of " + settings_.distUrl + "Version.txt failed");
        setStatusText(versionErrorText(window_.getLanguage()));
        synchronize([this] { showStatus(); });
        terminate();
        return false;
    }
    logInfo("self-update check: version \"" + settings_.currentVersion + "\" runs, \"" +
            UpdaterVersion + "\" is published");
    if (UpdaterVersion == settings_.currentVersion || UpdaterVersion.empty()) {
        return false;
    }
    if (!window_.launcherFolderWritable()) {
        // An installed copy is its package manager's to replace: a launcher put in the client
        // folder would be fetched at every start while the installed one never changed.
        logInfo("version \"" + UpdaterVersion + "\" is published; the launcher's folder " +
                runningProgramFolder().string() + " is not writable, so its package updates it");
        setStatusText(versionPackageText(window_.getLanguage()));
        synchronize([this] { showStatus(); });
        newVersionLeftToPackage_ = true;
        return false;
    }
    setStatusText(versionWaitText(window_.getLanguage()));
    synchronize([this] { showStatus(); });
    return true;
}

void VersionDownloader::downloadAndReplace() {
    std::string launcher;
    synchronize([this] { window_.lockForVersionCheck(); });
    const std::string profile = profileFolder();
    try {
        // The launcher is held in memory; an endless reply must not exhaust it. Its address
        // keeps its name from release to release: a cache on the way must ask the host again.
        http->setMaxBodyBytes(settings_.maxLauncherBytes);
        const RevalidatedRequests fresh(*http);
        http->get(settings_.distUrl + settings_.exeName,
                  [&launcher](const char* data, std::size_t size) { launcher.append(data, size); });
    } catch (...) {
        logCaughtError("download of the new launcher " + settings_.distUrl + settings_.exeName +
                       " failed");
        launcher = std::string();
        http.reset();
        setStatusText(versionErrorText(window_.getLanguage()));
        synchronize([this] { showStatus(); });
        return;
    }

    // A launcher told to update to the very file it runs from would replace itself with itself
    // and be told so again at every start.
    const std::filesystem::path running = window_.runningLauncherFile();
    const bool publishedIsRunning = fileHolds(running, launcher);
    logInfo("self-update download: " + std::to_string(launcher.size()) + " bytes of " +
            settings_.distUrl + settings_.exeName);
    AtomicFile downloaded(fileInFolder(profile, settings_.exeName));
    downloaded.write(launcher);
    downloaded.close();
    launcher = std::string();
    http.reset();
    // Only a launcher the publisher signed as the published version takes the place of the
    // file the scripts install: an older signed launcher cannot be replayed under a new text.
    const std::optional<std::string> signedVersion =
        filePublisherSignedVersion(downloaded.temporaryPath(), settings_.publisherKey);
    const std::optional<std::string> builtVersion =
        fileLauncherBuiltVersion(downloaded.temporaryPath());
    std::string refusal;
    if (signedVersion != UpdaterVersion) {
        refusal = signedVersion ? " is signed as version \"" + *signedVersion + "\", not as \"" +
                                      UpdaterVersion + "\""
                                : std::string(" is not signed by the publisher");
    } else if (builtVersion && *builtVersion != UpdaterVersion) {
        refusal = " is built as version \"" + *builtVersion + "\" but published as \"" +
                  UpdaterVersion + "\": it would update itself again at every start";
    } else if (publishedIsRunning) {
        refusal = " is the running launcher " + running.string() + " itself (version \"" +
                  settings_.currentVersion + "\", published as \"" + UpdaterVersion +
                  "\"): the update would start again at every start";
    }
    if (!refusal.empty()) {
        logError("the new launcher for " + downloaded.target().string() + refusal +
                 "; it was removed");
        setStatusText(versionErrorText(window_.getLanguage()));
        synchronize([this] { showStatus(); });
        return;
    }
    logInfo("self-update verify: the new launcher is signed by the publisher as version \"" +
            UpdaterVersion + "\"");
    downloaded.commit();
    synchronize([this] { runInstaller(); });
}

void VersionDownloader::setStatusText(std::string text) {
    status = std::move(text);
}

void VersionDownloader::httpWorkBegin(std::int64_t total) {
    fileprogressM = static_cast<double>(total);
    synchronize([this] { resetFileProgress(); });
    fileBarPacer_.shown();
}

void VersionDownloader::httpWork(std::int64_t countSoFar) {
    fileprogressV = static_cast<double>(countSoFar);
    fileBarPacer_.markChanged();
    if (fileBarPacer_.due()) {
        synchronize([this] { setFileProgress(); });
        fileBarPacer_.shown();
    }
}

void VersionDownloader::httpWorkEnd() {
    if (fileBarPacer_.owed()) {
        synchronize([this] { setFileProgress(); });
        fileBarPacer_.shown();
    }
    synchronize([this] { resetFileProgress(); });
}

void VersionDownloader::showStatus() {
    window_.showStatusText(status);
}

void VersionDownloader::resetFileProgress() {
    window_.setFileProgress(0);
}

void VersionDownloader::setFileProgress() {
    if (fileprogressM != 0) {
        // A 32-bit float as the bar takes it.
        window_.setFileProgress(static_cast<float>(fileBarWidth(fileprogressV, fileprogressM)));
    }
}

void VersionDownloader::showCompletion() {
    window_.setStatus(kCheckCompleted);
    window_.setFileProgress(kFullBarWidth);
    window_.showStatusText(status);
}

// The scripts move the new launcher over the file this launcher runs from, wherever it lies
// and whatever its name.
void VersionDownloader::runInstaller() {
    const std::string profile = profileFolder();
    const std::filesystem::path running = window_.runningLauncherFile();
    if (running.empty()) {
        refuseReplacement(profile, "the system does not tell which file the launcher runs from");
        return;
    }
    std::string commandScript;
    try {
        commandScript = installerCmdText(
            profile, [&running] { return running.parent_path().string(); }, settings_.exeName,
            running.filename().string());
    } catch (const ScriptPathError& error) {
        refuseReplacement(profile, error.what());
        return;
    }
    clearReadOnly(running);
    setStatusText(versionRestartText(window_.getLanguage()));
    window_.showStatusText(status);
    writeWholeFile(fileInFolder(profile, "Installer.cmd"), commandScript);
    const std::filesystem::path script = fileInFolder(profile, "Installer.vbs");
    writeWholeFile(script, installerVbsText());
    logInfo("self-update replace: the scripts in " + profile + " replace " + running.string() +
            " with version \"" + UpdaterVersion + "\" and the launcher restarts");
    window_.releaseOneLauncherGuard();
    window_.openUoF(script.string());
    window_.closeMainWindow();
}

// Checked before anything is changed: once the launcher has closed, a move that fails leaves
// the scripts starting the old launcher again and again, or nothing at all.
void VersionDownloader::refuseReplacement(const std::string& profile, const std::string& why) {
    const std::filesystem::path downloaded = fileInFolder(profile, settings_.exeName);
    std::error_code removal;
    std::filesystem::remove(downloaded, removal);
    logError("the launcher is not replaced: " + why +
             (removal ? "; the new launcher " + downloaded.string() +
                            " cannot be removed: " + removal.message()
                      : "; the new launcher was removed"));
    setStatusText(versionErrorText(window_.getLanguage()));
    window_.showStatusText(status);
}

void VersionDownloader::workerTerminated() {
    window_.unlockAfterVersionCheck();
    window_.setCanUpdate(true);
}

}  // namespace corvane
