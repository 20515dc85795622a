#pragma once
#include "engine/engine_api.h"

namespace kestrin {

// Builds the main window, shows it and runs the event loop until the window quits.
// A QApplication must exist. Returns the loop's exit code.
int runMainWindow(EngineApi* engine);

}  // namespace kestrin
