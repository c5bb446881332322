#include "platform/qt/WebEngineEnvironment.h"

#include "platform/Process.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane {

void prepareWebEngineEnvironment() {
    if (geteuid() == 0) {
        setOwnEnvironmentVariable("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Without a GPU render node (a virtual display, a headless machine) Chromium's GPU path
    // only fails and retries; its software compositor draws the page reliably.
    std::error_code noDevice;
    if (!std::filesystem::exists("/dev/dri", noDevice)) {
        const char* given = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
        std::string flags = given != nullptr ? given : "";
        if (flags.find("--disable-gpu") == std::string::npos) {
            flags += flags.empty() ? "--disable-gpu" : " --disable-gpu";
            setOwnEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS", flags);
        }
    }
    // The news view's widget draws through the window's own raster backing store. Its GL path
    // would make every repaint of the window, a progress step among them, copy the whole window
    // into a texture and composite it again: most of the launcher's time during a patch run.
    // A backend the user chose stays. Set through the API, not the environment, which the game
    // and every other program the launcher starts would inherit.
    const char* chosenBackend = std::getenv("QT_QUICK_BACKEND");
    if (chosenBackend == nullptr || *chosenBackend == '\0') {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace corvane
