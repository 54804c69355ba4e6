#pragma once

#include "analysis/shell/AnalyzerIdentity.h"

#include <functional>

namespace pnq {

class MainWindow;

// The analysis program around its event loop: the settings file checked and
// the plot preferences read, metatypes, the application with its style and
// settings identity, the main window shown at normal size.
// Ctrl+C and SIGTERM end it as closing the window does; a closed output never does.
// `started` runs once the window is shown, before the loop (tests end the loop
// from there). Returns the loop's result.
int runAnalyzer(int &argc, char **argv, const std::function<void(MainWindow &)> &started = {});

} // namespace pnq
