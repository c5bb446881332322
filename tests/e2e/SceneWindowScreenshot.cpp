// Shows a SceneWindow on the display, takes a screenshot of the whole screen and checks what
// landed there: an image, a half-width bar with its texture anchored at the left end, a
// half-transparent image, a hidden and an invisible control, a centred label, an elided one, a
// web view at its control's place, and an image that a real click fades out.
// Usage: e2e_scene_window <screenshot.png>; exit status 0 when every check passes.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Scene.h"
#include "platform/qt/SceneWindow.h"
#include "platform/qt/WebEngineEnvironment.h"

namespace {

using corvane::Control;
using corvane::ControlKind;

// Gives both scenes real time: seconds since construction, so 1,500,000,000 ns reads as 1.5. The
// fade started by the click needs a clock that moves by itself.
class ElapsedClock : public corvane::Clock {
  public:
    ElapsedClock() { elapsed_.start(); }
    double now() const override { return elapsed_.nsecsElapsed() / 1e9; }

  private:
    QElapsedTimer elapsed_;
};

// A real click through the display server, at window coordinates.
bool clickAt(const QWidget& window, int x, int y) {
    // For a top-level widget geometry() leaves out the window frame, so x and y count from the
    // drawn area, like the controls' rectangles.
    QPoint screen = window.geometry().topLeft() + QPoint(x, y);
    // Blocks until the tool has ended; a tool that cannot start or crashes gives a negative result
    // and so false. True means only that the click was sent: the window sees it once the event
    // loop runs again, so callers run events afterwards.
    return QProcess::execute("xdotool", {"mousemove", QString::number(screen.x()),
                                         QString::number(screen.y()), "click", "1"}) == 0;
}

// Waits in a nested event loop instead of sleeping, so painting, timers, page loading and input go
// on meanwhile.
void runEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads the screenshot in window coordinates and counts the failed checks. It keeps only a
// reference to the image, which must outlive it.
struct Checker {
    const QImage& shot;
    QPoint origin;
    int failures = 0;

    QColor at(int x, int y) const { return shot.pixelColor(origin + QPoint(x, y)); }

    // The tolerance applies to each channel separately: against an expected 0x90 (144), values
    // from 132 to 156 pass, which leaves room for rounding in blending.
    void expectColour(const char* what, int x, int y, QColor expected, int tolerance = 12) {
        QColor seen = at(x, y);
        bool close = std::abs(seen.red() - expected.red()) <= tolerance &&
                     std::abs(seen.green() - expected.green()) <= tolerance &&
                     std::abs(seen.blue() - expected.blue()) <= tolerance;
        std::printf("%s %s at %d,%d: %s (expected %s)\n", close ? "ok  " : "FAIL", what, x, y,
                    qPrintable(seen.name()), qPrintable(expected.name()));
        failures += close ? 0 : 1;
    }

    // Counts near-white pixels, with all three channels above 200. The background (32, 32, 96)
    // never counts, nor do the dim edges of smoothed letters. QRect's bottom() and right() lie
    // inside the area, hence <= in both loops.
    int brightPixels(QRect area) const {
        int count = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                QColor c = at(x, y);
                count += c.red() > 200 && c.green() > 200 && c.blue() > 200 ? 1 : 0;
            }
        }
        return count;
    }

    // Measures how tall drawn text is by counting one-pixel-high strips that hold a bright pixel;
    // empty rows between are not counted.
    int brightRows(QRect area) const {
        int rows = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            rows += brightPixels(QRect(area.left(), y, area.width(), 1)) > 0 ? 1 : 0;
        }
        return rows;
    }

    void expect(const char* what, bool good) {
        std::printf("%s %s\n", good ? "ok  " : "FAIL", what);
        failures += good ? 0 : 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <screenshot.png>\n", argv[0]);
        // Status 2 keeps wrong usage apart from failed checks, which give 1.
        return 2;
    }
    corvane::prepareWebEngineEnvironment();
    QApplication app(argc, argv);

    ElapsedClock clock;
    corvane::Scene scene(clock);
    scene.add("BACKGROUND", ControlKind::Image, {0, 0, 700, 450}).picture = "E2E_BACKGROUND";
    scene.add("SQUARE", ControlKind::Image, {20, 60, 40, 40}).picture = "E2E_SQUARE";
    Control& half = scene.add("HALF", ControlKind::Image, {80, 60, 40, 40});
    half.picture = "E2E_WHITE";
    half.opacity = 0.5;
    Control& invisible = scene.add("INVISIBLE", ControlKind::Image, {140, 60, 40, 40});
    invisible.picture = "E2E_WHITE";
    invisible.opacity = 0;
    scene.add("HIDDEN", ControlKind::Image, {200, 60, 40, 40}).picture = "E2E_WHITE";
    scene["HIDDEN"].visible = false;
    // A picture name that resolves to nothing must leave the background showing.
    scene.add("MISSING", ControlKind::Image, {260, 60, 40, 40}).picture = "NO_SUCH_PICTURE";
    // Half of a 398-pixel bar is 199 pixels, so it covers x 21 to 219. The checks below probe 211
    // inside it, 230 just past it and 411, which only the full bar would reach.
    Control& bar = scene.add("BAR", ControlKind::Bar, {21, 391, 398 * 0.5, 19});
    bar.picture = "E2E_TEXTURE";
    bar.cornerRadius = 4;
    Control& label = scene.add("LABEL", ControlKind::Label, {200, 200, 300, 60});
    label.text = "CORVANE";
    label.style.rgb = 0xFFFFFF;
    label.style.pixelSize = 24;
    label.style.centered = true;
    label.style.wordWrap = true;
    // Two lines of 24-pixel text cannot fit in a height of 20. Being centred, they spill over
    // above y 300 and below y 319, where the check looks for them.
    Control& wrapped = scene.add("WRAPPED", ControlKind::Label, {200, 300, 120, 20});
    wrapped.text = "CORVANE CORVANE";
    wrapped.style.pixelSize = 24;
    wrapped.style.centered = true;
    wrapped.style.wordWrap = true;
    Control& path = scene.add("PATH", ControlKind::Label, {20, 150, 150, 20});
    path.text = "/home/player/Games/A very long folder name/That goes on and on/client";
    path.style.pixelSize = 14;
    path.style.elided = true;
    Control& fader = scene.add("FADER", ControlKind::Image, {320, 60, 40, 40});
    fader.picture = "E2E_SQUARE";
    bool clicked = false;
    // Runs inside the event loop after the click below is sent. It captures locals of main by
    // reference, which outlive the window.
    fader.onClick = [&] {
        clicked = true;
        scene.fadeOpacity(fader, 0, 0.1, corvane::FadeRestart::FromRunningTarget);
    };
    Control& browser = scene.add("NEWS", ControlKind::Browser, {450, 60, 200, 100});
    // The colour's # is written %23, since a bare # would start the URL's fragment and cut the
    // page short. The zero margin lets the colour fill the page.
    browser.load("data:text/html,<body style='margin:0;background:%2300ff80'></body>");

    corvane::SceneWindow window(scene, "Corvane", false);
    bool pageLoaded = false;
    // Connected before the event loop below runs. A failed load leaves pageLoaded false, so the
    // wait runs to its limit and the page check then fails.
    QObject::connect(window.browserView("NEWS"), &QWebEngineView::loadFinished,
                     [&](bool ok) { pageLoaded = ok; });
    window.show();
    QElapsedTimer waited;
    waited.start();
    // windowHandle() is null until the native window exists, so it is tested first. Running out of
    // the 30 seconds does not end the program: the checks still run and report what is absent.
    while (!(window.windowHandle() && window.windowHandle()->isExposed() && pageLoaded) &&
           waited.elapsed() < 30000) {
        runEventsFor(50);
    }
    // Exposed and loaded do not yet mean that the pixels are on the screen, so some time is left
    // for drawing.
    runEventsFor(300);
    // The centre of FADER: 320 + 20, 60 + 20. The half second after it must cover the click's
    // delivery and the whole fade, because the screenshot shows the result.
    bool clickSent = clickAt(window, 340, 80);
    runEventsFor(500);

    // Window id 0 grabs the whole screen, so the checks see what the display really shows. Every
    // pixel check reads this one image; later changes to the windows do not affect them.
    QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    shot.save(QString::fromLocal8Bit(argv[1]));

    const QColor background(0x20, 0x20, 0x60);
    const QColor orange(0xFF, 0x80, 0x00);
    Checker check{shot, window.geometry().topLeft()};
    QPoint offCentre =
        window.geometry().center() - QGuiApplication::primaryScreen()->availableGeometry().center();
    // Halving an odd size can shift a centre by a pixel, so a total offset of one is accepted.
    check.expect("window centred on the screen", offCentre.manhattanLength() <= 1);
    check.expectColour("background", 5, 5, background);
    check.expectColour("image", 40, 80, QColor(0x00, 0xC0, 0x00));
    // White at half strength over the background: (255 + 32) / 2 is about 0x90 for red and green,
    // (255 + 96) / 2 about 0xB0 for blue.
    check.expectColour("image at opacity 0.5", 100, 80, QColor(0x90, 0x90, 0xB0));
    check.expectColour("image at opacity 0", 160, 80, background);
    check.expectColour("hidden image", 220, 80, background);
    check.expectColour("missing picture", 280, 80, background);
    check.expectColour("bar texture at the left", 31, 400, orange);
    // The texture's left half is orange: anchored anywhere but the bar's left end, the bar's
    // right part would show the blue half.
    check.expectColour("bar texture near its end", 21 + 190, 400, orange);
    check.expectColour("background right of the bar's end", 21 + 199 + 10, 400, background);
    check.expectColour("background under the full bar's place", 21 + 390, 400, background);
    check.expect("news page loaded", pageLoaded);
    check.expectColour("news page inside the browser control", 550, 110, QColor(0x00, 0xFF, 0x80));
    check.expectColour("background left of the browser control", 445, 110, background);
    check.expect("a real click reached the control", clickSent && clicked);
    check.expect("its fade ran to the end", fader.opacity == 0 && !scene.fading());
    check.expectColour("faded-out image", 340, 70, background);
    check.expect("label drawn", check.brightPixels(QRect(200, 200, 300, 60)) > 50);
    // The outer 60 pixels on both sides of the 300-pixel box must be empty; text aligned to either
    // edge would reach into one of them.
    check.expect("label centred: nothing at its left edge",
                 check.brightPixels(QRect(200, 200, 60, 60)) == 0 &&
                     check.brightPixels(QRect(440, 200, 60, 60)) == 0);
    // Capitals of a 24-pixel font stand about 18 pixels high; at 24 points they would stand 23.
    check.expect("label sized in pixels", check.brightRows(QRect(200, 200, 300, 60)) <= 20);
    check.expect("a label wrapped past its height shows its lines whole",
                 check.brightPixels(QRect(200, 280, 120, 18)) > 20 &&
                     check.brightPixels(QRect(200, 322, 120, 18)) > 20);

    // The box ends at x 169. The second area starts right there and is taller than the box, so
    // text running on past the width would be caught.
    check.expect("a long elided label stays inside its width",
                 check.brightPixels(QRect(20, 150, 150, 20)) > 20 &&
                     check.brightPixels(QRect(170, 145, 100, 30)) == 0);

    // A second window lying over the first takes the clicks that fall inside it.
    int mainClicks = 0;
    int overlayClicks = 0;
    // Set only now, so the count starts after the first click. SQUARE's centre is at 40,80, the
    // point both clicks below use.
    scene["SQUARE"].onClick = [&] { ++mainClicks; };
    corvane::Scene overlayScene(clock);
    overlayScene.add("PANEL", ControlKind::Image, {0, 0, 700, 450}).onClick = [&] {
        ++overlayClicks;
    };
    corvane::SceneWindow overlay(overlayScene, "Overlay", false);
    overlay.lieOver(window);
    // With both windows at the same corner, one screen point lies in the overlay's panel and in
    // SQUARE, so the counters tell which window took the click.
    overlay.moveTo(window.left(), window.top());
    overlay.show();
    runEventsFor(300);
    clickAt(window, 40, 80);
    runEventsFor(300);
    check.expect("the overlay takes the click over the window below",
                 overlayClicks == 1 && mainClicks == 0);
    overlay.close();
    runEventsFor(300);
    clickAt(window, 40, 80);
    runEventsFor(300);
    // The counters run on from the first click: the overlay's staying at 1 shows that the second
    // click went to the window below alone.
    check.expect("closed, the overlay is hidden and the window below gets clicks again",
                 !overlay.isVisible() && overlayClicks == 1 && mainClicks == 1);

    std::printf("%d failure(s); screenshot %s\n", check.failures, argv[1]);
    return check.failures == 0 ? 0 : 1;
}
