/*
 * Turns read activity on the instance's raise request socket into a call of serve(), which
 * restores, shows and activates the window only when takeRaiseRequests() returns true.
 */
#include "platform/qt/RaiseRequestWatch.h"

#include <QWidget>

namespace corvane {

RaiseRequestWatch::RaiseRequestWatch(SingleInstance& instance, QWidget& window)
    : instance_(instance),
      window_(window),
      notifier_(instance.raiseRequestSocket(), QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { serve(); });
}

void RaiseRequestWatch::serve() {
    if (!instance_.takeRaiseRequests()) {
        return;
    }
    window_.setWindowState(window_.windowState() & ~Qt::WindowMinimized);
    window_.show();
    window_.raise();
    window_.activateWindow();
}

}  // namespace corvane
