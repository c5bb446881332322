/*
 * Turns pointer input into fades and commands, and switches the button groups while a worker runs.
 * The constructor calls bindHandlers once; the bind helpers store lambdas in the controls, and
 * those lambdas use this form for as long as the controls exist. Fades change only opacity,
 * whereas the lock and unlock methods change only visibility, position and canUpdate, so a hover
 * look may keep its opacity while hidden. A window drag is held in canDrag and the press point _x
 * and _y between mouse down and mouse up.
 */
#include <cmath>

#include "app/MainForm.h"

namespace corvane {

void TForm1::animateOpacity(Control& image, double target, double seconds) {
    scene.fadeOpacity(image, target, seconds, FadeRestart::FromCurrent);
}

// An immediate change also ends a fade of the image still under way, which would otherwise
// carry on to its own target.
void TForm1::setOpacityNow(Control& image, double value) {
    scene.fadeOpacity(image, value, 0, FadeRestart::FromCurrent);
}

void TForm1::animate(const Fades& fades, double seconds) {
    for (const FadeStep& step : fades) {
        animateOpacity(step.image, step.target, seconds);
    }
}

// Uses every mouse handler except onClick, which stays free for the caller: some buttons act on
// release through `up`, others set onClick afterwards. The fade lists are captured by value
// because the parameters are gone by the time the pointer arrives.
void TForm1::bindImageButton(Control& base, double seconds, Fades enter, Fades leave, Fades down,
                             std::function<void()> up) {
    base.onEnter = [this, seconds, enter] { animate(enter, seconds); };
    base.onLeave = [this, seconds, leave] { animate(leave, seconds); };
    base.onMouseDown = [this, seconds, down](MouseButton, double, double) {
        animate(down, seconds);
    };
    base.onMouseUp = [up](MouseButton, double, double) { up(); };
}

void TForm1::bindFlag(Control& look, Control& hover, std::function<void()> click) {
    // The capture refers to the control itself, not to the parameter, so it stays valid after this
    // method returns.
    look.onEnter = [this, &hover] { animateOpacity(hover, 1, 0.1); };
    look.onLeave = [this, &hover] { animateOpacity(hover, 0, 0.1); };
    look.onClick = std::move(click);
}

void TForm1::bindServerButton(int server) {
    Control& hover = *SERVER_BUTTON_ON[server];
    Control& selected = *SERVER_BUTTON_SELECTED[server];
    Control& base = *SERVER_BUTTON[server];
    base.onEnter = [this, &hover] { animateOpacity(hover, 1, 0.3); };
    base.onLeave = [this, &hover] { animateOpacity(hover, 0, 0.3); };
    // Pressing already fades the selected look in; the release goes through setServer, which sets
    // this look to 1 and those of the other three to 0.
    base.onMouseDown = [this, &selected](MouseButton, double, double) {
        animateOpacity(selected, 1, 0.3);
    };
    base.onMouseUp = [this, server](MouseButton, double, double) { SERVER_BUTTONMouseUp(server); };
}

void TForm1::bindHandlers() {
    // Entering fades START_GAME out and START_ON in, and pressing brings START_PRESS in. Leaving
    // resets all three, so a press dragged off the button does not leave its pressed look behind.
    // The game itself starts from onClick below.
    bindImageButton(START_GAME, 0.2, {{START_GAME, 0}, {START_ON, 1}},
                    {{START_GAME, 1}, {START_ON, 0}, {START_PRESS, 0}},
                    {{START_GAME, 0}, {START_PRESS, 1}}, [this] {
                        animate({{START_PRESS, 0}, {START_GAME, 1}}, 0.2);
                    });
    START_GAME.onClick = [this] { START_GAMEClick(); };

    // Here the release runs the command, as it does for FAST_BUTTON; each sets criticalCheck
    // before asking for the run, which later decides where Cancel appears.
    bindImageButton(UPDATE_BUTTON, 0.2, {{UPDATE_BUTTON, 0}, {UPDATE_ON, 1}},
                    {{UPDATE_BUTTON, 1}, {UPDATE_ON, 0}, {UPDATE_PRESS, 0}},
                    {{UPDATE_BUTTON, 0}, {UPDATE_PRESS, 1}}, [this] { UPDATE_BUTTONMouseUp(); });

    bindImageButton(FAST_BUTTON, 0.2, {{FAST_BUTTON, 0}, {FAST_ON, 1}},
                    {{FAST_BUTTON, 1}, {FAST_ON, 0}, {FAST_PRESS, 0}},
                    {{FAST_BUTTON, 0}, {FAST_PRESS, 1}}, [this] { FAST_BUTTONMouseUp(); });

    bindImageButton(CANCEL_BUTTON, 0.1, {{CANCEL_BUTTON, 0}, {CANCEL_ON, 1}},
                    {{CANCEL_ON, 0}, {CANCEL_PRESS, 0}, {CANCEL_BUTTON, 1}},
                    {{CANCEL_BUTTON, 0}, {CANCEL_PRESS, 1}},
                    [this] { animateOpacity(CANCEL_PRESS, 0, 0.1); });
    CANCEL_BUTTON.onClick = [this] { CANCEL_BUTTONClick(); };

    bindImageButton(EXIT_BUTTON, 0.1, {{EXIT_ON, 1}}, {{EXIT_ON, 0}, {EXIT_PRESS, 0}},
                    {{EXIT_PRESS, 1}}, [this] {
                        // The fade is asked for before closing, since closing the window ends the
                        // process.
                        animateOpacity(EXIT_PRESS, 0, 0.1);
                        closeMainWindow();
                    });

    bindImageButton(MIN_BUTTON, 0.1, {{MIN_ON, 1}}, {{MIN_ON, 0}, {MIN_PRESS, 0}}, {{MIN_PRESS, 1}},
                    [this] {
                        animateOpacity(MIN_PRESS, 0, 0.1);
                        if (host_ != nullptr) {
                            host_->minimize();
                        }
                    });

    bindImageButton(SETTINGS_BUTTON, 0.1, {{SETTINGS_ON, 1}},
                    {{SETTINGS_ON, 0}, {SETTINGS_PRESS, 0}}, {{SETTINGS_PRESS, 1}},
                    [this] { animateOpacity(SETTINGS_PRESS, 0, 0.1); });
    SETTINGS_BUTTON.onClick = [this] {
        if (showSettings_) {
            showSettings_();
        }
    };

    bindFlag(ENG, ENG, [this] { ENGClick(); });
    // The selected look lies over the plain flag and receives the pointer in its place, so it gets
    // the same click and fades the same ENG image.
    bindFlag(ENG_SELECTED, ENG, [this] { ENGClick(); });
    bindFlag(RUS, RUS, [this] { RUSClick(); });
    bindFlag(RUS_SELECTED, RUS, [this] { RUSClick(); });

    for (int server = 1; server <= 4; ++server) {
        bindServerButton(server);
    }

    MAIN_FORM.onMouseDown = [this](MouseButton, double x, double y) { MAIN_FORMMouseDown(x, y); };
    MAIN_FORM.onMouseMove = [this](double x, double y) { MAIN_FORMMouseMove(x, y); };
    MAIN_FORM.onMouseUp = [this](MouseButton, double, double) { MAIN_FORMMouseUp(); };
    // A drag released over a button or outside the window has ended too: left on, it would
    // carry the window along under a pointer with no button held.
    scene.onAnyMouseUp = [this](MouseButton) { MAIN_FORMMouseUp(); };
}

void TForm1::lockForPatching() {
    canUpdate = false;
    SPEED_LINE.visible = false;
    START_BLOCK.visible = true;
    START_GAME.visible = false;
    START_ON.visible = false;
    START_PRESS.visible = false;
    UPDATE_ON.visible = false;
    UPDATE_PRESS.visible = false;
    UPDATE_BUTTON.visible = false;
    FAST_ON.visible = false;
    FAST_PRESS.visible = false;
    FAST_BUTTON.visible = false;
    CANCEL_BUTTON.visible = true;
    CANCEL_ON.visible = true;
    CANCEL_PRESS.visible = true;
    // The button of the running kind turns into Cancel; the other shows its disabled look.
    const bool fast = criticalCheck;
    // UPDATE_BUTTON sits at y 390 and FAST_BUTTON at 420. A fast run therefore blocks the upper
    // one and moves the three Cancel controls to 420; a full run blocks the lower one and keeps
    // them at 390.
    if (fast) {
        UPDATE_BLOCK.visible = true;
    } else {
        FAST_BLOCK.visible = true;
    }
    const double cancelY = fast ? 420 : 390;
    CANCEL_BUTTON.rect.y = cancelY;
    CANCEL_ON.rect.y = cancelY;
    CANCEL_PRESS.rect.y = cancelY;
    scene.changed();
}

void TForm1::unlockAfterPatching() {
    // Undoes either kind of run without asking which it was, since both block images are hidden.
    // SPEED_LINE is left alone, so a failure cause written there stays readable.
    canUpdate = true;
    START_BLOCK.visible = false;
    START_GAME.visible = true;
    START_ON.visible = true;
    START_PRESS.visible = true;
    UPDATE_BLOCK.visible = false;
    UPDATE_ON.visible = true;
    UPDATE_PRESS.visible = true;
    UPDATE_BUTTON.visible = true;
    FAST_BLOCK.visible = false;
    FAST_ON.visible = true;
    FAST_PRESS.visible = true;
    FAST_BUTTON.visible = true;
    CANCEL_BUTTON.visible = false;
    CANCEL_ON.visible = false;
    CANCEL_PRESS.visible = false;
    scene.changed();
}

void TForm1::lockForVersionCheck() {
    // START_GAME and FAST_BUTTON stay visible during the check; it is this cleared flag that makes
    // their commands return at once.
    canUpdate = false;
    START_BLOCK.visible = true;
    START_ON.visible = false;
    START_PRESS.visible = false;
    UPDATE_BLOCK.visible = true;
    UPDATE_ON.visible = false;
    UPDATE_BUTTON.visible = false;
    scene.changed();
}

void TForm1::unlockAfterVersionCheck() {
    // Restores just the controls that lockForVersionCheck changed; the Cancel and FAST groups were
    // not touched.
    canUpdate = true;
    START_BLOCK.visible = false;
    START_ON.visible = true;
    START_PRESS.visible = true;
    UPDATE_BLOCK.visible = false;
    UPDATE_ON.visible = true;
    UPDATE_BUTTON.visible = true;
    scene.changed();
}

void TForm1::MAIN_FORMMouseDown(double x, double y) {
    canDrag = true;
    // The press point is in window coordinates, cut to whole pixels so that the later differences
    // are whole as well.
    _x = static_cast<int>(std::trunc(x));
    _y = static_cast<int>(std::trunc(y));
}

void TForm1::MAIN_FORMMouseMove(double x, double y) {
    if (!canDrag || host_ == nullptr) {
        return;
    }
    const int dx = static_cast<int>(std::trunc(x)) - _x;
    const int dy = static_cast<int>(std::trunc(y)) - _y;
    // A press at x 100 followed by a move to 107 shifts the window by 7, which puts the pointer
    // back at 100 within it. That is why _x and _y are not updated during the drag; doing so would
    // make the window lag behind.
    host_->moveTo(host_->left() + dx, host_->top() + dy);
    if (settingsHost_ != nullptr) {
        // Moves by the same distance and not to the same place, so the gap between the two windows
        // is kept.
        settingsHost_->moveTo(settingsHost_->left() + dx, settingsHost_->top() + dy);
    }
}

void TForm1::MAIN_FORMMouseUp() {
    canDrag = false;
}

}  // namespace corvane
