#pragma once

#include "acquisition/device/StreamGapLog.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <vector>

// What one recording's files lack, and where. Its gaps come from the
// device's gap log (the amplifier's buffer, the link, the packet ring) as the
// recording runs; those in the middle of its files become entries (gaps less
// than a second of samples apart make one, at the last of them: everything
// it counts is missing before that point). At the stop the figure adds what
// the files lack at their end, by the packets not written and by the
// amplifier's clock. GUI thread.
class RecordingLoss
{
public:
    struct Entry {
        // The files' sample before which the instants are missing (counted
        // from the first sample of the files).
        quint64 sample = 0;
        quint64 instants = 0;
        bool exact = true;
        // Bits of StreamGapLog::Gap::Source.
        quint8 sources = 0;
        // Missing before it since the start, this entry's included.
        quint64 missingSoFar = 0;
    };

    // The clock's reading of the amplifier's instant, when the device has one.
    struct ClockReading {
        bool known = false;
        double instant = 0;
    };

    // What the user is told at the stop.
    struct Figure {
        quint64 instants = 0;
        bool atLeast = false;
    };

    // A recording whose first packet has the ring number `from`; the gaps
    // logged from `cursor` on are its candidates.
    void start(quint64 from, quint64 cursor, double samplingRate, ClockReading atStart);
    bool isStarted() const { return started; }
    // Takes the gaps logged since the last call.
    void collect(const StreamGapLog &log);
    // The stop's mark: the recording holds the packets numbered below
    // from + made; what the log holds from `cursor` on came after the mark.
    void markStop(quint64 cursor, quint64 made);
    // The entries the files now hold a second of samples beyond (`written`
    // samples in the files), each once.
    QVector<Entry> settled(quint64 written);
    // At the stop, once the files are finished: the entries not yet handed
    // out that lie inside the `written` samples, and the figure.
    // `autoStopped`: it reached its set length, so what follows is none of
    // its own; `counted`: every lost instant is known by the amplifier's
    // counter.
    QVector<Entry> finish(quint64 written, bool autoStopped, ClockReading atStop, bool counted, Figure *figure);

    // "N samples (S s) are missing before this point: <why>", "At least"
    // first when not exact; the seconds to the millisecond, as the lab book's times.
    static QString entryText(const Entry &entry, double samplingRate);
    // Seconds as the figures say them: tenths, or two digits below a tenth.
    static QString secondsText(quint64 instants, double samplingRate);
    // How far the amplifier's clock and the packets may part without any loss:
    // what the device and the ring hold, and the clock's grain.
    static quint64 latencyInstants(double samplingRate);

private:
    struct Group {
        Entry entry;
        bool handedOut = false;
    };
    void add(const StreamGapLog::Gap &gap);

    bool started = false;
    bool marked = false;
    quint64 from = 0;
    quint64 cursor = 0;
    quint64 stopCursor = 0;
    quint64 made = 0;
    // Lost between the start and the stop's mark, wherever it lies.
    quint64 lost = 0;
    bool lostExact = true;
    double rate = 0;
    ClockReading startClock;
    std::vector<Group> groups;
    quint64 missing = 0;
};
