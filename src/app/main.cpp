#include <QApplication>
#include <QIcon>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/MainForm.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Registry.h"
#include "platform/ScriptHost.h"
#include "platform/SingleInstance.h"
#include "platform/qt/DisplayGuard.h"
#include "platform/qt/QtFolderChooser.h"
#include "platform/qt/QtTextPrompt.h"
#include "platform/qt/QtUiThread.h"
#include "platform/qt/RaiseRequestWatch.h"
#include "platform/qt/SceneWindow.h"
#include "platform/qt/WebEngineEnvironment.h"
#include "settings/SettingsForm.h"
#include "support/BuildSettings.h"

namespace {

// --help, --version and a wrong option are answered on the terminal, with no window and no
// display needed; nothing is returned for a start that opens the window.
std::optional<int> answerOnTerminal(int argc, char** argv) {
    using Kind = corvane::LauncherRequest::Kind;
    const corvane::LauncherRequest request =
        corvane::parseLauncherArguments(std::vector<std::string>(argv + 1, argv + argc));
    switch (request.kind) {
        case Kind::ShowHelp:
            std::cout << corvane::launcherUsage();
            return EXIT_SUCCESS;
        case Kind::ShowVersion:
            std::cout << corvane::launcherVersionLine(
                corvane::BuildSettings::compiled().currentVersion);
            return EXIT_SUCCESS;
        case Kind::Unknown:
            std::cerr << "corvane: unknown option '" << request.offending << "'\n"
                      << corvane::launcherUsage();
            return 2;
        case Kind::OpenWindow:
            break;
    }
    return std::nullopt;
}

// Makes `instance` the one launcher of this user. True when another one runs: it has been asked to
// come to the front. Without a private runtime folder the launcher runs unguarded.
bool anotherLauncherRuns(std::optional<corvane::SingleInstance>& instance) {
    try {
        instance.emplace(corvane::SingleInstance::userRuntimeFolder());
        if (instance->acquire()) {
            return false;
        }
        if (!instance->askRunningToRaise()) {
            corvane::logError("a launcher holds the lock but does not answer on its socket");
        }
        return true;
    } catch (const corvane::InstanceFolderError& error) {
        corvane::logError(std::string("running without the one-launcher guard: ") + error.what());
    }
    instance.reset();
    return false;
}

}  // namespace

// The launcher: the main window runs its startup sequence, then the settings window is created
// hidden over it; the main window is shown centred and the event loop runs until it is closed. The
// process then ends at once: a worker still running is neither waited for nor left to run into
// objects being destroyed.
int main(int argc, char** argv) {
    if (const std::optional<int> code = answerOnTerminal(argc, argv)) {
        return *code;
    }
    std::optional<corvane::SingleInstance> instance;
    if (anotherLauncherRuns(instance)) {
        return EXIT_SUCCESS;
    }
    // The settings live in the profile folder; without one there is nothing to start with.
    std::filesystem::path hive;
    try {
        hive = corvane::Registry::userHivePath();
    } catch (const corvane::RegistryError& error) {
        std::cerr << "corvane: no profile folder: " << error.what()
                  << " (set HOME to a folder of yours)\n";
        return EXIT_FAILURE;
    }
    std::optional<corvane::RaiseRequestWatch> raiseWatch;

    corvane::prepareWebEngineEnvironment();
    // The name is the window class and the desktop entry's name, so the desktop puts the
    // window under the menu entry and its icon.
    QApplication::setApplicationName("corvane");
    QApplication::setApplicationVersion(
        QString::fromStdString(corvane::BuildSettings::compiled().currentVersion));
    QGuiApplication::setDesktopFileName("corvane");
    std::optional<corvane::DisplayGuard> displayGuard(std::in_place);
    QApplication application(argc, argv);
    displayGuard.reset();
    QApplication::setWindowIcon(QIcon(":/icon/corvane.svg"));
    corvane::installScriptHostShellHandler();

    corvane::QtUiThread ui;
    corvane::SteadyClock clock;
    corvane::Registry registry(hive);
    corvane::TForm1 form(corvane::BuildSettings::compiled(), clock, ui, registry);
    corvane::SceneWindow window(form.scene, "Corvane", true);
    window.trustCaFileInBrowsers(corvane::BuildSettings::compiled().caFile);
    window.takeBrowserProxyFrom([&form] { return form.networkOptions().proxy; });
    form.attachWindow(window);
    form.setOneLauncherGuardRelease([&raiseWatch, &instance] {
        raiseWatch.reset();
        if (instance) {
            instance->release();
        }
    });
    try {
        form.FormCreate();
    } catch (const std::exception& error) {
        std::cerr << "Corvane: cannot start: " << error.what() << '\n';
        std::_Exit(EXIT_FAILURE);
    }

    corvane::QtFolderChooser chooser;
    corvane::QtTextPrompt prompt;
    corvane::TForm2 settingsForm(clock, form, chooser, prompt);
    corvane::SceneWindow settingsWindow(settingsForm.scene, QString(), false);
    settingsWindow.lieOver(window);
    settingsForm.attachWindow(settingsWindow);
    form.attachSettingsWindow(settingsWindow, [&settingsForm] { settingsForm.show(); });

    if (instance && instance->raiseRequestSocket() >= 0) {
        raiseWatch.emplace(*instance, window);
    }
    window.show();

    const int code = application.exec();
    std::fflush(nullptr);
    std::_Exit(code);
}
