#pragma once

#include "common/writers/LabBookFormat.h"

#include <QList>
#include <QString>

class Marker;

// The markers of one recording's lab book, in the order their lines were
// read. Owns every marker; deleting the store deletes them all.
class MarkerStore
{
public:
    MarkerStore() = default;
    ~MarkerStore();
    MarkerStore(const MarkerStore &) = delete;
    MarkerStore &operator=(const MarkerStore &) = delete;

    // One line of the file, in file order; lines that are no entry are skipped.
    void ParseMark(QString line);
    // The markers in reading order; they stay owned by the store.
    QList<Marker *> GetAllMarker() const { return markers; }

private:
    QList<Marker *> markers;
    // The lab book writes relative times modulo a day.
    LabBookFormat::RelativeDays relativeDays;
};
