#pragma once

#include "analysis/files/MarkerType.h"
#include "analysis/files/MeasureUnits.h"

#include <QList>
#include <QString>

class IData_Current;
class IData_Voltage;
class Marker;
class Measure;

// Reads one lab-book line into its marker. Pure functions, lenient throughout:
// a line that is no entry gives no marker, a missing or unreadable field an
// empty or zero value; nothing is reported. Everything returned is newly
// allocated and owned by the caller.
namespace Parser {

// MARKER_NONE for head lines, lines of fewer than three fields and unknown type words.
MarkerType GetMarkerType(QString line);
// The number after "Channel: " (or "Channel switched off: "); 0 when none reads.
int GetChannel(QString line);
// The text between the first and the last single quote; with one quote,
// everything after it; without any, the whole line.
QString GetNote(QString line);
// Fields naming a voltage (a current), or holding the name when it is not empty.
QList<IData_Voltage *> *GetVoltages(QString line, QString name);
QList<IData_Current *> *GetCurrents(QString line, QString name);
// The first field holding the key; absent with no unit when none does.
Measure *GetMeasure(QString line, QString key, MeasureUnits unit);

// The marker of the given kind; null for a kind without one.
Marker *Parse(QString line, MarkerType type);
Marker *ParseWrittenNoteWithValues(QString line);
Marker *ParseWrittenNote(QString line);
Marker *ParseIVGraph(QString line);
Marker *ParseRCEstimation(QString line);
Marker *ParseEventDetection(QString line);
Marker *ParseDisplayFilter(QString line);
Marker *ParseMembraneMonitor(QString line);
Marker *ParseNoiseReport(QString line);
Marker *ParseHistogram(QString line);

} // namespace Parser
