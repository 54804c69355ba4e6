#pragma once

#include <QMap>
#include <QStringList>
#include <cstdint>

// Kinds of lab-book marker. 9 is a line that gives none, 10 every kind (a filter value).
enum MarkerType : std::int32_t {
    MARKER_WRITTEN_NOTE_WITH_VALUES = 0,
    MARKER_WRITTEN_NOTE = 1,
    MARKER_IV_GRAPH = 2,
    MARKER_RC_ESTIMATION = 3,
    MARKER_EVENTS_DETECTION = 4,
    MARKER_DISPLAY_FILTER = 5,
    MARKER_MEMBRANE_MONITOR = 6,
    MARKER_NOISE_REPORT = 7,
    MARKER_HISTOGRAM = 8,
    MARKER_NONE = 9,
    MARKER_ALL = 10,
};
using Marker_t = MarkerType;

// Per kind: item 0 the lab-book word (empty for histograms and none), item 1,
// where present, the name the panes show.
extern const QMap<int, QStringList> MARKER_TYPE_NAMES;
