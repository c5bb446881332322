#pragma once

#include <QPixmap>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/FramePacer.h"
#include "platform/Scene.h"

class QWebEngineView;

namespace corvane {

// A frameless, per-pixel translucent 700x450 window that draws a Scene, feeds it the mouse,
// ticks its fades while they run and hosts a web view for each Browser control.
class SceneWindow : public QWidget, public WindowHost {
    Q_OBJECT

  public:
    static constexpr int width = 700;
    static constexpr int height = 450;

    // Takes the scene's onChanged to repaint. The main window's close() ends the program; any
    // other window's close() hides it.
    SceneWindow(Scene& scene, const QString& title, bool isMainWindow);
    ~SceneWindow() override;
    SceneWindow(const SceneWindow&) = delete;
    SceneWindow& operator=(const SceneWindow&) = delete;

    // Makes this a separate window that lies over `below` (the settings window over the main
    // window): kept above it, and `below` takes no mouse input while this one is shown.
    void lieOver(SceneWindow& below);

    // WindowHost
    int left() const override;
    int top() const override;
    void moveTo(int left, int top) override;
    void show() override;
    void hide() override;
    bool isVisible() const override;
    void setTitle(const std::string& title) override;
    void minimize() override;
    void close() override;

    Scene& scene() const { return scene_; }

    // The web view placed for a Browser control, or nullptr while none was needed.
    QWebEngineView* browserView(const std::string& controlName) const;
    // The CA file whose certificates the web views take besides the engine's own store.
    void trustCaFileInBrowsers(std::string caFile) { browserCaFile_ = std::move(caFile); }
    // Where the web views learn the player's proxy, asked before each page loads.
    void takeBrowserProxyFrom(std::function<std::string()> proxy) {
        browserProxy_ = std::move(proxy);
    }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Keyboard (SceneWindowKeys.cpp): Tab, Shift+Tab, Return, Space and Escape go to the scene,
    // which owns the focus; Qt's own focus chain is not used.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;

  private:
    struct Browser {
        QWebEngineView* view = nullptr;
        int loadedCount = 0;
    };

    void sceneChanged();
    // Repaints once the pacer says a frame is due, from the frame timer and never from the code
    // that changed the scene (a worker's hand-off among them).
    void armFrameTimer();
    void frameTimeout();
    void syncBrowsers();
    bool blockedByOverlay() const;
    void drawImage(QPainter& painter, const Control& control);
    void drawBar(QPainter& painter, const Control& control);
    void drawLabel(QPainter& painter, const Control& control);
    void drawFocusRing(QPainter& painter);
    void announceFocus();
    // The picture rendered at the given logical size and the screen's pixel ratio; a null
    // pixmap when the skin has no such picture. An empty size means the picture's own size.
    const QPixmap& picture(const std::string& name, QSize size);
    void quitAtOnce();

    Scene& scene_;
    const bool isMainWindow_;
    bool placed_ = false;
    QTimer fadeTimer_;
    FramePacer framePacer_;
    QTimer frameTimer_;
    std::map<const Control*, Browser> browsers_;
    std::string browserCaFile_;
    std::function<std::string()> browserProxy_;
    std::vector<SceneWindow*> overlays_;
    std::map<std::pair<std::string, std::pair<int, int>>, QPixmap> pictures_;
    qreal picturesRatio_ = 0;
};

}  // namespace corvane
