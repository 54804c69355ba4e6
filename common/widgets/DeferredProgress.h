#pragma once

#include <QProgressBar>

// A progress value shown at the window's next paint rather than at once. A
// bar repaints itself (and the window flushes) on every visible step, and a
// quick load reports its hundred steps in a burst: painted one by one they
// hold the window right when the loaded view is to be drawn.
inline void setProgressDeferred(QProgressBar *bar, int value)
{
    const bool updates = bar->updatesEnabled();
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(updates); // schedules the one paint the steps need
}
