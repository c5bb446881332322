/*
 * Builds the main window's controls in the scene, each with its place, starting visibility,
 * opacity and picture. Small helpers add one control each and return a reference, which the
 * constructor binds to a member; the form's handlers and startup later change those same controls.
 * A button is a stack of images on one rectangle, one per look, and switching looks means fading
 * or hiding layers of the stack. The per-server controls are also reachable through tables indexed
 * by server number.
 */
#include "app/MainFormLayout.h"

#include <string>

namespace corvane {
namespace {

constexpr double kBarCornerRadius = 6;
constexpr std::uint32_t kThistle = 0xD8BFD8;
constexpr std::uint32_t kFloralWhite = 0xFFFAF0;

// Visibility and opacity are separate on purpose. A transparent look is present at opacity 0 and
// needs only a fade to appear, while a hidden control stays away until its visible flag is set,
// whatever its opacity.
struct Start {
    bool visible = true;
    double opacity = 1.0;
};
constexpr Start kShown{};
constexpr Start kHidden{false, 1.0};
constexpr Start kTransparent{true, 0.0};
// For CANCEL_ON and CANCEL_PRESS: lockForPatching makes them visible, yet they must not show until
// the pointer fades them in.
constexpr Start kHiddenTransparent{false, 0.0};

Control& image(Scene& scene, const std::string& name, Rect rect, Start start,
               const std::string& picture) {
    // The reference is kept for the form's whole life, so the scene must not move a control when
    // later ones are added.
    Control& control = scene.add(name, ControlKind::Image, rect);
    control.visible = start.visible;
    control.opacity = start.opacity;
    control.picture = picture;
    return control;
}

// A button's stack all share the picture of its own name.
Control& image(Scene& scene, const std::string& name, Rect rect, Start start) {
    return image(scene, name, rect, start, name);
}

// Both bars share one picture and start at full width; progress is shown by changing rect.w.
Control& bar(Scene& scene, const std::string& name, Rect rect) {
    Control& control = scene.add(name, ControlKind::Bar, rect);
    control.picture = "PROGRESS_TEXTURE";
    control.cornerRadius = kBarCornerRadius;
    return control;
}

Control& serverName(Scene& scene, int server) {
    const std::string number = std::to_string(server);
    // Centres a 100 wide label in a 120 wide cell: server 3 gets x 250 inside the cell from 240 to
    // 360, with 10 to spare on each side.
    Control& label = scene.add("SERVER_NAME_" + number, ControlKind::Label,
                               Rect{10.0 + 120 * (server - 1), 10, 100, 20});
    // Placeholder caption that stands until applyServerSettings writes the host's names.
    label.text = "SERVER " + number;
    label.style.rgb = kThistle;
    label.style.centered = true;
    label.style.wordWrap = true;
    return label;
}

Control& speedLine(Scene& scene) {
    // Lies just inside the TotalProgress bar, which starts at y 420, so the text reads over the
    // bar.
    Control& label = scene.add("SPEED_LINE", ControlKind::Label, Rect{24, 421, 393, 17});
    label.style.fontFamily = "Arial Unicode MS";
    label.style.rgb = kFloralWhite;
    label.style.centered = true;
    // Hidden until there is a text for it; showTransferProgress and showFailureCause turn it on.
    label.visible = false;
    return label;
}

Rect serverButtonRect(int server) {
    // Server 1 starts at 0 and server 4 at 360, so the row is 480 wide and 40 high.
    return Rect{120.0 * (server - 1), 0, 120, 40};
}

Control& serverSplit(Scene& scene, int server) {
    // Stands at the right edge of its server's cell: 120 for server 1 and 480 for server 4.
    return image(scene, "SERVER_SPLIT_" + std::to_string(server), Rect{120.0 * server, 0, 1, 39},
                 kShown, "SERVER_SPLIT");
}

Control& serverLook(Scene& scene, int server, const std::string& look) {
    // The control name carries the server number but the picture name does not: server 2 with "ON"
    // gives SERVER_BUTTON_2_ON showing SERVER_BUTTON_ON, one picture for all four servers.
    return image(scene, "SERVER_BUTTON_" + std::to_string(server) + "_" + look,
                 serverButtonRect(server), kTransparent, "SERVER_BUTTON_" + look);
}

Control& serverButton(Scene& scene, int server) {
    return image(scene, "SERVER_BUTTON_" + std::to_string(server), serverButtonRect(server), kShown,
                 "");
}

Control& statusLine(Scene& scene) {
    // Lies just inside the FileProgress bar, which starts at y 391, as SPEED_LINE does over the
    // other bar.
    Control& label = scene.add("STATUS", ControlKind::Label, Rect{24, 392, 393, 17});
    label.style.fontFamily = "Arial Unicode MS";
    label.style.rgb = kFloralWhite;
    label.style.centered = true;
    label.style.wordWrap = true;
    return label;
}

constexpr Rect kStart{547, 390, 135, 49};
// Shared by the Update and Cancel stacks. Together with kLower it spans 390 to 439, the height of
// kStart. lockForPatching repeats the y values 390 and 420 as plain numbers, so a change here must
// be made there too.
constexpr Rect kUpper{435, 390, 90, 19};
constexpr Rect kLower{435, 420, 90, 19};
constexpr Rect kExit{673, 12, 14, 14};
constexpr Rect kMin{655, 12, 14, 14};
constexpr Rect kSettings{605, 11, 20, 20};
constexpr Rect kEng{537, 11, 28, 18};
constexpr Rect kRus{571, 11, 28, 18};

}  // namespace

// Members are initialised in the order the class declares them, whatever the order of this list,
// so scene must be declared before the controls and the controls before the tables that take their
// addresses. In each button stack the control that carries the handlers is listed after its looks,
// and the selected flags come after the plain ones they cover. Slot 0 of each table is null so
// that server numbers 1 to 4 index it directly; a loop over a table has to start at 1.
MainFormLayout::MainFormLayout(Clock& clock)
    : scene(clock),
      MAIN_FORM(image(scene, "MAIN_FORM", Rect{0, 0, kWidth, kHeight}, kShown)),
      START_BLOCK(image(scene, "START_BLOCK", kStart, kHidden)),
      START_ON(image(scene, "START_ON", kStart, kTransparent)),
      START_PRESS(image(scene, "START_PRESS", kStart, kTransparent)),
      START_GAME(image(scene, "START_GAME", kStart, kShown)),
      CANCEL_ON(image(scene, "CANCEL_ON", kUpper, kHiddenTransparent)),
      CANCEL_PRESS(image(scene, "CANCEL_PRESS", kUpper, kHiddenTransparent)),
      CANCEL_BUTTON(image(scene, "CANCEL_BUTTON", kUpper, kHidden)),
      UPDATE_BLOCK(image(scene, "UPDATE_BLOCK", kUpper, kHidden)),
      UPDATE_ON(image(scene, "UPDATE_ON", kUpper, kTransparent)),
      UPDATE_PRESS(image(scene, "UPDATE_PRESS", kUpper, kTransparent)),
      UPDATE_BUTTON(image(scene, "UPDATE_BUTTON", kUpper, kShown)),
      FAST_BLOCK(image(scene, "FAST_BLOCK", kLower, kHidden)),
      FAST_ON(image(scene, "FAST_ON", kLower, kTransparent)),
      FAST_PRESS(image(scene, "FAST_PRESS", kLower, kTransparent)),
      FAST_BUTTON(image(scene, "FAST_BUTTON", kLower, kShown)),
      EXIT_ON(image(scene, "EXIT_ON", kExit, kTransparent)),
      EXIT_PRESS(image(scene, "EXIT_PRESS", kExit, kTransparent)),
      EXIT_BUTTON(image(scene, "EXIT_BUTTON", kExit, kShown, "")),
      MIN_ON(image(scene, "MIN_ON", kMin, kTransparent)),
      MIN_PRESS(image(scene, "MIN_PRESS", kMin, kTransparent)),
      MIN_BUTTON(image(scene, "MIN_BUTTON", kMin, kShown, "")),
      FileProgress(bar(scene, "FileProgress", Rect{21, 391, kBarFull, 19})),
      TotalProgress(bar(scene, "TotalProgress", Rect{21, 420, kBarFull, 19})),
      SETTINGS_ON(image(scene, "SETTINGS_ON", kSettings, kTransparent)),
      SETTINGS_PRESS(image(scene, "SETTINGS_PRESS", kSettings, kTransparent)),
      SETTINGS_BUTTON(image(scene, "SETTINGS_BUTTON", kSettings, kShown, "")),
      SERVER_SPLIT_1(serverSplit(scene, 1)),
      SERVER_SPLIT_2(serverSplit(scene, 2)),
      SERVER_SPLIT_3(serverSplit(scene, 3)),
      SERVER_SPLIT_4(serverSplit(scene, 4)),
      SERVER_NAME_1(serverName(scene, 1)),
      SERVER_NAME_2(serverName(scene, 2)),
      SERVER_NAME_3(serverName(scene, 3)),
      SERVER_NAME_4(serverName(scene, 4)),
      SERVER_BUTTON_1_ON(serverLook(scene, 1, "ON")),
      SERVER_BUTTON_1_SELECTED(serverLook(scene, 1, "SELECTED")),
      SERVER_BUTTON_1(serverButton(scene, 1)),
      SERVER_BUTTON_2_ON(serverLook(scene, 2, "ON")),
      SERVER_BUTTON_2_SELECTED(serverLook(scene, 2, "SELECTED")),
      SERVER_BUTTON_2(serverButton(scene, 2)),
      SERVER_BUTTON_3_ON(serverLook(scene, 3, "ON")),
      SERVER_BUTTON_3_SELECTED(serverLook(scene, 3, "SELECTED")),
      SERVER_BUTTON_3(serverButton(scene, 3)),
      SERVER_BUTTON_4_ON(serverLook(scene, 4, "ON")),
      SERVER_BUTTON_4_SELECTED(serverLook(scene, 4, "SELECTED")),
      SERVER_BUTTON_4(serverButton(scene, 4)),
      // Placed by the startup sequence once it knows whether the host answered.
      ChromiumFMX1(scene.add("ChromiumFMX1", ControlKind::Browser, Rect{})),
      ENG(image(scene, "ENG", kEng, kTransparent)),
      RUS(image(scene, "RUS", kRus, kTransparent)),
      STATUS(statusLine(scene)),
      SPEED_LINE(speedLine(scene)),
      ENG_SELECTED(image(scene, "ENG_SELECTED", kEng, kTransparent)),
      RUS_SELECTED(image(scene, "RUS_SELECTED", kRus, kTransparent)),
      SERVER_NAME{nullptr, &SERVER_NAME_1, &SERVER_NAME_2, &SERVER_NAME_3, &SERVER_NAME_4},
      SERVER_SPLIT{nullptr, &SERVER_SPLIT_1, &SERVER_SPLIT_2, &SERVER_SPLIT_3, &SERVER_SPLIT_4},
      SERVER_BUTTON{nullptr, &SERVER_BUTTON_1, &SERVER_BUTTON_2, &SERVER_BUTTON_3,
                    &SERVER_BUTTON_4},
      SERVER_BUTTON_ON{nullptr, &SERVER_BUTTON_1_ON, &SERVER_BUTTON_2_ON, &SERVER_BUTTON_3_ON,
                       &SERVER_BUTTON_4_ON},
      SERVER_BUTTON_SELECTED{nullptr, &SERVER_BUTTON_1_SELECTED, &SERVER_BUTTON_2_SELECTED,
                             &SERVER_BUTTON_3_SELECTED, &SERVER_BUTTON_4_SELECTED} {}

}  // namespace corvane
