#pragma once

#include <QStringList>

// Three lab-book entries: a plain note at 2 s, an events detection at 5 s on
// channel 2, a note with values at 8 s on channel 3.
inline const QStringList ThreeMarkerLines = {
    "10:00:02.000, 00:00:02.000, Written Note, 'start'",
    "10:00:05.000, 00:00:05.000, Events Detection, Channel: 2, Average Dwell Time: 1.5 [ms], "
    "Average Inter Event Time: 20 [ms], Events Rate: 4.2 [Hz]",
    "10:00:08.000, 00:00:08.000, Written Note, 'late', Channel: 3, Mean Current: 12.5 [pA], Mean Voltage: 100 [mV]",
};
