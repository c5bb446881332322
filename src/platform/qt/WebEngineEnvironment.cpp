#include "platform/qt/WebEngineEnvironment.h"

#include <unistd.h>
#include <QCoreApplication>
#include <cstdlib>

namespace corvane {

void prepareWebEngineEnvironment() {
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

}  // namespace corvane
