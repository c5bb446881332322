/*
 * Gives a scene window its keyboard control and visible focus. Key events are translated by
 * sceneKey() and sent to the scene, which decides where the focus goes; when a press moved it,
 * announceFocus() tells assistive tools. Keys without a scene meaning, and all keys while an
 * overlay is shown, go to QWidget.
 */
#include <QAccessible>
#include <QKeyEvent>
#include <QPainter>
#include <algorithm>
#include <optional>

#include "platform/qt/SceneAccessible.h"
#include "platform/qt/SceneWindow.h"

namespace corvane {

namespace {

std::optional<SceneKey> sceneKey(const QKeyEvent& event) {
    switch (event.key()) {
        case Qt::Key_Tab:
            return event.modifiers() & Qt::ShiftModifier ? SceneKey::Previous : SceneKey::Next;
        // Qt usually reports Shift+Tab as Backtab, but both forms are taken.
        case Qt::Key_Backtab:
            return SceneKey::Previous;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            return SceneKey::Activate;
        case Qt::Key_Escape:
            return SceneKey::Escape;
        default:
            return std::nullopt;
    }
}

// The skin's gold, bright enough over every button and the dark sky.
const QColor kRingColour(0xFF, 0xE4, 0xA2);
constexpr qreal kRingWidth = 2;
constexpr qreal kRingMargin = 2;
constexpr qreal kRingRadius = 5;

}  // namespace

void SceneWindow::keyPressEvent(QKeyEvent* event) {
    const std::optional<SceneKey> key = sceneKey(*event);
    if (!key || blockedByOverlay()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Accepted before the repeat test, so repeats of a held key are swallowed too.
    event->accept();
    // A held key repeats its press; a button is pressed once until the key comes up.
    if (event->isAutoRepeat()) {
        return;
    }
    const Control* before = scene_.focused();
    scene_.keyDown(*key);
    syncBrowsers();
    if (scene_.focused() != before) {
        announceFocus();
    }
}

void SceneWindow::keyReleaseEvent(QKeyEvent* event) {
    const std::optional<SceneKey> key = sceneKey(*event);
    if (!key || event->isAutoRepeat() || blockedByOverlay()) {
        QWidget::keyReleaseEvent(event);
        return;
    }
    event->accept();
    scene_.keyUp(*key);
    syncBrowsers();
}

// On false Qt goes on to deliver Tab to keyPressEvent() instead of moving its own focus.
bool SceneWindow::focusNextPrevChild(bool) {
    return false;
}

void SceneWindow::drawFocusRing(QPainter& painter) {
    const Control* focused = scene_.focused();
    if (focused == nullptr) {
        return;
    }
    painter.save();
    // paintEvent() leaves the painter at the opacity of the last control drawn.
    painter.setOpacity(1);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(kRingColour, kRingWidth));
    const Rect& r = focused->rect;
    // A control at (100, 50) sized 80 by 30 gets a ring at (98, 48) sized 84 by 34.
    painter.drawRoundedRect(
        QRectF(r.x - kRingMargin, r.y - kRingMargin, r.w + 2 * kRingMargin, r.h + 2 * kRingMargin),
        kRingRadius, kRingRadius);
    painter.restore();
}

void SceneWindow::announceFocus() {
    if (!QAccessible::isActive()) {
        return;
    }
    const int index = sceneAccessibleIndex(scene_, scene_.focused());
    // No focus, or a focused control without an accessible name, gives -1 and nothing to announce.
    if (index < 0) {
        return;
    }
    QAccessibleEvent event(this, QAccessible::Focus);
    event.setChild(index);
    QAccessible::updateAccessibility(&event);
}

}  // namespace corvane
