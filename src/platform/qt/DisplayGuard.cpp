/*
 * Collects Qt's messages while a guard exists, then either replays them or ends the process.
 * handle() stores non-fatal messages in the shared list; the destructor passes them to the earlier
 * handler. A fatal message instead sends the list to the log and exits.
 */
#include "platform/qt/DisplayGuard.h"

#include <QString>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "platform/Log.h"

namespace corvane {

namespace {

struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};

// The messages raised while the guard is held; the handler is a plain function.
std::mutex heldLock;
std::vector<HeldMessage> held;

}  // namespace

DisplayGuard::DisplayGuard() : previous_(qInstallMessageHandler(&DisplayGuard::handle)) {}

DisplayGuard::~DisplayGuard() {
    // Restored first, so that the replay below reaches the earlier handler instead of filling the
    // list again.
    qInstallMessageHandler(previous_);
    std::vector<HeldMessage> messages;
    {
        std::lock_guard<std::mutex> guard(heldLock);
        messages = std::exchange(held, {});
    }
    for (const HeldMessage& message : messages) {
        const QByteArray category = message.category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

void DisplayGuard::handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    std::lock_guard<std::mutex> guard(heldLock);
    if (type != QtFatalMsg) {
        // The category is copied because the context's pointer need not outlive this call.
        held.push_back({type, QString::fromUtf8(context.category ? context.category : ""), text});
        return;
    }
    for (const HeldMessage& message : held) {
        logError("window system: " + message.text.toStdString());
    }
    logError("window system: " + text.toStdString());
    std::fputs(kNoDisplayLine, stderr);
    // _Exit runs no destructors or exit handlers and need not flush streams, so buffered output is
    // written out here.
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

}  // namespace corvane
