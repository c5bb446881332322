/*
 * Checks how a Scene routes mouse input to its controls and how it fades their opacity. In the
 * routing tests each control logs its events, so one comparison covers both which control was
 * reached and in what order. Coordinates go through hit testing, then enter and leave events bring
 * the hovered control up to date, and only then does the move, press or release arrive. The fade
 * tests set time by a manual clock, and opacity follows at the next tick or when another fade
 * starts. A change callback reports when something may need drawing again.
 */
#include "platform/Scene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testkit/ManualClock.h"

namespace corvane {
namespace {

// A scene whose controls write every event they receive to one log, in order.
class SceneRouting : public ::testing::Test {
  protected:
    // Tests keep the returned reference while adding further controls, so they rely on the Scene
    // leaving its controls at fixed addresses. The name is captured by value because the handlers
    // outlive this call.
    Control& add(const std::string& name, ControlKind kind, Rect rect) {
        Control& control = scene.add(name, kind, rect);
        control.onMouseDown = [this, name](MouseButton button, double, double) {
            log.push_back(name + ".down" + suffix(button));
        };
        control.onMouseUp = [this, name](MouseButton button, double, double) {
            log.push_back(name + ".up" + suffix(button));
        };
        control.onMouseMove = [this, name](double, double) { log.push_back(name + ".move"); };
        control.onEnter = [this, name] { log.push_back(name + ".enter"); };
        control.onLeave = [this, name] { log.push_back(name + ".leave"); };
        control.onClick = [this, name] { log.push_back(name + ".click"); };
        return control;
    }
    // The left button has no suffix, which keeps the common logs short.
    static std::string suffix(MouseButton button) {
        return button == MouseButton::Left ? "" : button == MouseButton::Right ? "(R)" : "(M)";
    }

    testkit::ManualClock clock;
    // Has to follow the clock, since members are initialized in the order of declaration.
    Scene scene{clock};
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(SceneRouting, HitTestingTakesTopmostVisibleNonLabel) {
    add("BG", ControlKind::Image, {0, 0, 100, 100});
    add("LOW", ControlKind::Image, {10, 10, 20, 20});
    // Has the same rectangle as LOW, so only the order of adding decides between them: the later
    // one lies on top.
    Control& high = add("HIGH", ControlKind::Image, {10, 10, 20, 20});
    Control& label = add("LABEL", ControlKind::Label, {0, 0, 100, 100});
    add("WEB", ControlKind::Browser, {50, 50, 20, 20});
    Control& clear = add("CLEAR", ControlKind::Image, {80, 80, 10, 10});
    clear.opacity = 0;
    label.text = "over everything";

    EXPECT_EQ(scene.controlAt(15, 15), &high) << "topmost wins; the label above is skipped";
    high.visible = false;
    EXPECT_EQ(scene.controlAt(15, 15)->name, "LOW") << "a hidden control lets the one below get it";
    EXPECT_EQ(scene.controlAt(55, 55)->name, "WEB");
    EXPECT_EQ(scene.controlAt(85, 85), &clear) << "opacity 0 still receives";
    // LOW and HIGH span 10 to 30, and 30 itself no longer belongs to them.
    EXPECT_EQ(scene.controlAt(30, 30)->name, "BG") << "right and bottom edges are outside";
    EXPECT_EQ(scene.controlAt(100, 50), nullptr);
    EXPECT_EQ(scene.controlAt(-1, 50), nullptr);
}

TEST_F(SceneRouting, LabelsNeverReceiveEvents) {
    add("TEXT", ControlKind::Label, {0, 0, 50, 50});
    scene.mouseMove(5, 5);
    scene.mouseDown(MouseButton::Left, 5, 5);
    scene.mouseUp(MouseButton::Left, 5, 5);
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(scene.hovered(), nullptr);
}

TEST_F(SceneRouting, MovesSendLeaveToOldAndEnterToNewThenMove) {
    add("A", ControlKind::Image, {0, 0, 10, 10});
    add("B", ControlKind::Image, {10, 0, 10, 10});
    scene.mouseMove(1, 1);
    scene.mouseMove(2, 2);
    scene.mouseMove(11, 1);
    scene.mouseMove(50, 50);
    scene.mouseMove(12, 2);
    scene.mouseLeftWindow();
    // The first move onto a control gives enter and then move, a further one only move. At (50,
    // 50) there is no control, so B just gets its leave, and coming back counts as a new enter.
    EXPECT_EQ(log, (Log{"A.enter", "A.move", "A.move", "A.leave", "B.enter", "B.move", "B.leave",
                        "B.enter", "B.move", "B.leave"}));
    EXPECT_EQ(scene.hovered(), nullptr);
}

TEST_F(SceneRouting, NoControlKeepsTheMouseAfterAPress) {
    add("A", ControlKind::Image, {0, 0, 10, 10});
    add("B", ControlKind::Image, {10, 0, 10, 10});
    scene.mouseMove(1, 1);
    scene.mouseDown(MouseButton::Left, 1, 1);
    scene.mouseMove(11, 1);
    scene.mouseUp(MouseButton::Left, 11, 1);
    // B receives the release although it never saw the press, and neither control gets a click.
    EXPECT_EQ(log, (Log{"A.enter", "A.move", "A.down", "A.leave", "B.enter", "B.move", "B.up"}));
}

TEST_F(SceneRouting, ReleaseElsewhereWithoutAMoveStillEntersFirst) {
    add("A", ControlKind::Image, {0, 0, 10, 10});
    add("B", ControlKind::Image, {10, 0, 10, 10});
    scene.mouseDown(MouseButton::Left, 1, 1);
    scene.mouseUp(MouseButton::Left, 11, 1);
    // Press and release update the hovered control themselves, but they add no move event.
    EXPECT_EQ(log, (Log{"A.enter", "A.down", "A.leave", "B.enter", "B.up"}));
}

// The y coordinate is 1 throughout. An x of 1 or 2 lies on A, 11 on B and 50 on neither.
struct ClickCase {
    const char* name;
    MouseButton button;
    double pressX;
    double releaseX;
    bool doubleClick;
    Log expected;
};

class SceneClicks : public SceneRouting, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(SceneClicks, ClickIsALeftPressAndReleaseOnOneControlBeforeItsUp) {
    add("A", ControlKind::Image, {0, 0, 10, 10});
    add("B", ControlKind::Image, {10, 0, 10, 10});
    const ClickCase& c = GetParam();
    scene.mouseMove(c.pressX, 1);
    // Drops the enter and move of the approach, so the expected logs begin with the press.
    log.clear();
    scene.mouseDown(c.button, c.pressX, 1, c.doubleClick);
    scene.mouseUp(c.button, c.releaseX, 1);
    EXPECT_EQ(log, c.expected);
}

// The second press of a double click is flagged and arms no click, so a double click yields a
// single click, from its first press. The click comes before the up, and a release outside every
// control sends only the leave.
INSTANTIATE_TEST_SUITE_P(
    Rules, SceneClicks,
    ::testing::Values(
        ClickCase{
            "LeftOnSameControl", MouseButton::Left, 1, 2, false, {"A.down", "A.click", "A.up"}},
        ClickCase{"RightIsNoClick", MouseButton::Right, 1, 2, false, {"A.down(R)", "A.up(R)"}},
        ClickCase{"MiddleIsNoClick", MouseButton::Middle, 1, 2, false, {"A.down(M)", "A.up(M)"}},
        ClickCase{"ReleasedOverAnother",
                  MouseButton::Left,
                  1,
                  11,
                  false,
                  {"A.down", "A.leave", "B.enter", "B.up"}},
        ClickCase{"ReleasedOutside", MouseButton::Left, 1, 50, false, {"A.down", "A.leave"}},
        ClickCase{"SecondPressOfDoubleClick", MouseButton::Left, 1, 2, true, {"A.down", "A.up"}}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return info.param.name; });

TEST_F(SceneRouting, ClickIsArmedOnlyByTheLastLeftPress) {
    add("A", ControlKind::Image, {0, 0, 10, 10});
    scene.mouseDown(MouseButton::Left, 1, 1);
    // Released outside A: no click, and the press is used up. That is why the next release on A
    // logs only an enter and an up.
    scene.mouseUp(MouseButton::Left, 50, 1);
    scene.mouseUp(MouseButton::Left, 1, 1);  // a stray release: the earlier press is spent
    scene.mouseDown(MouseButton::Left, 1, 1);
    scene.mouseDown(MouseButton::Right, 1, 1);
    scene.mouseUp(MouseButton::Right, 1, 1);
    scene.mouseUp(MouseButton::Left, 1, 1);  // other buttons between do not disarm it
    EXPECT_EQ(log, (Log{"A.enter", "A.down", "A.leave", "A.enter", "A.up", "A.down", "A.down(R)",
                        "A.up(R)", "A.click", "A.up"}));
}

TEST_F(SceneRouting, HiddenHoveredControlGetsNoMoreEvents) {
    add("BELOW", ControlKind::Image, {0, 0, 10, 10});
    Control& top = add("TOP", ControlKind::Image, {0, 0, 10, 10});
    scene.mouseMove(1, 1);
    scene.mouseDown(MouseButton::Left, 1, 1);
    // TOP gets no leave, because hidden controls receive nothing. The next move enters BELOW as if
    // nothing had been hovered, and the release there is no click, since the press went to TOP.
    top.visible = false;
    scene.mouseMove(2, 2);
    scene.mouseUp(MouseButton::Left, 2, 2);
    scene.mouseLeftWindow();
    EXPECT_EQ(log, (Log{"TOP.enter", "TOP.move", "TOP.down", "BELOW.enter", "BELOW.move",
                        "BELOW.up", "BELOW.leave"}));
}

TEST_F(SceneRouting, HiddenHoveredControlGetsNoLeaveWhenThePointerLeaves) {
    Control& only = add("ONLY", ControlKind::Image, {0, 0, 10, 10});
    scene.mouseMove(1, 1);
    only.visible = false;
    scene.mouseLeftWindow();
    only.visible = true;
    // The second enter shows that leaving the window cleared the hovered control even though no
    // leave could be sent.
    scene.mouseMove(1, 1);
    EXPECT_EQ(log, (Log{"ONLY.enter", "ONLY.move", "ONLY.enter", "ONLY.move"}));
}

TEST_F(SceneRouting, RoutingReportsAChange) {
    add("A", ControlKind::Image, {0, 0, 10, 10});
    int changes = 0;
    scene.onChanged = [&] { ++changes; };
    scene.mouseMove(1, 1);
    scene.mouseDown(MouseButton::Left, 1, 1);
    scene.mouseUp(MouseButton::Left, 1, 1);
    scene.mouseLeftWindow();
    // One report for each routing call, not for each event: the first move alone sends both enter
    // and move.
    EXPECT_EQ(changes, 4);
}

class SceneFades : public ::testing::Test {
  protected:
    testkit::ManualClock clock;
    Scene scene{clock};
    Control& image = scene.add("IMG", ControlKind::Image, {0, 0, 10, 10});
};

// From 0.3 to 0.7 in 0.2 s: after 0.05 s a quarter of the way is done, 0.3 + 0.4 * 0.25 = 0.4, and
// after 0.1 s half of it, 0.5. The last step runs well past the end.
TEST_F(SceneFades, LinearInTimeAndExactAtTheEnd) {
    image.opacity = 0.3;
    scene.fadeOpacity(image, 0.7, 0.2, FadeRestart::FromRunningTarget);
    scene.tick();
    EXPECT_DOUBLE_EQ(image.opacity, 0.3);
    clock.advance(0.05);
    scene.tick();
    EXPECT_NEAR(image.opacity, 0.4, 1e-9);
    clock.advance(0.05);
    scene.tick();
    EXPECT_NEAR(image.opacity, 0.5, 1e-9);
    EXPECT_TRUE(scene.fading(image));
    clock.advance(0.3);
    scene.tick();
    EXPECT_EQ(image.opacity, 0.7) << "a finished fade sets its exact target, no overshoot";
    EXPECT_FALSE(scene.fading());
}

TEST_F(SceneFades, NonPositiveDurationSetsTheTargetAtOnce) {
    for (double seconds : {0.0, -1.0}) {
        image.opacity = 1;
        scene.fadeOpacity(image, 0, seconds, FadeRestart::FromCurrent);
        // No tick comes before this check; the call itself sets the value.
        EXPECT_EQ(image.opacity, 0);
        EXPECT_FALSE(scene.fading(image));
    }
}

TEST_F(SceneFades, RestartFromCurrentStartsAtTheOpacityReachedSoFar) {
    image.opacity = 1;
    scene.fadeOpacity(image, 0, 0.2, FadeRestart::FromCurrent);
    clock.advance(0.05);  // no tick in between: the value reached is computed from the clock
    // A quarter of the first fade has passed, so it stands at 0.75. The new one covers the
    // remaining 0.25 in its full 0.2 s, which gives 0.875 at half time.
    scene.fadeOpacity(image, 1, 0.2, FadeRestart::FromCurrent);
    EXPECT_NEAR(image.opacity, 0.75, 1e-9);
    clock.advance(0.1);
    scene.tick();
    EXPECT_NEAR(image.opacity, 0.875, 1e-9);
    clock.advance(0.1);
    scene.tick();
    EXPECT_EQ(image.opacity, 1);
}

TEST_F(SceneFades, RestartFromRunningTargetJumpsToThatTargetFirst) {
    image.opacity = 0;
    scene.fadeOpacity(image, 1, 0.3, FadeRestart::FromRunningTarget);
    clock.advance(0.1);
    scene.tick();
    scene.fadeOpacity(image, 0, 0.3, FadeRestart::FromRunningTarget);
    // The first fade was only a third done, but its target 1 is applied before the new fade
    // starts. From there, half of 0.3 s leads to 0.5.
    EXPECT_EQ(image.opacity, 1);
    clock.advance(0.15);
    scene.tick();
    EXPECT_NEAR(image.opacity, 0.5, 1e-9);
}

TEST_F(SceneFades, ANewFadeReplacesTheRunningOne) {
    Control& other = scene.add("OTHER", ControlKind::Image, {0, 0, 10, 10});
    image.opacity = 0;
    other.opacity = 0;
    scene.fadeOpacity(image, 1, 0.1, FadeRestart::FromCurrent);
    scene.fadeOpacity(other, 1, 1.0, FadeRestart::FromCurrent);
    // No time has passed since the first fade began, so this one starts at 0 and reaches 0.25
    // after half of its second.
    scene.fadeOpacity(image, 0.5, 1.0, FadeRestart::FromCurrent);
    clock.advance(0.5);  // past the first fade's end: its target 1 must never show
    scene.tick();
    EXPECT_NEAR(image.opacity, 0.25, 1e-9);
    EXPECT_NEAR(other.opacity, 0.5, 1e-9) << "fades of other controls run on";
    clock.advance(0.5);
    scene.tick();
    EXPECT_EQ(image.opacity, 0.5);
    EXPECT_EQ(other.opacity, 1);
    EXPECT_FALSE(scene.fading());
}

TEST_F(SceneFades, TicksReportAChangeOnlyWhileFading) {
    int changes = 0;
    scene.onChanged = [&] { ++changes; };
    scene.tick();
    EXPECT_EQ(changes, 0);
    scene.fadeOpacity(image, 0, 0.1, FadeRestart::FromCurrent);
    // Discards whatever starting the fade reported, so only the ticks count. The first tick ends
    // the fade and reports it; the second finds nothing to do.
    changes = 0;
    clock.advance(0.2);
    scene.tick();
    scene.tick();
    EXPECT_EQ(changes, 1);
}

TEST(SceneControls, NamesAreUniqueAndLookedUp) {
    testkit::ManualClock clock;
    Scene scene{clock};
    Control& start = scene.add("START_GAME", ControlKind::Image, {547, 390, 135, 49});
    EXPECT_EQ(&scene["START_GAME"], &start);
    // The beginning of an existing name is no match, and a failed lookup throws instead of adding
    // a control.
    EXPECT_THROW(scene["START"], std::out_of_range);
    EXPECT_THROW(scene.add("START_GAME", ControlKind::Image, {}), std::invalid_argument);
}

}  // namespace
}  // namespace corvane
