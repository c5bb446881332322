/*
 * Drives a Scene by keyboard alone and reads the effect from the focused control and from a shared
 * log of mouse events. Next and Previous move the focus along the order given to setFocusOrder,
 * and Activate sends the focused control the events of a left click. Press and release are
 * separate calls, so a test can change the focus between them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Scene.h"
#include "testkit/ManualClock.h"

namespace corvane {
namespace {

using Log = std::vector<std::string>;

// Three buttons in reading order c, a, b (not their drawing order), each logging its events.
class SceneKeyboard : public ::testing::Test {
  protected:
    SceneKeyboard() {
        for (const char* name : {"a", "b", "c"}) {
            Control& control = scene.add(name, ControlKind::Image, Rect{0, 0, 10, 10});
            control.onMouseDown = [this, name](MouseButton, double, double) {
                log.push_back(std::string(name) + ".down");
            };
            control.onClick = [this, name] { log.push_back(std::string(name) + ".click"); };
            control.onMouseUp = [this, name](MouseButton, double, double) {
                log.push_back(std::string(name) + ".up");
            };
        }
        // Differs from the order of adding, so a walk that followed the latter would fail.
        scene.setFocusOrder({&scene["c"], &scene["a"], &scene["b"]});
    }

    std::string focusedName() const {
        return scene.focused() != nullptr ? scene.focused()->name : "none";
    }
    // Records the focus after each press, not the one before the first.
    std::vector<std::string> walk(SceneKey key, int presses) {
        std::vector<std::string> seen;
        for (int i = 0; i < presses; ++i) {
            scene.keyDown(key);
            seen.push_back(focusedName());
        }
        return seen;
    }
    void press() {
        scene.keyDown(SceneKey::Activate);
        scene.keyUp(SceneKey::Activate);
    }

    testkit::ManualClock clock;
    Scene scene{clock};
    Log log;
};

TEST_F(SceneKeyboard, TabWalksTheReadingOrderSkippingHiddenControlsAndWraps) {
    EXPECT_EQ(focusedName(), "none");
    scene["a"].visible = false;
    // With a hidden the order is c, b: the third press wraps to c, and Previous from c wraps back
    // to b.
    EXPECT_EQ(walk(SceneKey::Next, 3), (Log{"c", "b", "c"}));
    EXPECT_EQ(walk(SceneKey::Previous, 2), (Log{"b", "c"}));
    scene["a"].visible = true;
    EXPECT_EQ(walk(SceneKey::Next, 1), (Log{"a"}));
    // A focused control that is hidden shows no focus and takes no key, until it is shown again.
    scene["a"].visible = false;
    EXPECT_EQ(focusedName(), "none");
    press();
    EXPECT_TRUE(log.empty());
}

TEST_F(SceneKeyboard, ShiftTabFromNothingStartsAtTheEnd) {
    EXPECT_EQ(walk(SceneKey::Previous, 2), (Log{"b", "a"}));
}

TEST_F(SceneKeyboard, ActivationIsTheMouseClicksSequenceSplitOverTheKey) {
    press();
    EXPECT_TRUE(log.empty()) << "nothing is focused before the first Tab";

    scene.keyDown(SceneKey::Next);
    scene.keyDown(SceneKey::Activate);
    EXPECT_EQ(log, (Log{"c.down"}));
    scene.keyUp(SceneKey::Activate);
    EXPECT_EQ(log, (Log{"c.down", "c.click", "c.up"}));
}

TEST_F(SceneKeyboard, FocusMovedWhileTheKeyIsDownEndsWithoutAClick) {
    scene.keyDown(SceneKey::Next);
    scene.keyDown(SceneKey::Activate);
    scene.keyDown(SceneKey::Next);
    // The focus is now on a. The release gives c neither click nor up, and a, which was never
    // pressed, gets nothing either.
    scene.keyUp(SceneKey::Activate);
    EXPECT_EQ(log, (Log{"c.down"}));
}

TEST_F(SceneKeyboard, EscapeCallsTheWindowsHandler) {
    int escapes = 0;
    // No handler is set yet, so this press must pass without effect.
    scene.keyDown(SceneKey::Escape);
    scene.onEscape = [&] { ++escapes; };
    scene.keyDown(SceneKey::Escape);
    EXPECT_EQ(escapes, 1);
}

}  // namespace
}  // namespace corvane
