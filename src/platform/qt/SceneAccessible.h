#pragma once

#include <vector>

#include "platform/Scene.h"

namespace corvane {

// Screen readers see a scene window's controls through Qt's accessibility interface: each
// control with an accessible name is a child of the window, in the scene's focus order and
// then in drawing order, with its name, its role (an image is a button, a label static text, a
// bar a progress bar), its place and whether it is shown and focused.

// Makes Qt ask us about SceneWindows. Idempotent.
void installSceneAccessibility();

// The controls the window exposes, in the order described above.
std::vector<Control*> sceneAccessibleControls(const Scene& scene);
// The child index of the control, or -1 when it is not exposed.
int sceneAccessibleIndex(const Scene& scene, const Control* control);

}  // namespace corvane
