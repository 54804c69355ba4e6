#pragma once

#include <functional>

namespace pnq {

constexpr const char *ApplicationName = "Corvida Data Analyzer";
constexpr const char *VersionText = "1.4.6";

class MainWindow;

// The analysis program around its event loop: metatypes, the application
// with its style and settings identity, the main window shown at normal size.
// `started` runs once the window is shown, before the loop (tests end the loop
// from there). Returns the loop's result.
int runAnalyzer(int &argc, char **argv, const std::function<void(MainWindow &)> &started = {});

} // namespace pnq
