#pragma once

namespace corvane {

// Call before the application object exists. Chromium refuses to run sandboxed as root, so
// only then the sandbox is switched off; it also shares GL contexts as the web view requires.
void prepareWebEngineEnvironment();

}  // namespace corvane
