/*
 * Shows a Scene in a frameless translucent window and passes mouse input back to it. A scene
 * change arrives in sceneChanged(), which updates the web views, marks the change in the frame
 * pacer and arms a one-shot timer; frameTimeout() then repaints, and paintEvent() tells the pacer
 * a frame was shown. A second timer ticks the scene while it fades. The web views are child
 * widgets kept per control in browsers_. The scene is held by reference and must outlive the
 * window, whose destructor still writes to it.
 */
#include "platform/qt/SceneWindow.h"

#include "platform/qt/BrowserProxy.h"
#include "platform/qt/BrowserTrust.h"
#include "platform/qt/SceneAccessible.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QUrl>
#include <QWebEngineView>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvane {

namespace {

// About 60 frames a second; repaints follow the screen's own refresh through the frame pacer.
constexpr int fadeTickMilliseconds = 16;

// The length of one frame for the pacer: 144 Hz gives about 0.0069 seconds. With no screen, or a
// reported rate below 1, 60 Hz is assumed, which also keeps the division away from zero.
double screenRefreshSeconds() {
    constexpr double fallbackHz = 60;
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double hz =
        screen != nullptr && screen->refreshRate() >= 1 ? screen->refreshRate() : fallbackHz;
    return 1 / hz;
}

MouseButton toSceneButton(Qt::MouseButton button) {
    switch (button) {
        case Qt::RightButton:
            return MouseButton::Right;
        case Qt::MiddleButton:
            return MouseButton::Middle;
        default:
            return MouseButton::Left;
    }
}

// The press, double-click and release handlers test this before toSceneButton(), whose default
// case would otherwise turn a side button into a left click.
bool isSceneButton(Qt::MouseButton button) {
    return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

QRectF toQRect(const Rect& rect) {
    return QRectF(rect.x, rect.y, rect.w, rect.h);
}

}  // namespace

SceneWindow::SceneWindow(Scene& scene, const QString& title, bool isMainWindow)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      scene_(scene),
      isMainWindow_(isMainWindow),
      framePacer_(scene.clock(), screenRefreshSeconds()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(title);
    setFixedSize(width, height);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    installSceneAccessibility();
    fadeTimer_.setTimerType(Qt::PreciseTimer);
    fadeTimer_.setInterval(fadeTickMilliseconds);
    connect(&fadeTimer_, &QTimer::timeout, this, [this] {
        scene_.tick();
        if (!scene_.fading()) {
            fadeTimer_.stop();
        }
    });
    frameTimer_.setTimerType(Qt::PreciseTimer);
    frameTimer_.setSingleShot(true);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { frameTimeout(); });
    // The scene has one onChanged slot, so a scene can report to one window at a time.
    scene_.onChanged = [this] { sceneChanged(); };
    syncBrowsers();
}

SceneWindow::~SceneWindow() {
    // The scene lives on, and a later change must not call into a destroyed window.
    scene_.onChanged = nullptr;
}

// Passing the window flags along keeps this a window; setParent() with the parent alone would
// clear Qt::Window and embed it in the other. setParent() also hides the widget, so show() has to
// follow.
void SceneWindow::lieOver(SceneWindow& below) {
    // A window with a parent stays above it and is still a window of its own.
    setParent(&below, windowFlags());
    below.overlays_.push_back(this);
}

int SceneWindow::left() const {
    return x();
}
int SceneWindow::top() const {
    return y();
}

void SceneWindow::moveTo(int left, int top) {
    move(left, top);
    // Keeps the first show() from centring the window over the position given here.
    placed_ = true;
}

// Centres the window on the primary screen the first time only; later calls leave it where it was
// last moved.
void SceneWindow::show() {
    if (!placed_) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), size());
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
        placed_ = true;
    }
    QWidget::show();
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void SceneWindow::hide() {
    QWidget::hide();
}
bool SceneWindow::isVisible() const {
    return QWidget::isVisible();
}
void SceneWindow::setTitle(const std::string& title) {
    setWindowTitle(QString::fromStdString(title));
}
void SceneWindow::minimize() {
    showMinimized();
}

// For the main window quitAtOnce() does not return, so only other windows reach the hide.
void SceneWindow::close() {
    if (isMainWindow_) {
        quitAtOnce();
    }
    QWidget::hide();
}

// A worker may still run and hold the window's objects; ending the process at once neither
// waits for it nor frees anything under it. Every store write is already on disk by rename.
void SceneWindow::quitAtOnce() {
    // std::_Exit() runs no exit handlers and need not flush stdio buffers, so pending output is
    // written out first.
    std::fflush(nullptr);
    std::_Exit(0);
}

void SceneWindow::closeEvent(QCloseEvent* event) {
    if (isMainWindow_) {
        quitAtOnce();
    }
    event->accept();
}

QWebEngineView* SceneWindow::browserView(const std::string& controlName) const {
    for (const auto& [control, browser] : browsers_) {
        if (control->name == controlName) {
            return browser.view;
        }
    }
    return nullptr;
}

// The change is marked before the timer is armed, because armFrameTimer() asks the pacer how long
// to wait. A running fade timer is left alone: starting it again would begin its interval anew,
// and frequent changes could hold back the tick.
void SceneWindow::sceneChanged() {
    syncBrowsers();
    framePacer_.markChanged();
    armFrameTimer();
    if (scene_.fading() && !fadeTimer_.isActive()) {
        fadeTimer_.start();
    }
}

// Changes that come while the timer runs share its one repaint. The wait is rounded up to whole
// milliseconds, so 4.2 ms becomes 5 and the timer is not set shorter than the pacer asked.
void SceneWindow::armFrameTimer() {
    if (!frameTimer_.isActive()) {
        frameTimer_.start(static_cast<int>(std::ceil(framePacer_.secondsUntilDue() * 1000)));
    }
}

// If the timer fires before the frame is due but one is still owed, it is armed again; without
// that the last change could stay undrawn.
void SceneWindow::frameTimeout() {
    if (framePacer_.due()) {
        repaint();
    } else if (framePacer_.owed()) {
        armFrameTimer();
    }
}

// A web view is created only once its control is shown or asked to load: Chromium is heavy.
void SceneWindow::syncBrowsers() {
    for (const auto& control : scene_.controls()) {
        if (control->kind != ControlKind::Browser) {
            continue;
        }
        // This makes an entry even for a browser that is not needed yet; its view stays null,
        // which is also what browserView() then returns.
        Browser& browser = browsers_[control.get()];
        if (browser.view == nullptr) {
            if (!control->visible && control->loadCount == 0) {
                continue;
            }
            browser.view = new QWebEngineView(this);
            // The path is read when the callback runs, not copied here, because the constructor's
            // syncBrowsers() may create a view before trustCaFileInBrowsers() is called.
            trustCaFileInPage(*browser.view->page(), [this] { return browserCaFile_; });
            browser.view->installEventFilter(this);
            // The window's keys stay with the scene until the player clicks into the page.
            browser.view->setFocusPolicy(Qt::ClickFocus);
        }
        browser.view->setGeometry(toQRect(control->rect).toRect());
        browser.view->setVisible(control->visible);
        // A load is requested by raising loadCount. If it goes from 1 to 3 between two calls, the
        // page loads once, with the current address.
        if (control->loadCount != browser.loadedCount) {
            browser.loadedCount = control->loadCount;
            // Empty until takeBrowserProxyFrom() is called, and calling an empty std::function
            // throws. The proxy is applied before load() so that it is in place for the request.
            if (browserProxy_) {
                useProxyInBrowsers(browserProxy_());
            }
            browser.view->load(QUrl(QString::fromStdString(control->url)));
        }
    }
}

// The web view takes the mouse itself; the scene only learns that the pointer is over it.
bool SceneWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter && !blockedByOverlay()) {
        QPointF at = mapFromGlobal(QCursor::pos());
        scene_.mouseMove(at.x(), at.y());
        syncBrowsers();
    }
    // The base class returns false, so the web view still gets the event.
    return QWidget::eventFilter(watched, event);
}

bool SceneWindow::blockedByOverlay() const {
    for (const SceneWindow* overlay : overlays_) {
        if (overlay->isVisible()) {
            return true;
        }
    }
    return false;
}

void SceneWindow::mousePressEvent(QMouseEvent* event) {
    if (blockedByOverlay() || !isSceneButton(event->button())) {
        return;
    }
    scene_.mouseDown(toSceneButton(event->button()), event->position().x(), event->position().y());
    syncBrowsers();
}

// Qt sends this event in place of the second press, so it goes to the scene as a press, with the
// last argument marking the double click.
void SceneWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (blockedByOverlay() || !isSceneButton(event->button())) {
        return;
    }
    scene_.mouseDown(toSceneButton(event->button()), event->position().x(), event->position().y(),
                     true);
    syncBrowsers();
}

void SceneWindow::mouseMoveEvent(QMouseEvent* event) {
    if (blockedByOverlay()) {
        return;
    }
    scene_.mouseMove(event->position().x(), event->position().y());
    syncBrowsers();
}

void SceneWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (blockedByOverlay() || !isSceneButton(event->button())) {
        return;
    }
    scene_.mouseUp(toSceneButton(event->button()), event->position().x(), event->position().y());
    syncBrowsers();
}

void SceneWindow::leaveEvent(QEvent*) {
    scene_.mouseLeftWindow();
    syncBrowsers();
}

void SceneWindow::paintEvent(QPaintEvent*) {
    // Paints that Qt starts by itself pass here too, so the pacer hears of them as well as of
    // those from frameTimeout().
    framePacer_.shown();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Source mode replaces the old pixels; drawing transparent over them in the normal mode would
    // change nothing and leave the previous frame visible.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const auto& control : scene_.controls()) {
        if (!control->visible || control->opacity <= 0) {
            continue;
        }
        painter.setOpacity(std::min(control->opacity, 1.0));
        switch (control->kind) {
            case ControlKind::Image:
                drawImage(painter, *control);
                break;
            case ControlKind::Bar:
                drawBar(painter, *control);
                break;
            case ControlKind::Label:
                drawLabel(painter, *control);
                break;
            // The web view is a child widget and paints itself.
            case ControlKind::Browser:
                break;
        }
    }
    drawFocusRing(painter);
}

void SceneWindow::drawImage(QPainter& painter, const Control& control) {
    if (control.picture.empty() || control.rect.w <= 0 || control.rect.h <= 0) {
        return;
    }
    QRectF target = toQRect(control.rect);
    const QPixmap& pixmap = picture(control.picture, target.size().toSize());
    if (!pixmap.isNull()) {
        painter.drawPixmap(target.topLeft(), pixmap);
    }
}

void SceneWindow::drawBar(QPainter& painter, const Control& control) {
    if (control.picture.empty() || control.rect.w <= 0 || control.rect.h <= 0) {
        return;
    }
    const QPixmap& texture = picture(control.picture, QSize());
    if (texture.isNull()) {
        return;
    }
    // Anchored at the bar's left end, so a shorter bar shows the texture's left part.
    QRectF bar = toQRect(control.rect);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QBrush(texture));
    painter.setBrushOrigin(bar.topLeft());
    // The radius may not exceed half of either side: a bar 6 wide and 14 high with a corner radius
    // of 7 is drawn with 3.
    double radius = std::min({control.cornerRadius, bar.width() / 2, bar.height() / 2});
    painter.drawRoundedRect(bar, radius, radius);
    painter.restore();
}

void SceneWindow::drawLabel(QPainter& painter, const Control& control) {
    if (control.text.empty()) {
        return;
    }
    QFont labelFont = font();
    if (!control.style.fontFamily.empty()) {
        labelFont.setFamilies({QString::fromStdString(control.style.fontFamily)});
    }
    if (control.style.pixelSize > 0) {
        // Qt takes whole pixels, so 12.5 becomes 13. A size of zero or less leaves the widget's
        // own font size.
        labelFont.setPixelSize(static_cast<int>(std::lround(control.style.pixelSize)));
    }
    labelFont.setBold(control.style.bold);
    // A text wrapped to more lines than its label is high shows whole, past the label's edges,
    // instead of the middle slice of each line.
    int flags = Qt::AlignVCenter | Qt::TextDontClip |
                (control.style.centered ? Qt::AlignHCenter : Qt::AlignLeft);
    if (control.style.wordWrap) {
        flags |= Qt::TextWordWrap;
    }
    QString text = QString::fromStdString(control.text);
    // Cuts the middle out so that both ends stay readable, as with a long path. The text is then
    // made to fit the width, so normal clipping is restored.
    if (control.style.elided) {
        text = QFontMetrics(labelFont).elidedText(text, Qt::ElideMiddle,
                                                  static_cast<int>(control.rect.w));
        flags &= ~Qt::TextDontClip;
    }
    painter.save();
    painter.setFont(labelFont);
    painter.setPen(QColor::fromRgb(control.style.rgb));
    painter.drawText(toQRect(control.rect), flags, text);
    painter.restore();
}

// Caches by name and logical size. The reference stays valid while other pictures are added, but a
// change of pixel ratio clears the cache, so callers must not keep it beyond the current drawing.
const QPixmap& SceneWindow::picture(const std::string& name, QSize size) {
    qreal ratio = devicePixelRatioF();
    if (ratio != picturesRatio_) {
        pictures_.clear();
        picturesRatio_ = ratio;
    }
    auto key = std::make_pair(name, std::make_pair(size.width(), size.height()));
    auto found = pictures_.find(key);
    if (found != pictures_.end()) {
        return found->second;
    }
    // The entry is made before the checks, so a missing or broken picture is remembered as a null
    // pixmap and not looked up again at each repaint.
    QPixmap& pixmap = pictures_[key];
    const QString path = QStringLiteral(":/skin/%1.svg").arg(QString::fromStdString(name));
    if (!QFile::exists(path)) {
        return pixmap;
    }
    QSvgRenderer renderer(path);
    if (!renderer.isValid()) {
        return pixmap;
    }
    QSize logical = size.isEmpty() ? renderer.defaultSize() : size;
    if (logical.isEmpty()) {
        return pixmap;
    }
    // The pixmap holds device pixels: 120 by 40 at a ratio of 1.5 becomes 180 by 60.
    pixmap = QPixmap((QSizeF(logical) * ratio).toSize());
    pixmap.fill(Qt::transparent);
    QPainter svgPainter(&pixmap);
    renderer.render(&svgPainter, QRectF(QPointF(), QSizeF(pixmap.size())));
    svgPainter.end();
    // Set only after rendering, because a painter on a pixmap with a ratio scales its coordinates,
    // and the target above is already in device pixels.
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

}  // namespace corvane
