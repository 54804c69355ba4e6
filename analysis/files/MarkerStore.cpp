/*
 * Turns lab-book lines into markers, one per accepted line, and keeps them in reading order.
 * Relative times are extended by a running day count.
 */
#include "analysis/files/MarkerStore.h"

#include "analysis/files/Marker.h"
#include "analysis/files/Parser.h"

#include <iterator>

MarkerStore::~MarkerStore()
{
    qDeleteAll(markers);
}

void MarkerStore::ParseMark(QString line)
{
    using ParseKind = Marker *(*)(QString);
    // Indexed by MarkerType value, so this order must match the enumeration from 0 to 8.
    static const ParseKind parsers[] = {
        Parser::ParseWrittenNoteWithValues, Parser::ParseWrittenNote,     Parser::ParseIVGraph,
        Parser::ParseRCEstimation,          Parser::ParseEventDetection,  Parser::ParseDisplayFilter,
        Parser::ParseMembraneMonitor,       Parser::ParseNoiseReport,     Parser::ParseHistogram,
    };
    const MarkerType type = Parser::GetMarkerType(line);
    // Negative values, MARKER_NONE and MARKER_ALL have no parser and drop the line.
    if (type < 0 || type >= int(std::size(parsers)))
        return;
    // Read before the line is moved into the parser.
    const bool gapEntry = LabBookFormat::isGapEntry(line);
    Marker *marker = parsers[type](std::move(line));
    if (!marker)
        return;
    const QTime relative = marker->GetRelativeTime();
    // relativeDays keeps state between calls, so lines must arrive in file order.
    if (relative.isValid())
        marker->relativeDays = relativeDays.next(marker->GetAbsoluteTime(), relative, gapEntry);
    markers.append(marker);
}
