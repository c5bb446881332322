#pragma once

#include <QObject>
#include <QSocketNotifier>

#include "platform/SingleInstance.h"

class QWidget;

namespace corvane {

// Brings the window to the front whenever a later launcher start asks the running one to.
class RaiseRequestWatch : public QObject {
    Q_OBJECT

  public:
    RaiseRequestWatch(SingleInstance& instance, QWidget& window);

  private:
    void serve();

    SingleInstance& instance_;
    QWidget& window_;
    QSocketNotifier notifier_;
};

}  // namespace corvane
