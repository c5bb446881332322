/*
 * Routes mouse events to the controls of a scene and runs their opacity fades. A mouse event first
 * updates the hovered control, then calls handlers and ends with changed(). fadeOpacity records a
 * fade, and tick must be called repeatedly to move it along by the clock.
 */
#include "platform/Scene.h"

#include <algorithm>
#include <stdexcept>

namespace corvane {

namespace {

// Linear in time; progress outside 0..1 (a clock read before the start, or past the end) is
// held at the nearer end.
double opacityAt(double from, double to, double start, double seconds, double now) {
    // `seconds` must be above zero, which fadeOpacity ensures. From 0 to 1 over 2 seconds, half a
    // second in gives 0.25.
    double progress = std::clamp((now - start) / seconds, 0.0, 1.0);
    return from + (to - from) * progress;
}

}  // namespace

Control& Scene::add(const std::string& name, ControlKind kind, Rect rect) {
    if (byName_.count(name) != 0) {
        throw std::invalid_argument("duplicate control name: " + name);
    }
    // Each control is allocated on its own, so the pointers and references to it hold when
    // controls_ grows.
    controls_.push_back(std::make_unique<Control>(name, kind, rect));
    Control& control = *controls_.back();
    byName_[name] = &control;
    return control;
}

Control& Scene::operator[](const std::string& name) {
    auto found = byName_.find(name);
    if (found == byName_.end()) {
        throw std::out_of_range("no control named " + name);
    }
    return *found->second;
}

Control* Scene::controlAt(double x, double y) const {
    // Goes backwards so that the control added last wins where several overlap. Labels are passed
    // over, and the pointer reaches what lies beneath them.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        Control& control = **it;
        if (control.visible && control.kind != ControlKind::Label && control.rect.contains(x, y)) {
            return &control;
        }
    }
    return nullptr;
}

// A control hidden while hovered is dropped silently: it gets no leave, since a hidden control
// receives no events at all. The control under the pointer then gets its enter as usual.
void Scene::setHovered(Control* control) {
    if (hovered_ != nullptr && !hovered_->visible) {
        hovered_ = nullptr;
    }
    if (control == hovered_) {
        return;
    }
    Control* previous = hovered_;
    // Updated before the handlers run, so one that calls back into the scene finds the new state.
    hovered_ = control;
    if (previous != nullptr && previous->onLeave) {
        previous->onLeave();
    }
    if (control != nullptr && control->onEnter) {
        control->onEnter();
    }
}

void Scene::mouseDown(MouseButton button, double x, double y, bool doubleClick) {
    setHovered(controlAt(x, y));
    Control* target = hovered_;
    if (button == MouseButton::Left) {
        // The second press of a double click is not remembered, so its release makes no further
        // click.
        pressedLeft_ = doubleClick ? nullptr : target;
    }
    if (target != nullptr && target->onMouseDown) {
        target->onMouseDown(button, x, y);
    }
    changed();
}

void Scene::mouseMove(double x, double y) {
    setHovered(controlAt(x, y));
    if (hovered_ != nullptr && hovered_->onMouseMove) {
        hovered_->onMouseMove(x, y);
    }
    changed();
}

void Scene::mouseUp(MouseButton button, double x, double y) {
    setHovered(controlAt(x, y));
    // Held in a local so that onClick and onMouseUp go to the same control even if a handler
    // changes hovered_.
    Control* target = hovered_;
    bool click = false;
    if (button == MouseButton::Left) {
        // A click needs press and release on the same control; moving away and back in between
        // does not cancel it.
        click = target != nullptr && pressedLeft_ == target;
        pressedLeft_ = nullptr;
    }
    if (click && target->onClick) {
        target->onClick();
    }
    if (target != nullptr && target->onMouseUp) {
        target->onMouseUp(button, x, y);
    }
    // Runs even when the button is released over no control.
    if (onAnyMouseUp) {
        onAnyMouseUp(button);
    }
    changed();
}

void Scene::mouseLeftWindow() {
    setHovered(nullptr);
    changed();
}

// A control has at most one fade. If one from 0 to 1 is interrupted at 0.25, FromRunningTarget
// starts the new one at 1, otherwise it starts at 0.25.
void Scene::fadeOpacity(Control& control, double target, double seconds, FadeRestart restart) {
    auto running = fades_.find(&control);
    if (running != fades_.end()) {
        if (restart == FadeRestart::FromRunningTarget) {
            control.opacity = running->second.to;
        } else {
            const Fade& fade = running->second;
            // Worked out anew because control.opacity is only as recent as the last tick.
            control.opacity = opacityAt(fade.from, fade.to, fade.start, fade.seconds, clock_.now());
        }
        fades_.erase(running);
    }
    if (seconds <= 0) {
        control.opacity = target;
    } else {
        fades_[&control] = Fade{control.opacity, target, clock_.now(), seconds};
    }
    changed();
}

void Scene::tick() {
    if (fades_.empty()) {
        return;
    }
    // One reading serves all fades, so those started together stay in step.
    double now = clock_.now();
    for (auto it = fades_.begin(); it != fades_.end();) {
        // Every control is one of ours and mutable; the map keys are const only for lookups.
        Control& control = *const_cast<Control*>(it->first);
        const Fade& fade = it->second;
        if (now - fade.start >= fade.seconds) {
            // Sets the target itself, so no rounding is left at the end.
            control.opacity = fade.to;
            it = fades_.erase(it);
        } else {
            control.opacity = opacityAt(fade.from, fade.to, fade.start, fade.seconds, now);
            ++it;
        }
    }
    changed();
}

}  // namespace corvane
