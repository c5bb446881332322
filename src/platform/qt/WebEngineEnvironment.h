#pragma once

namespace corvane {

// Call before the application object exists. Chromium refuses to run sandboxed as root, so
// only then the sandbox is switched off; without a GPU the GPU path is switched off too; the
// web view is drawn by Qt Quick's software renderer; and GL contexts are shared as the web view
// requires.
void prepareWebEngineEnvironment();

}  // namespace corvane
