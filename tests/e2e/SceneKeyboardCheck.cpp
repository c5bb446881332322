// A scene window's keys and its accessible tree, on Qt's offscreen platform: no display needed.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <string>
#include <vector>

#include "platform/qt/SceneWindow.h"
#include "testkit/ManualClock.h"

namespace corvane {
namespace {

class SceneKeyboardCheck : public ::testing::Test {
  protected:
    SceneKeyboardCheck() {
        Control& ok = scene.add("OK", ControlKind::Image, Rect{10, 10, 40, 20});
        Control& hidden = scene.add("HIDDEN", ControlKind::Image, Rect{60, 10, 40, 20});
        Control& status = scene.add("STATUS", ControlKind::Label, Rect{10, 40, 200, 20});
        // Has no accessible name, which keeps it out of the accessible tree: four controls are
        // added, but the window reports three children.
        scene.add("BACKGROUND", ControlKind::Image, Rect{0, 0, 700, 450});
        ok.accessibleName = [] { return std::string("OK"); };
        hidden.accessibleName = [] { return std::string("Hidden"); };
        hidden.visible = false;
        status.text = "Ready";
        // The name is read from the control at each call, so it follows later changes of the text.
        status.accessibleName = [&status] { return status.text; };
        ok.onClick = [this] { log.push_back("click"); };
        scene.onEscape = [this] { log.push_back("escape"); };
        // The hidden control is put first on purpose, so that Tab has something to skip.
        scene.setFocusOrder({&hidden, &ok});
    }

    // sendEvent delivers at once, without the event queue, so the effects of press and release are
    // in place when this returns.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(&window, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(&window, &release);
    }

    int argc = 1;
    char name[16] = "scene_keyboard";
    char* argv[1] = {name};
    // Qt needs the application object before a window is made, and the window needs its scene, so
    // the order of these members matters.
    QApplication app{argc, argv};
    testkit::ManualClock clock;
    Scene scene{clock};
    SceneWindow window{scene, "Keys", false};
    std::vector<std::string> log;
};

TEST_F(SceneKeyboardCheck, KeysReachTheScene) {
    key(Qt::Key_Tab);
    ASSERT_NE(scene.focused(), nullptr);
    EXPECT_EQ(scene.focused()->name, "OK");
    // Return and Space each click the focused control; Escape goes to the scene's own handler
    // whatever has the focus.
    key(Qt::Key_Return);
    key(Qt::Key_Space);
    key(Qt::Key_Escape);
    EXPECT_EQ(log, (std::vector<std::string>{"click", "click", "escape"}));
    // Going back from OK meets only the hidden control, so the focus wraps around to OK.
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(scene.focused()->name, "OK") << "the hidden control is skipped";
}

TEST_F(SceneKeyboardCheck, ControlsAreNamedChildrenWithRoles) {
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(&window);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 3);
    struct Expected {
        const char* name;
        QAccessible::Role role;
        bool invisible;
    };
    // The children follow the focus order, Hidden before OK, although OK was added first; the
    // label comes after them. A hidden control stays in the tree and is marked invisible, so
    // indices do not shift when visibility changes.
    const Expected expected[] = {{"Hidden", QAccessible::Button, true},
                                 {"OK", QAccessible::Button, false},
                                 {"Ready", QAccessible::StaticText, false}};
    for (int i = 0; i < 3; ++i) {
        QAccessibleInterface* child = root->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->text(QAccessible::Name).toStdString(), expected[i].name);
        EXPECT_EQ(child->role(), expected[i].role);
        EXPECT_EQ(child->state().invisible, expected[i].invisible);
        // Index and parent must lead back to the same objects, since assistive tools walk the tree
        // both ways.
        EXPECT_EQ(root->indexOfChild(child), i);
        EXPECT_EQ(child->parent(), root);
    }
    // Tab passes over the hidden child 0 and lands on OK, child 1.
    key(Qt::Key_Tab);
    EXPECT_EQ(root->focusChild(), root->child(1));
    EXPECT_TRUE(root->child(1)->state().focused);
}

}  // namespace
}  // namespace corvane
