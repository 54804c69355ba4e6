#include "analysis/files/MarkerType.h"

#include "common/writers/LabBookFormat.h"

// Maps each marker kind to its lab-book word and, where one exists, the name the panes show. Both
// note kinds share one word and one name, so the word alone cannot tell them apart. MARKER_NONE
// and MARKER_ALL hold a single item, so reading item 1 needs a size check.
const QMap<int, QStringList> MARKER_TYPE_NAMES{
    {MARKER_WRITTEN_NOTE_WITH_VALUES, {LabBookFormat::WrittenNote, QStringLiteral("Note Marker")}},
    {MARKER_WRITTEN_NOTE, {LabBookFormat::WrittenNote, QStringLiteral("Note Marker")}},
    {MARKER_IV_GRAPH, {LabBookFormat::IVGraph, QStringLiteral("I/V Graph Marker")}},
    {MARKER_RC_ESTIMATION, {LabBookFormat::RCEstimation, QStringLiteral("RC Estimation Marker")}},
    {MARKER_EVENTS_DETECTION, {LabBookFormat::EventsDetection, QStringLiteral("Events Detection Marker")}},
    {MARKER_DISPLAY_FILTER, {LabBookFormat::DisplayFilter, QStringLiteral("Display Filter Marker")}},
    {MARKER_MEMBRANE_MONITOR, {LabBookFormat::MembraneMonitor, QStringLiteral("Membrane Monitor Marker")}},
    {MARKER_NOISE_REPORT, {LabBookFormat::NoiseReport, QStringLiteral("Noise Report Marker")}},
    // Histogram markers show no type row: their word stays empty here.
    {MARKER_HISTOGRAM, {QString(), QStringLiteral("Histogram Peak Marker")}},
    {MARKER_NONE, {QString()}},
    {MARKER_ALL, {QStringLiteral("All Marker")}},
};
