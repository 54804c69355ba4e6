#pragma once

#include "analysis/files/MfrHeader.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <vector>

// How recordings made side by side become one: each is cut at its start so
// that the first cursors the user placed in their views fall on the same
// merged sample, and the merged recording ends with the shortest cut one.
// Entries are the current-only recordings in list order, then the reference
// (currents and voltage); a merged packet holds their currents in that order.
namespace merge {

struct Entry
{
    QString acquisitionTime; // "dd/MM/yyyy hh:mm:ss.zzz" as the header holds it
    double firstCursorS = 0;
    long long samples = 0;
};

struct Plan
{
    std::vector<long long> offsets; // first sample taken of each entry
    long long length = 0;           // 0 or less: the recordings do not overlap
    int latest = 0;                 // the latest-starting entry, whose header text is taken
};

// Why a recording cannot be merged with the reference; empty when it can.
QString mismatch(const MfrHeader_t &reference, const MfrHeader_t &other);

// The reference is the last entry; rateHz is its sampling rate. The first
// entry's clock time is read from its header; the others start where their
// cursor says relative to it. A date that does not read counts as the latest
// date read, and no entry starts after the latest, so no offset is negative.
Plan plan(const QVector<Entry> &entries, double rateHz);

// The latest recording's header text made into the merged one's, a version
// 2.0 text (a version 1.0 one is converted first, as its copies are), its
// lines taken as the reader takes them: the model line says Merge, the
// channel count (added when there is none) and the active channel list,
// last, name every merged current; every other line stays as it is.
QString headerText(const QString &source, int currentChannels);

// The writer's channel list: packet value k is recorded as channel k.
QVector<int> channels(int currentChannels);

// One merged recording's lab book, in the order of the plan's entries.
struct LabBook
{
    QString name;             // the recording, as its head lines name it
    QStringList lines;        // as read; empty when it has none
    QVector<int> channels;    // its recorded device channels, from 0
    int firstMergedChannel = 0; // the merged position of its first one
};

// The merged recording's lab book: each recording's head lines after one
// that names it, then the entries of all, in merged time order, each at its
// time in the merged recording (less its recording's offset) and on its
// merged channel (a channel it did not record becomes none). An entry
// outside the merged time is kept as a head line, no marker. Empty when no
// recording has a lab book.
QString labBook(const QVector<LabBook> &books, const Plan &plan, double rateHz);

} // namespace merge
