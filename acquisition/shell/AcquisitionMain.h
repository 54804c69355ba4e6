#pragma once

#include <functional>

class MainWindow;

// The acquisition program from start to end (what main runs): prepares the
// settings, crash copy and run log, creates the application, installs the
// message handler, builds and shows the main window and the console, runs the
// event loop and ends. `started` (for tests) runs just before the event loop.
// Returns 1 when the event loop returned non-zero, else 0.
int runAcquisition(int &argc, char **argv, const std::function<void(MainWindow &)> &started = {});
