#pragma once

#include <functional>

// How a thread that must not block for long (the GUI thread) waits for the
// end of a recording: a function called again and again while the wait
// lasts, each call returning after a short while, in which the thread does
// its own work. Empty: the wait blocks in one.
using StopWait = std::function<void()>;
