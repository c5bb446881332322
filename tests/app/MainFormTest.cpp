/*
 * Drives the main form through its scene with pointer, keys and a manual clock, then reads back
 * opacity, visibility, texts and the position of a fake window. The fixture builds a new form,
 * clock, registry and window for each test, so no test depends on another. Time stands still until
 * a test calls after(), which is how a fade can be examined half way. The lock and unlock calls
 * switch whole groups of buttons, and the tests compare the groups before and after.
 */
#include "app/MainForm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/FakeWindowHost.h"
#include "testkit/ManualClock.h"
#include "testkit/ManualUiThread.h"
#include "testkit/TempDir.h"

namespace corvane {
namespace {

using testkit::FakeWindowHost;

// The clock's seconds are large numbers, so a fade's steps carry rounding.
constexpr double kTolerance = 1e-9;
// Added to a fade's duration so that rounding in the clock's sum cannot leave the fade a hair
// short of its end, where the exact comparisons with 0 and 1 would fail.
constexpr double kPastTheEnd = 1e-6;

// The window before its startup sequence: the controls, their handlers and the button groups
// need neither the store nor the network.
class MainFormTest : public ::testing::Test {
  protected:
    // The window is attached here because drags, minimise and close act on it; the settings window
    // is left to the tests that need one.
    MainFormTest() : registry(home.path() / "user.reg"), form(settings(), clock, ui, registry) {
        form.attachWindow(host);
    }

    // Static because it runs in the constructor's initialiser list, before form exists, and so
    // must not touch the fixture's members.
    static BuildSettings settings() {
        BuildSettings s;
        // A loopback address keeps the form's address on this machine.
        s.distUrl = "http://127.0.0.1:9/";
        s.userAgent = "CORVANE_LAUNCHER_PATCHER_";
        return s;
    }

    // Returns the scene's own control, not a copy, so that a test can also change it, as the Tab
    // test does with text and visible.
    Control& control(const std::string& name) { return form.scene[name]; }
    double opacity(const std::string& name) { return control(name).opacity; }

    // The clock moves first and the scene ticks second, so that the tick sees the new time.
    void after(double seconds) {
        clock.advance(seconds);
        form.scene.tick();
    }

    // Members are built in this order and destroyed in reverse. The registry needs home's path,
    // and form takes clock, ui and registry, so form stays last: it goes away while everything it
    // was given, host included, still exists.
    testkit::TempDir home;
    testkit::ManualClock clock;
    testkit::ManualUiThread ui;
    Registry registry;
    FakeWindowHost host{100, 200};
    TForm1 form;
};

// The list runs from back to front. MAIN_FORM is first and lies beneath the rest, and a button
// such as START_GAME comes after its hover and press looks, so that the pointer meets the button
// and not a look. The language pictures are arranged differently: ENG, the hover look, lies below
// ENG_SELECTED, which takes the pointer. Moving a name in this list changes what a click reaches.
TEST_F(MainFormTest, ControlsAreStackedInTheWindowsDrawingOrder) {
    std::vector<std::string> names;
    for (const auto& c : form.scene.controls()) {
        names.push_back(c->name);
    }
    const std::vector<std::string> expected = {"MAIN_FORM",
                                               "START_BLOCK",
                                               "START_ON",
                                               "START_PRESS",
                                               "START_GAME",
                                               "CANCEL_ON",
                                               "CANCEL_PRESS",
                                               "CANCEL_BUTTON",
                                               "UPDATE_BLOCK",
                                               "UPDATE_ON",
                                               "UPDATE_PRESS",
                                               "UPDATE_BUTTON",
                                               "FAST_BLOCK",
                                               "FAST_ON",
                                               "FAST_PRESS",
                                               "FAST_BUTTON",
                                               "EXIT_ON",
                                               "EXIT_PRESS",
                                               "EXIT_BUTTON",
                                               "MIN_ON",
                                               "MIN_PRESS",
                                               "MIN_BUTTON",
                                               "FileProgress",
                                               "TotalProgress",
                                               "SETTINGS_ON",
                                               "SETTINGS_PRESS",
                                               "SETTINGS_BUTTON",
                                               "SERVER_SPLIT_1",
                                               "SERVER_SPLIT_2",
                                               "SERVER_SPLIT_3",
                                               "SERVER_SPLIT_4",
                                               "SERVER_NAME_1",
                                               "SERVER_NAME_2",
                                               "SERVER_NAME_3",
                                               "SERVER_NAME_4",
                                               "SERVER_BUTTON_1_ON",
                                               "SERVER_BUTTON_1_SELECTED",
                                               "SERVER_BUTTON_1",
                                               "SERVER_BUTTON_2_ON",
                                               "SERVER_BUTTON_2_SELECTED",
                                               "SERVER_BUTTON_2",
                                               "SERVER_BUTTON_3_ON",
                                               "SERVER_BUTTON_3_SELECTED",
                                               "SERVER_BUTTON_3",
                                               "SERVER_BUTTON_4_ON",
                                               "SERVER_BUTTON_4_SELECTED",
                                               "SERVER_BUTTON_4",
                                               "ChromiumFMX1",
                                               "ENG",
                                               "RUS",
                                               "STATUS",
                                               "SPEED_LINE",
                                               "ENG_SELECTED",
                                               "RUS_SELECTED"};
    EXPECT_EQ(names, expected);
}

// Where a pointer lands tells places, sizes, visibility and stacking at once.
TEST_F(MainFormTest, EachPointLandsOnTheControlOnTop) {
    // The points 681.9, 438.9 and 682, 439 straddle START_GAME's far corner: the first is still
    // inside, the second already falls through to the background. ENG_SELECTED and RUS_SELECTED
    // are hit although their opacity is 0 at the start, so a transparent control still takes the
    // pointer. Only clearing visible takes a control out of the way.
    const struct {
        double x, y;
        const char* name;
    } cases[] = {
        {547, 390, "START_GAME"},     {681.9, 438.9, "START_GAME"},
        {682, 439, "MAIN_FORM"},      {440, 395, "UPDATE_BUTTON"},
        {440, 425, "FAST_BUTTON"},    {680, 20, "EXIT_BUTTON"},
        {660, 20, "MIN_BUTTON"},      {610, 15, "SETTINGS_BUTTON"},
        {10, 10, "SERVER_BUTTON_1"},  {130, 5, "SERVER_BUTTON_2"},
        {300, 39, "SERVER_BUTTON_3"}, {479, 0, "SERVER_BUTTON_4"},
        {490, 10, "MAIN_FORM"},       {540, 15, "ENG_SELECTED"},
        {580, 15, "RUS_SELECTED"},    {30, 400, "FileProgress"},
        {30, 425, "TotalProgress"},   {300, 200, "MAIN_FORM"},  // news view not placed yet
    };
    for (const auto& c : cases) {
        Control* hit = form.scene.controlAt(c.x, c.y);
        // Ends the test on a null result, because the next check dereferences hit.
        ASSERT_NE(hit, nullptr) << c.x << "," << c.y;
        EXPECT_EQ(hit->name, c.name) << c.x << "," << c.y;
    }
}

// Two separate switches are examined here. A look at rest is visible with opacity 0, ready to fade
// in, whereas the block pictures and the cancel group are taken out with visible = false.
// CANCEL_ON stands in both lists because both hold for it.
TEST_F(MainFormTest, LooksStartAtRestAndBarsFull) {
    for (const char* name :
         {"START_ON", "START_PRESS", "UPDATE_ON", "UPDATE_PRESS", "FAST_ON", "FAST_PRESS",
          "EXIT_ON", "MIN_ON", "SETTINGS_PRESS", "SERVER_BUTTON_2_ON", "SERVER_BUTTON_2_SELECTED",
          "ENG", "RUS", "ENG_SELECTED", "RUS_SELECTED", "CANCEL_ON", "CANCEL_PRESS"}) {
        EXPECT_EQ(opacity(name), 0) << name;
    }
    for (const char* name :
         {"START_BLOCK", "CANCEL_BUTTON", "CANCEL_ON", "UPDATE_BLOCK", "FAST_BLOCK"}) {
        EXPECT_FALSE(control(name).visible) << name;
    }
    // Progress is kept as the width of the bar, so a full bar reads 398 and not 1 or 100.
    EXPECT_EQ(form.fileProgress(), 398);
    EXPECT_EQ(form.totalProgress(), 398);
    EXPECT_EQ(control("TotalProgress").picture, "PROGRESS_TEXTURE");
    // Picture names carry no server number: SERVER_BUTTON_3_SELECTED draws SERVER_BUTTON_SELECTED,
    // and SERVER_SPLIT_4 draws SERVER_SPLIT. Controls of one kind can thus share a picture.
    EXPECT_EQ(control("SERVER_BUTTON_3_SELECTED").picture, "SERVER_BUTTON_SELECTED");
    EXPECT_EQ(control("SERVER_SPLIT_4").picture, "SERVER_SPLIT");

    const Control& name3 = control("SERVER_NAME_3");
    EXPECT_EQ(name3.text, "SERVER 3");
    EXPECT_EQ(name3.style.rgb, 0xD8BFD8u);
    EXPECT_TRUE(name3.style.centered && name3.style.wordWrap);
    const Control& status = control("STATUS");
    EXPECT_EQ(status.text, "");
    EXPECT_EQ(status.style.fontFamily, "Arial Unicode MS");
    EXPECT_EQ(status.style.rgb, 0xFFFAF0u);
    EXPECT_TRUE(status.style.centered && status.style.wordWrap);
}

TEST_F(MainFormTest, LeaveSoonAfterEnterFadesBackFromWhereTheEnterFadeGot) {
    form.scene.mouseMove(600, 410);  // START_GAME
    // A quarter of the 0.2 s fade: the button has gone from 1 to 0.75 while the hover look has
    // risen from 0 to 0.25.
    after(0.05);
    EXPECT_NEAR(opacity("START_GAME"), 0.75, kTolerance);
    EXPECT_NEAR(opacity("START_ON"), 0.25, kTolerance);

    form.scene.mouseMove(300, 300);  // background
    // The way back starts at 0.75 and 0.25 and again takes the full 0.2 s, however short the
    // distance. Half way it stands at 0.75 + 0.25 / 2 = 0.875 and 0.25 / 2 = 0.125. A fade that
    // restarted from the far end would show 0.5 here.
    after(0.1);
    EXPECT_NEAR(opacity("START_GAME"), 0.875, kTolerance);
    EXPECT_NEAR(opacity("START_ON"), 0.125, kTolerance);
    // Past its end a fade must land on the target itself, hence the exact comparisons below
    // instead of a tolerance.
    after(0.1 + kPastTheEnd);
    EXPECT_EQ(opacity("START_GAME"), 1);
    EXPECT_EQ(opacity("START_ON"), 0);
    EXPECT_EQ(opacity("START_PRESS"), 0);
    EXPECT_FALSE(form.scene.fading());
}

// Fades are linear, so at half its duration a look must stand at 0.5. A wrong duration shows up
// there: a 0.3 s fade examined after 0.05 s would have reached only about 0.17.
TEST_F(MainFormTest, EachButtonFadesOverItsOwnDuration) {
    const struct {
        double x, y;
        const char* look;
        double seconds;
    } cases[] = {
        {600, 410, "START_ON", 0.2},
        {440, 395, "UPDATE_ON", 0.2},
        {440, 425, "FAST_ON", 0.2},
        {680, 20, "EXIT_ON", 0.1},
        {660, 20, "MIN_ON", 0.1},
        {610, 15, "SETTINGS_ON", 0.1},
        {540, 15, "ENG", 0.1},
        {580, 15, "RUS", 0.1},
        {10, 10, "SERVER_BUTTON_1_ON", 0.3},
    };
    for (const auto& c : cases) {
        form.scene.mouseMove(c.x, c.y);
        after(c.seconds / 2);
        EXPECT_NEAR(opacity(c.look), 0.5, kTolerance) << c.look;
        after(c.seconds / 2 + kPastTheEnd);
        EXPECT_EQ(opacity(c.look), 1) << c.look;
        // Moves back to the background and waits out the leave fade, so that the next case starts
        // with no look half faded.
        form.scene.mouseMove(300, 300);
        after(c.seconds + kPastTheEnd);
        EXPECT_EQ(opacity(c.look), 0) << c.look;
    }
}

// The pointer is still on the button after the release, so the press look gives way to the hover
// look and the button's own picture stays transparent.
TEST_F(MainFormTest, CancelReleasedOnItselfKeepsTheHoverLook) {
    form.lockForPatching();
    // Cancel's place depends on the kind of run, so its height is read from the control after the
    // lock has placed it.
    const double y = control("CANCEL_BUTTON").rect.y + 5;
    form.scene.mouseMove(440, y);
    after(0.1 + kPastTheEnd);
    form.scene.mouseDown(MouseButton::Left, 440, y);
    after(0.1 + kPastTheEnd);
    form.scene.mouseUp(MouseButton::Left, 440, y);  // a click: cancel finds no run
    after(0.1 + kPastTheEnd);
    EXPECT_EQ(opacity("CANCEL_BUTTON"), 0);
    EXPECT_EQ(opacity("CANCEL_PRESS"), 0);
    EXPECT_EQ(opacity("CANCEL_ON"), 1);
    // The click does not lift the lock; updates stay barred until one of the unlock calls.
    EXPECT_FALSE(form.updatesAllowed());
}

// The kind of run decides which button turns into Cancel; the other shows its disabled look.
TEST_F(MainFormTest, LockForPatchingPutsCancelInThePlaceOfTheRunningKind) {
    const struct {
        bool fast;
        double cancelY;
        const char* blocked;
        const char* notBlocked;
    } cases[] = {{true, 420, "UPDATE_BLOCK", "FAST_BLOCK"},
                 {false, 390, "FAST_BLOCK", "UPDATE_BLOCK"}};
    // Both cases use the same form, fast check first, so the second also proves that Cancel moves
    // from 420 back to 390 and that the block picture of the first case does not stay behind.
    for (const auto& c : cases) {
        // Before startup the gate is closed, so the release sets only the kind.
        form.scene.mouseUp(MouseButton::Left, 440, c.fast ? 425 : 395);
        // The lock reads the kind to choose its layout, so nothing below would mean anything if
        // the release had not set it.
        ASSERT_EQ(form.isCriticalCheck(), c.fast);
        form.lockForPatching();
        // The button and its two looks have to move together, or a hover would light up in the
        // place of the other kind of run.
        for (const char* cancel : {"CANCEL_BUTTON", "CANCEL_ON", "CANCEL_PRESS"}) {
            EXPECT_TRUE(control(cancel).visible);
            EXPECT_EQ(control(cancel).rect.x, 435);
            EXPECT_EQ(control(cancel).rect.y, c.cancelY);
        }
        EXPECT_TRUE(control(c.blocked).visible);
        EXPECT_FALSE(control(c.notBlocked).visible);
        EXPECT_TRUE(control("START_BLOCK").visible);
        for (const char* hidden : {"START_GAME", "UPDATE_BUTTON", "FAST_BUTTON"}) {
            EXPECT_FALSE(control(hidden).visible) << hidden;
        }
        EXPECT_FALSE(form.updatesAllowed());

        form.unlockAfterPatching();
        EXPECT_TRUE(form.updatesAllowed());
        // The looks become visible again along with the buttons; whether one can be seen is then
        // up to its opacity.
        for (const char* shown : {"START_GAME", "START_ON", "UPDATE_BUTTON", "UPDATE_PRESS",
                                  "FAST_BUTTON", "FAST_ON"}) {
            EXPECT_TRUE(control(shown).visible) << shown;
        }
        for (const char* hidden :
             {"START_BLOCK", "UPDATE_BLOCK", "FAST_BLOCK", "CANCEL_BUTTON", "CANCEL_ON"}) {
            EXPECT_FALSE(control(hidden).visible) << hidden;
        }
        // Unlocking hides Cancel without moving it; the next lock puts it where it belongs.
        EXPECT_EQ(control("CANCEL_BUTTON").rect.y, c.cancelY);
        // Unlocking has just opened the gate. It is closed again so that the release at the top of
        // the next case picks a kind and does nothing more.
        form.setCanUpdate(false);
    }
}

// This lock is milder than the one for patching, which hides START_GAME and FAST_BUTTON as well.
// Here only UPDATE_BUTTON gives way to its block picture. START_GAME stays on top of START_BLOCK
// and still takes the pointer, while START_ON is hidden so that a hover cannot fade it in over the
// disabled look.
TEST_F(MainFormTest, VersionCheckLockLeavesStartAndFastCheckInPlace) {
    form.lockForVersionCheck();
    EXPECT_FALSE(form.updatesAllowed());
    EXPECT_TRUE(control("START_GAME").visible);
    EXPECT_TRUE(control("FAST_BUTTON").visible);
    EXPECT_TRUE(control("UPDATE_PRESS").visible);
    EXPECT_TRUE(control("START_BLOCK").visible);
    EXPECT_TRUE(control("UPDATE_BLOCK").visible);
    EXPECT_FALSE(control("UPDATE_BUTTON").visible);
    EXPECT_FALSE(control("START_ON").visible);
    // Hovering the start button shows its disabled look beneath it.
    EXPECT_EQ(form.scene.controlAt(600, 410)->name, "START_GAME");

    // The counterpart of the version-check lock: the block pictures go, and the two controls the
    // lock had hidden come back.
    form.unlockAfterVersionCheck();
    EXPECT_TRUE(form.updatesAllowed());
    EXPECT_FALSE(control("START_BLOCK").visible);
    EXPECT_FALSE(control("UPDATE_BLOCK").visible);
    EXPECT_TRUE(control("UPDATE_BUTTON").visible);
    EXPECT_TRUE(control("START_ON").visible);
}

TEST_F(MainFormTest, DragMovesTheWindowByWholePixelSteps) {
    // The right button starts a drag just as the left one does in the tests below.
    form.scene.mouseDown(MouseButton::Right, 50.7, 60.2);
    // Each coordinate loses its fraction before the subtraction: 55 - 50 = 5 and 58 - 60 = -2, so
    // the window goes from 100, 200 to 105, 198. Cutting the raw difference 58.99 - 60.2 = -1.21
    // instead would give -1 and a top of 199.
    form.scene.mouseMove(55.9, 58.99);
    EXPECT_EQ(host.left(), 105);
    EXPECT_EQ(host.top(), 198);
    // Pointer positions are relative to the window, which has already moved, so the distance from
    // the grab point is added to the window's present place: 105 + (49 - 50) = 104 and 198 + (60 -
    // 60) = 198.
    form.scene.mouseMove(49.1, 60.5);  // back past the start: -1, 0 from where it began
    EXPECT_EQ(host.left(), 104);
    EXPECT_EQ(host.top(), 198);

    form.scene.mouseUp(MouseButton::Right, 49, 60);
    // After the release the same kind of move leaves the window where it is.
    form.scene.mouseMove(80, 90);
    EXPECT_EQ(host.left(), 104);
    EXPECT_EQ(host.top(), 198);
}

// The pointer can outrun the window: a release over a button or outside the window ends the
// drag as well, and later moves over the background with no button held move nothing.
TEST_F(MainFormTest, DragEndsAtAReleaseAwayFromTheBackground) {
    for (auto [x, y] : {std::pair{600.0, 410.0}, {-40.0, 415.0}}) {
        form.scene.mouseDown(MouseButton::Left, 10, 415);
        // The first target is the start button, the second lies left of the window. The expected
        // 100, 200 covers this move too: away from the background, a move does not shift the
        // window even while the button is held.
        form.scene.mouseMove(x, y);
        form.scene.mouseUp(MouseButton::Left, x, y);
        // A drag that had outlived the release would move the window here by 20 - 10 = 10 and 385
        // - 415 = -30.
        form.scene.mouseMove(20, 385);
        EXPECT_EQ(host.left(), 100) << x << "," << y;
        EXPECT_EQ(host.top(), 200) << x << "," << y;
    }
}

TEST_F(MainFormTest, DragCarriesTheSettingsWindowAlong) {
    FakeWindowHost settingsWindow(100, 200);
    // The settings window has to follow even while hidden, so that it is in step with the main
    // window once shown.
    settingsWindow.hide();
    form.attachSettingsWindow(settingsWindow, [] {});
    form.scene.mouseDown(MouseButton::Left, 300, 300);
    // The step is 290 - 300 = -10 and 315 - 300 = 15, which takes both windows from 100, 200 to
    // 90, 215.
    form.scene.mouseMove(290, 315);
    form.scene.mouseUp(MouseButton::Left, 290, 315);
    EXPECT_EQ(host.left(), 90);
    EXPECT_EQ(host.top(), 215);
    EXPECT_EQ(settingsWindow.left(), 90);
    EXPECT_EQ(settingsWindow.top(), 215);
}

TEST_F(MainFormTest, OnlyTheBackgroundStartsADrag) {
    // The presses land on a server button, a language picture, the update button and the start
    // button, and the move then goes to the background. What counts is where the press fell, not
    // where the pointer is later.
    for (auto [x, y] : {std::pair{10.0, 10.0}, {540.0, 15.0}, {440.0, 395.0}, {600.0, 410.0}}) {
        form.scene.mouseDown(MouseButton::Left, x, y);
        form.scene.mouseMove(300, 300);
        form.scene.mouseUp(MouseButton::Left, 300, 300);
        EXPECT_EQ(host.left(), 100) << x << "," << y;
        EXPECT_EQ(host.top(), 200) << x << "," << y;
    }
}

TEST_F(MainFormTest, WindowButtonsCloseMinimiseAndShowSettings) {
    FakeWindowHost settingsWindow(100, 200);
    int shown = 0;
    // The form leaves showing the settings to this callback, so the test counts calls instead of
    // looking at the window's visibility.
    form.attachSettingsWindow(settingsWindow, [&] { ++shown; });

    form.scene.mouseDown(MouseButton::Right, 610, 15);
    form.scene.mouseUp(MouseButton::Right, 610, 15);
    EXPECT_EQ(shown, 0);  // no click with the right button
    form.scene.mouseDown(MouseButton::Left, 610, 15);
    form.scene.mouseUp(MouseButton::Left, 610, 15);
    EXPECT_EQ(shown, 1);

    form.scene.mouseDown(MouseButton::Left, 660, 20);
    form.scene.mouseUp(MouseButton::Left, 660, 20);
    EXPECT_EQ(host.minimizeCount, 1);
    // Checked after the minimise click, so that a mix-up of the two neighbouring buttons is caught
    // before close is clicked as well.
    EXPECT_EQ(host.closeCount, 0);

    form.scene.mouseDown(MouseButton::Left, 680, 20);
    form.scene.mouseUp(MouseButton::Left, 680, 20);
    EXPECT_EQ(host.closeCount, 1);
}

TEST_F(MainFormTest, StatusMessageIdsOutsideTheTableLeaveTheTextAlone) {
    // The language is 0 before startup: the texts are the same for both languages.
    const struct {
        // The cases run in order on one form, and the order matters: -1 and 14 come right after 7
        // and must leave its text standing. The valid ids are 0 to 13, so 13 is the last that
        // still changes the text.
        int id;
        const char* text;
    } cases[] = {{0, "Download"},
                 {6, "You canceled Updates."},
                 {7, "Your patch is up to date."},
                 {-1, "Your patch is up to date."},
                 {14, "Your patch is up to date."},
                 {13, "The program restart now."},
                 {3, "Scan of files, please wait."},
                 {10, "Checking program version..."},
                 {8, "Error, please try late again!"}};
    for (const auto& c : cases) {
        // Setting the id and showing its text are separate steps; the checks come after both.
        form.setStatus(c.id);
        form.showStatusMessage();
        EXPECT_EQ(form.statusMessage(), c.text) << c.id;
        EXPECT_EQ(control("STATUS").text, c.text) << c.id;
    }
}

TEST_F(MainFormTest, ProgressWidthIsTheValueAsAFloat) {
    form.setFileProgress(123.456);
    form.setTotalProgress(0);
    // The value passes through a float, so 123.456 comes back as roughly 123.4560013. A comparison
    // with the plain double 123.456 would fail.
    EXPECT_EQ(form.fileProgress(), static_cast<double>(123.456f));
    EXPECT_EQ(form.totalProgress(), 0);
    // The left edge stays at 21 when the width changes, so a bar grows to the right only.
    EXPECT_EQ(control("FileProgress").rect.x, 21);
}

// The keyboard walks the controls in reading order; the cancel button takes the place of the
// check buttons while a run locks them.
TEST_F(MainFormTest, TabReadsTheWindowLeftToRightThenTheBottomRow) {
    // One round of Tab from the first control back to it.
    const auto round = [this] {
        // After a round the focus rests on the first control. Setting the order anew drops it, so
        // that the next Tab lands on the first control again; otherwise the second round would
        // begin at "Brightvale".
        form.scene.setFocusOrder(form.scene.focusOrder());
        form.scene.keyDown(SceneKey::Next);
        const Control* first = form.scene.focused();
        std::vector<std::string> names;
        // The first name is recorded before the comparison, and the loop ends when Tab has wrapped
        // around. It compares controls and not names, so two controls with equal names would not
        // end it early.
        do {
            names.push_back(form.scene.focused()->accessibleName());
            form.scene.keyDown(SceneKey::Next);
        } while (form.scene.focused() != first);
        return names;
    };
    // These lines cover the ways a server is named: without a text, server 1 falls back to "Server
    // 1"; server 2 takes the text it is given; server 3 keeps its initial "SERVER 3". Server 4 is
    // hidden and so is passed over.
    control("SERVER_NAME_1").text = "";
    control("SERVER_NAME_2").text = "Brightvale";
    control("SERVER_BUTTON_4").visible = false;
    form.unlockAfterPatching();
    EXPECT_EQ(round(), (std::vector<std::string>{"Server 1", "Brightvale", "SERVER 3", "English",
                                                 "Russian", "Settings", "Minimize", "Close",
                                                 "Full check", "Fast check", "Start"}));
    // The lock hides Start and both check buttons, so three stops drop out of the round and Cancel
    // comes in, without a new focus order being set by hand.
    form.lockForPatching();
    EXPECT_EQ(round(),
              (std::vector<std::string>{"Server 1", "Brightvale", "SERVER 3", "English", "Russian",
                                        "Settings", "Minimize", "Close", "Cancel"}));
}

// Return on a check button runs its mouse handlers: the press look fades in on the key's press,
// and the release picks the kind of check as a click does.
TEST_F(MainFormTest, ReturnPressesTheFocusedButtonLikeAClick) {
    form.unlockAfterPatching();
    // Tabs until the button has the focus instead of counting steps, so controls added ahead of it
    // do not break the test. The loop relies on the button being visible and in the focus order.
    while (form.scene.focused() != &control("FAST_BUTTON")) {
        form.scene.keyDown(SceneKey::Next);
    }
    form.scene.keyDown(SceneKey::Activate);
    // Time passes between key press and release, because the press look exists only while the key
    // is held.
    after(0.2 + kPastTheEnd);
    EXPECT_NEAR(opacity("FAST_PRESS"), 1, kTolerance);
    form.scene.keyUp(SceneKey::Activate);
    EXPECT_TRUE(form.isCriticalCheck());

    // Goes one stop back, from Fast check to Full check.
    form.scene.keyDown(SceneKey::Previous);
    form.scene.keyDown(SceneKey::Activate);
    form.scene.keyUp(SceneKey::Activate);
    EXPECT_FALSE(form.isCriticalCheck());
    // No pointer hovers here, so the button returns to its plain picture, unlike Cancel above,
    // which keeps the hover look under the pointer.
    after(0.2 + kPastTheEnd);
    EXPECT_NEAR(opacity("UPDATE_PRESS"), 0, kTolerance);
    EXPECT_NEAR(opacity("UPDATE_BUTTON"), 1, kTolerance);
}

}  // namespace
}  // namespace corvane
