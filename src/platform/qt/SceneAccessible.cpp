/*
 * Presents a scene window and its controls to Qt's accessibility layer. Once the factory is
 * installed, Qt calls it for an object and gets a SceneWindowAccessible for a SceneWindow. That
 * interface builds its child list from the scene at each query and makes a ControlAccessible the
 * first time a control is asked for, keeping its id in ids_. Child counts and indices come from
 * sceneAccessibleControls(), so they agree with each other and with sceneAccessibleIndex().
 */
#include "platform/qt/SceneAccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWindow>
#include <algorithm>
#include <map>

#include "platform/qt/SceneWindow.h"

namespace corvane {

namespace {

QAccessible::Role roleOf(const Control& control) {
    switch (control.kind) {
        case ControlKind::Image:
            return QAccessible::Button;
        case ControlKind::Label:
            return QAccessible::StaticText;
        case ControlKind::Bar:
            return QAccessible::ProgressBar;
        case ControlKind::Browser:
            return QAccessible::WebDocument;
    }
    return QAccessible::NoRole;
}

// One control of a scene window; it has no object of its own, so Qt keeps it by id.
class ControlAccessible : public QAccessibleInterface {
  public:
    ControlAccessible(SceneWindow& window, Control& control) : window_(window), control_(control) {}

    bool isValid() const override { return true; }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return window_.windowHandle(); }
    QAccessibleInterface* parent() const override {
        // Goes through Qt, which returns the interface it keeps for the window instead of a second
        // one.
        return QAccessible::queryAccessibleInterface(&window_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* focusChild() const override { return nullptr; }

    QString text(QAccessible::Text kind) const override {
        // The name is a callback, asked anew at each query; it has to be tested first because a
        // control may have none.
        if (kind == QAccessible::Name && control_.accessibleName) {
            return QString::fromStdString(control_.accessibleName());
        }
        return QString();
    }
    void setText(QAccessible::Text, const QString&) override {}

    // Control places are relative to the window, while Qt wants screen coordinates. With the
    // window at (600, 300), a control at (20.7, 30) sized 100 by 40 is reported at (620, 330) with
    // the same size.
    QRect rect() const override {
        const Rect& r = control_.rect;
        const QPoint topLeft =
            window_.mapToGlobal(QPoint(static_cast<int>(r.x), static_cast<int>(r.y)));
        return QRect(topLeft, QSize(static_cast<int>(r.w), static_cast<int>(r.h)));
    }
    QAccessible::Role role() const override { return roleOf(control_); }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !control_.visible;
        // A hidden control can still be in the child list, so visibility is reported as a state.
        // Only controls in the scene's focus order count as focusable.
        const std::vector<Control*>& order = window_.scene().focusOrder();
        state.focusable = std::find(order.begin(), order.end(), &control_) != order.end();
        state.focused = window_.scene().focused() == &control_;
        return state;
    }

  private:
    SceneWindow& window_;
    Control& control_;
};

class SceneWindowAccessible : public QAccessibleWidget {
  public:
    explicit SceneWindowAccessible(SceneWindow& window)
        : QAccessibleWidget(&window, QAccessible::Window), sceneWindow_(window) {}
    // Registered interfaces belong to Qt and refer to this window and its controls, so they are
    // removed here; otherwise they would stay registered after the window is gone.
    ~SceneWindowAccessible() override {
        for (const auto& [control, id] : ids_) {
            QAccessible::deleteAccessibleInterface(id);
        }
    }

    int childCount() const override {
        return static_cast<int>(sceneAccessibleControls(sceneWindow_.scene()).size());
    }
    QAccessibleInterface* child(int index) const override {
        const std::vector<Control*> controls = sceneAccessibleControls(sceneWindow_.scene());
        if (index < 0 || index >= static_cast<int>(controls.size())) {
            return nullptr;
        }
        return interfaceOf(*controls[index]);
    }
    // Searches only controls that already have an interface, as a caller can hold no other child
    // of this window. The index is still looked up in the current list, so it follows changes in
    // the scene.
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [control, id] : ids_) {
            if (QAccessible::accessibleInterface(id) == child) {
                return sceneAccessibleIndex(sceneWindow_.scene(), control);
            }
        }
        return -1;
    }
    QAccessibleInterface* focusChild() const override {
        Control* focused = sceneWindow_.scene().focused();
        return focused != nullptr && focused->accessibleName ? interfaceOf(*focused) : nullptr;
    }
    // Takes screen coordinates, unlike Scene::controlAt(). A control without an accessible name
    // gives nullptr, since it is no child of the window.
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = sceneWindow_.mapFromGlobal(QPoint(x, y));
        Control* control = sceneWindow_.scene().controlAt(local.x(), local.y());
        return control != nullptr && control->accessibleName ? interfaceOf(*control) : nullptr;
    }

  private:
    // Returns the same interface for a control each time, which indexOfChild() relies on when it
    // compares pointers.
    QAccessibleInterface* interfaceOf(Control& control) const {
        auto found = ids_.find(&control);
        if (found == ids_.end()) {
            const QAccessible::Id id = QAccessible::registerAccessibleInterface(
                new ControlAccessible(sceneWindow_, control));
            found = ids_.emplace(&control, id).first;
        }
        return QAccessible::accessibleInterface(found->second);
    }

    SceneWindow& sceneWindow_;
    // Mutable because Qt's const queries fill it on demand.
    mutable std::map<const Control*, QAccessible::Id> ids_;
};

QAccessibleInterface* sceneWindowFactory(const QString&, QObject* object) {
    if (auto* window = qobject_cast<SceneWindow*>(object)) {
        return new SceneWindowAccessible(*window);
    }
    return nullptr;
}

}  // namespace

// Qt adds a factory once and drops them all when its application ends; installing again for
// a later application is therefore needed, and harmless otherwise.
void installSceneAccessibility() {
    QAccessible::installFactory(sceneWindowFactory);
}

// Takes the named controls of the focus order first, then the remaining named ones in scene order
// without repeating any. With controls A, B, C and focus order C, A, all named, the result is C,
// A, B, and sceneAccessibleIndex() gives 2 for B.
std::vector<Control*> sceneAccessibleControls(const Scene& scene) {
    std::vector<Control*> controls;
    for (Control* control : scene.focusOrder()) {
        if (control->accessibleName) {
            controls.push_back(control);
        }
    }
    for (const auto& control : scene.controls()) {
        if (control->accessibleName &&
            std::find(controls.begin(), controls.end(), control.get()) == controls.end()) {
            controls.push_back(control.get());
        }
    }
    return controls;
}

int sceneAccessibleIndex(const Scene& scene, const Control* control) {
    const std::vector<Control*> controls = sceneAccessibleControls(scene);
    const auto found = std::find(controls.begin(), controls.end(), control);
    return found == controls.end() ? -1 : static_cast<int>(found - controls.begin());
}

}  // namespace corvane
