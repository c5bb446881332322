#include <algorithm>

#include "platform/Scene.h"

namespace corvane {

namespace {

double centreX(const Control& control) {
    return control.rect.x + control.rect.w / 2;
}
double centreY(const Control& control) {
    return control.rect.y + control.rect.h / 2;
}

}  // namespace

void Scene::setFocusOrder(std::vector<Control*> order) {
    focusOrder_ = std::move(order);
    focused_ = nullptr;
    pressedByKey_ = nullptr;
}

Control* Scene::focused() const {
    return focused_ != nullptr && focused_->visible ? focused_ : nullptr;
}

void Scene::moveFocus(int step) {
    const int count = static_cast<int>(focusOrder_.size());
    if (count == 0) {
        return;
    }
    const auto at = std::find(focusOrder_.begin(), focusOrder_.end(), focused_);
    int index = at == focusOrder_.end() ? (step > 0 ? -1 : count)
                                        : static_cast<int>(at - focusOrder_.begin());
    for (int tried = 0; tried < count; ++tried) {
        index = ((index + step) % count + count) % count;
        if (focusOrder_[index]->visible) {
            focused_ = focusOrder_[index];
            pressedByKey_ = nullptr;
            changed();
            return;
        }
    }
}

void Scene::keyDown(SceneKey key) {
    switch (key) {
        case SceneKey::Next:
            moveFocus(1);
            return;
        case SceneKey::Previous:
            moveFocus(-1);
            return;
        case SceneKey::Escape:
            if (onEscape) {
                onEscape();
            }
            changed();
            return;
        case SceneKey::Activate:
            break;
    }
    Control* target = focused();
    if (target == nullptr) {
        return;
    }
    pressedByKey_ = target;
    if (target->onMouseDown) {
        target->onMouseDown(MouseButton::Left, centreX(*target), centreY(*target));
    }
    changed();
}

// The click and the release reach the control that was pressed, as long as it is still the
// focused one and shown: a press that the window hid in between (a button group change) ends
// without a click, as a mouse released elsewhere would.
void Scene::keyUp(SceneKey key) {
    if (key != SceneKey::Activate || pressedByKey_ == nullptr) {
        return;
    }
    Control* target = pressedByKey_;
    pressedByKey_ = nullptr;
    if (target != focused()) {
        return;
    }
    if (target->onClick) {
        target->onClick();
    }
    if (target->onMouseUp) {
        target->onMouseUp(MouseButton::Left, centreX(*target), centreY(*target));
    }
    changed();
}

}  // namespace corvane
