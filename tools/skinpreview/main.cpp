// corvane-skin-preview: draws the launcher's two windows from their own layouts (the main
// window's MainFormLayout and the settings window's TForm2) with the launcher's own renderer,
// offscreen, in the looks a skin author checks, so a preview can never disagree with the
// window. Usage: corvane-skin-preview OUTPUT_FOLDER (QT_SCALE_FACTOR draws it larger).
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ToolMain.h"
#include "app/MainFormLayout.h"
#include "platform/Clock.h"
#include "platform/FolderChooser.h"
#include "platform/Registry.h"
#include "platform/qt/SceneWindow.h"
#include "settings/ConfigStore.h"
#include "settings/SettingsForm.h"
#include "settings/SettingsOwner.h"

namespace {

using corvane::Control;

// Time stands still: every look is set directly, no fade runs.
class StillClock : public corvane::Clock {
  public:
    // Every reading is the same, so the time elapsed between any two readings is zero, whenever
    // the tool runs.
    double now() const override { return 0; }
};

// The settings window reads these only when shown; the preview sets its labels itself.
class PreviewOwner : public corvane::SettingsOwner {
  public:
    // Keeps a reference, not a copy, so the store must outlive this object; toolMain declares the
    // store first.
    explicit PreviewOwner(corvane::ConfigStore& store) : store_(store) {}
    int windowLeft() const override { return 0; }
    int windowTop() const override { return 0; }
    // Agrees with the "SERVER 2" label and the selectServer(below, 2) call in toolMain. Change all
    // three together, or the settings picture will contradict itself.
    int selectedServer() const override { return 2; }
    // 1 is English in the numbering selectLanguage uses, the same language as the main window
    // drawn beneath.
    int getLanguage() const override { return 1; }
    std::string serverLabel(int server) const override {
        return "SERVER " + std::to_string(server);
    }
    corvane::ConfigStore& store() override { return store_; }

  private:
    corvane::ConfigStore& store_;
};

// One object fills both roles, which is why toolMain passes it to TForm2 twice. Both questions
// return no value at once, so nothing can stop the run to wait for a user.
class NoFolderChooser : public corvane::FolderChooser, public corvane::TextPrompt {
  public:
    std::optional<std::string> chooseFolder(const corvane::FolderChooserTexts&) override {
        return std::nullopt;
    }
    std::optional<std::string> askText(const corvane::TextPromptTexts&,
                                       const std::string&) override {
        return std::nullopt;
    }
};

// One look of a button stack: the named control fully shown, the rest of the stack clear.
void showLook(std::initializer_list<Control*> stack, Control& shown) {
    // The shown control is found by address, so it must itself be in the stack; otherwise the
    // whole stack ends up clear. Visibility is switched on for all of them, leaving opacity alone
    // to decide which look is seen.
    for (Control* control : stack) {
        control->visible = true;
        control->opacity = control == &shown ? 1 : 0;
    }
}

void selectServer(corvane::MainFormLayout& main, int server) {
    // Servers count from 1 and index the array directly, so slot 0 is not touched. A number
    // outside 1 to 4 leaves no server selected.
    for (int other = 1; other <= 4; ++other) {
        main.SERVER_BUTTON_SELECTED[other]->opacity = other == server ? 1 : 0;
    }
}

// Language flags as the selection leaves them: the chosen one's selected look on.
void selectLanguage(corvane::MainFormLayout& main, int language) {
    // 1 selects English and 0 Russian; any other number clears both flags.
    main.ENG_SELECTED.opacity = language == 1 ? 1 : 0;
    main.RUS_SELECTED.opacity = language == 0 ? 1 : 0;
}

// A patch run: cancel takes the place of the clicked check's button, the others are disabled.
void lockForPatching(corvane::MainFormLayout& main, Control& cancelLook) {
    main.START_GAME.visible = false;
    main.START_BLOCK.visible = true;
    // Both update looks go, unlike the start and fast buttons, whose block looks are turned on:
    // the cancel button is drawn in this place.
    main.UPDATE_BUTTON.visible = false;
    main.UPDATE_BLOCK.visible = false;
    main.FAST_BUTTON.visible = false;
    main.FAST_BLOCK.visible = true;
    main.CANCEL_BUTTON.visible = true;
    // The three cancel looks stay visible and differ in opacity. They are compared by address, so
    // cancelLook must belong to this same layout; a control from another one would leave all three
    // clear.
    main.CANCEL_BUTTON.opacity = &cancelLook == &main.CANCEL_BUTTON ? 1 : 0;
    main.CANCEL_ON.visible = main.CANCEL_PRESS.visible = true;
    main.CANCEL_ON.opacity = &cancelLook == &main.CANCEL_ON ? 1 : 0;
    main.CANCEL_PRESS.opacity = &cancelLook == &main.CANCEL_PRESS ? 1 : 0;
    // Widths are taken from the full bar, not the current width, so repeated calls give the same
    // bars. The 0.62 matches the 62% in the status text toolMain sets.
    main.FileProgress.rect.w = corvane::MainFormLayout::kBarFull * 0.62;
    main.TotalProgress.rect.w = corvane::MainFormLayout::kBarFull * 0.35;
}

QPixmap grabOf(corvane::SceneWindow& window) {
    // The looks are set by plain assignments to control fields, so the scene is told of them here,
    // once, just before the window is drawn.
    window.scene().changed();
    return window.grab();
}

// Every picture of the two windows at the size its control has, three times enlarged over a
// checkerboard, each named.
QImage pictureSheet(std::initializer_list<const corvane::Scene*> scenes) {
    constexpr int kZoom = 3;
    constexpr int kWidth = 1700;
    std::vector<std::pair<std::string, QSizeF>> pictures;
    for (const corvane::Scene* scene : scenes) {
        for (const auto& control : scene->controls()) {
            // A picture used by several controls is listed once, at the size of the first control
            // that names it. The linear search keeps the order of the scenes.
            const bool known = std::any_of(pictures.begin(), pictures.end(), [&](const auto& seen) {
                return seen.first == control->picture;
            });
            // Neither visibility nor opacity is tested, so looks hidden at the moment are listed
            // too. Pictures 700 or more wide are left out.
            if (control->kind == corvane::ControlKind::Image && !control->picture.empty() &&
                !known && control->rect.w < 700) {
                pictures.emplace_back(control->picture, QSizeF(control->rect.w, control->rect.h));
            }
        }
    }
    QImage sheet(QSize(kWidth, 1000), QImage::Format_ARGB32_Premultiplied);
    sheet.fill(QColor(24, 20, 36));
    QPainter painter(&sheet);
    QFont font("DejaVu Sans");
    font.setPixelSize(11);
    painter.setFont(font);
    int x = 10, y = 10, rowHeight = 0;
    for (const auto& [name, size] : pictures) {
        // The size loses its fraction before it is enlarged: a width of 33.5 becomes 33, then 99.
        const QRect cell(0, 0, static_cast<int>(size.width()) * kZoom,
                         static_cast<int>(size.height()) * kZoom);
        // Small pictures still get 110 pixels for their name, plus a gap of 16. A picture 20 wide
        // is drawn 60 wide but takes a cell of 126.
        const int cellWidth = std::max(cell.width(), 110) + 16;
        // A cell that would cross the right edge starts a new row, below the tallest cell of the
        // last one. At x 1600 a cell of 126 would reach 1726, past 1700, so it wraps.
        if (x + cellWidth > kWidth) {
            x = 10;
            y += rowHeight;
            rowHeight = 0;
        }
        // The 14 pixels above the picture hold its name, whose baseline is at y + 11.
        const QRect place = cell.translated(x, y + 14);
        for (int cy = place.top(); cy < place.bottom(); cy += 8) {
            for (int cx = place.left(); cx < place.right(); cx += 8) {
                // Tiles are cut at the picture's edge. The shade follows the sum of the
                // coordinates: at 10, 24 it is 34 / 8 = 4, even and light; one tile to the right
                // gives 5, dark.
                painter.fillRect(QRect(cx, cy, 8, 8).intersected(place),
                                 ((cx + cy) / 8) % 2 ? QColor(70, 70, 70) : QColor(100, 100, 100));
            }
        }
        QSvgRenderer(QStringLiteral(":/skin/%1.svg").arg(QString::fromStdString(name)))
            .render(&painter, place);
        painter.setPen(Qt::white);
        painter.drawText(x, y + 11, QString::fromStdString(name));
        x += cellWidth;
        // 20 covers the 14 pixels of the name and a gap of 6 before the next row.
        rowHeight = std::max(rowHeight, place.height() + 20);
    }
    return sheet;
}

void save(const QPixmap& picture, const QString& folder, const char* name) {
    // The suffix of the name chooses the image format. The first failure ends the run with an
    // error status, and a path is printed only once its file is written.
    if (!picture.save(folder + "/" + name)) {
        const std::filesystem::path file = (folder + "/" + name).toStdString();
        std::fprintf(stderr, "corvane-skin-preview: cannot write %s\n",
                     corvane::shownPath(file).c_str());
        std::exit(EXIT_FAILURE);
    }
    std::printf("%s\n", qPrintable(folder + "/" + name));
}

}  // namespace

static int toolMain(int argc, char** argv) {
    // Counted before QApplication takes its own options out of argv, so Qt options on the command
    // line are refused as well.
    if (argc != 2) {
        std::fprintf(stderr, "usage: corvane-skin-preview OUTPUT_FOLDER\n");
        return 2;
    }
    // Must exist before the first window or pixmap is made.
    QApplication application(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // Creates missing parents too and accepts an existing folder. If it fails, the first save
    // reports it.
    QDir().mkpath(folder);

    StillClock clock;
    corvane::MainFormLayout main(clock);
    // Not connected: the news view stays hidden and the frame shows through.
    main.ChromiumFMX1.visible = false;
    corvane::SceneWindow mainWindow(main.scene, "Corvane", true);

    main.STATUS.text = "Client is up to date";
    selectServer(main, 1);
    selectLanguage(main, 1);
    save(grabOf(mainWindow), folder, "main-rest.png");

    main.STATUS.text = "Hover looks";
    // This layout is reused, so each look starts from what the last one left. Server 3 is selected
    // here so that the hover look of server 2 appears beside a selected one.
    selectServer(main, 3);
    showLook({&main.START_ON, &main.START_PRESS, &main.START_GAME}, main.START_ON);
    showLook({&main.UPDATE_ON, &main.UPDATE_PRESS, &main.UPDATE_BUTTON}, main.UPDATE_ON);
    showLook({&main.FAST_ON, &main.FAST_PRESS, &main.FAST_BUTTON}, main.FAST_ON);
    main.SERVER_BUTTON_2_ON.opacity = 1;
    main.SETTINGS_ON.opacity = main.MIN_ON.opacity = main.EXIT_ON.opacity = 1;
    main.ENG.opacity = 1;
    save(grabOf(mainWindow), folder, "main-hover.png");

    main.STATUS.text = "Pressed looks";
    showLook({&main.START_ON, &main.START_PRESS, &main.START_GAME}, main.START_PRESS);
    showLook({&main.UPDATE_ON, &main.UPDATE_PRESS, &main.UPDATE_BUTTON}, main.UPDATE_PRESS);
    showLook({&main.FAST_ON, &main.FAST_PRESS, &main.FAST_BUTTON}, main.FAST_PRESS);
    // These looks are not set through showLook, so the hover ones have to be cleared by hand
    // before the pressed ones come on.
    main.SETTINGS_ON.opacity = main.MIN_ON.opacity = main.EXIT_ON.opacity = 0;
    main.SETTINGS_PRESS.opacity = main.MIN_PRESS.opacity = main.EXIT_PRESS.opacity = 1;
    save(grabOf(mainWindow), folder, "main-pressed.png");

    // A fresh layout, free of the hover and pressed looks left in the first one.
    corvane::MainFormLayout running(clock);
    running.ChromiumFMX1.visible = false;
    corvane::SceneWindow runningWindow(running.scene, "Corvane", true);
    selectServer(running, 4);
    selectLanguage(running, 0);
    running.STATUS.text = "Downloading data/world.pak (62%)";
    lockForPatching(running, running.CANCEL_BUTTON);
    save(grabOf(runningWindow), folder, "main-running.png");
    lockForPatching(running, running.CANCEL_ON);
    save(grabOf(runningWindow), folder, "main-cancel-hover.png");
    lockForPatching(running, running.CANCEL_PRESS);
    save(grabOf(runningWindow), folder, "main-cancel-pressed.png");

    // The settings window lies over the main window at rest.
    corvane::MainFormLayout below(clock);
    below.ChromiumFMX1.visible = false;
    selectServer(below, 2);
    selectLanguage(below, 1);
    corvane::SceneWindow belowWindow(below.scene, "Corvane", true);
    // The settings store gets a throwaway folder, removed when this object is destroyed. It is
    // declared before the registry, so it outlasts it.
    const QTemporaryDir storeFolder;
    corvane::Registry registry(storeFolder.filePath("preview.reg").toStdString());
    corvane::ConfigStore store(registry);
    PreviewOwner owner(store);
    NoFolderChooser chooser;
    corvane::TForm2 settings(clock, owner, chooser, chooser);
    settings.ServerSelected.text = "SERVER 2";
    settings.lastUpdate.text = "2024-05-17 21:04";
    settings.Label1.text = "/home/player/Games/Corvane";
    corvane::SceneWindow settingsWindow(settings.scene, QString(), false);
    for (const bool hover : {false, true}) {
        settings.ApplyOnIMG.opacity = settings.CloseIMG.opacity = settings.DirButton.opacity =
            hover ? 1 : 0;
        // Grabbed anew on each pass, because the settings window is painted straight into this
        // pixmap.
        QPixmap picture = grabOf(belowWindow);
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, grabOf(settingsWindow));
        // Painting must be finished before the pixmap is saved.
        painter.end();
        save(picture, folder, hover ? "settings-hover.png" : "settings.png");
    }
    // The main scene comes first, so a picture used in both windows is shown at its main window
    // size.
    save(QPixmap::fromImage(pictureSheet({&main.scene, &settings.scene})), folder, "sheet.png");
    return EXIT_SUCCESS;
}

int main(int argc, char** argv) {
    return corvane::runTool("corvane-skin-preview", [&] { return toolMain(argc, argv); });
}
