#pragma once

#include <QtGlobal>
#include <string>
#include <vector>

namespace corvane {

// Held while the application object is made. Without a usable display Qt ends the process
// with an abort and several lines about its platform plugins; under this guard it ends with
// exit status 1 and one line on stderr saying what is missing, the plugin's lines going to the
// log. Messages of a start that succeeds are handed on once the guard is released.
class DisplayGuard {
  public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;

    // The one line told when no display can be opened.
    static constexpr const char* kNoDisplayLine =
        "corvane: no display to open the window on (set DISPLAY or WAYLAND_DISPLAY)\n";

  private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text);

    QtMessageHandler previous_;
};

}  // namespace corvane
