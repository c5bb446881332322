#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>

#include "app/MainForm.h"
#include "platform/Clock.h"
#include "platform/Registry.h"
#include "platform/ScriptHost.h"
#include "platform/qt/QtFolderChooser.h"
#include "platform/qt/QtUiThread.h"
#include "platform/qt/SceneWindow.h"
#include "platform/qt/WebEngineEnvironment.h"
#include "settings/SettingsForm.h"
#include "support/BuildSettings.h"

// The launcher: the main window runs its startup sequence, then the settings window is created
// hidden over it; the main window is shown centred and the event loop runs until it is closed. The
// process then ends at once: a worker still running is neither waited for nor left to run into
// objects being destroyed.
int main(int argc, char** argv) {
    corvane::prepareWebEngineEnvironment();
    QApplication application(argc, argv);
    corvane::installScriptHostShellHandler();

    corvane::QtUiThread ui;
    corvane::SteadyClock clock;
    corvane::Registry registry(corvane::Registry::userHivePath());
    corvane::TForm1 form(corvane::BuildSettings::compiled(), clock, ui, registry);
    corvane::SceneWindow window(form.scene, "Corvane", true);
    form.attachWindow(window);
    try {
        form.FormCreate();
    } catch (const std::exception& error) {
        std::cerr << "Corvane: cannot start: " << error.what() << '\n';
        std::_Exit(EXIT_FAILURE);
    }

    corvane::QtFolderChooser chooser;
    corvane::TForm2 settingsForm(clock, form, chooser);
    corvane::SceneWindow settingsWindow(settingsForm.scene, corvane::TForm2::kCaption, false);
    settingsWindow.lieOver(window);
    settingsForm.attachWindow(settingsWindow);
    form.attachSettingsWindow(settingsWindow, [&settingsForm] { settingsForm.show(); });

    window.show();

    const int code = application.exec();
    std::fflush(nullptr);
    std::_Exit(code);
}
