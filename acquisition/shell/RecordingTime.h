#pragma once

#include "acquisition/device/StreamGapLog.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <vector>

// The recording's time, by the amplifier's clock, and what its files lack of
// it: the one place the files, the figure and the lab book ask.
//
// The recording is what the amplifier sampled from its start (instant S, by
// the device's clock) to its stop. Ring numbers meet instants at the
// device's anchor; the gaps come from the device's gap log (the amplifier's
// buffer, the link, the packet ring). The files begin with the first packet
// sampled at or after S (the opening); those in the middle of the files
// become entries (gaps less than a second of samples apart make one, at the
// last of them: everything it counts is missing before that point). At the
// stop the figure adds what the files lack at their end, by the packets not
// written and by the amplifier's clock. GUI thread.
class RecordingTime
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

    // Where ring numbers meet instants (see Device::InstantAnchor).
    struct Anchor {
        bool known = false;
        quint64 ring = 0;
        double instant = 0;
        quint64 logEnd = 0;
    };

    // A recording whose writer receives the packets from ring number `from`
    // on; the gaps logged from `cursor` on are its candidates. With the
    // clock and the anchor, a device more than the stream's lag behind the
    // start leaves the opening to decideOpening(); else it is `from`.
    void start(quint64 from, quint64 cursor, double samplingRate, ClockReading atStart, Anchor anchor);
    void start(quint64 from, quint64 cursor, double samplingRate, ClockReading atStart);
    bool isStarted() const { return started; }
    // Where the log is to be read from for a start with this anchor.
    static quint64 startCursor(quint64 logEnd, const Anchor &anchor);
    // The files' first packet is known.
    bool isOpened() const { return opened; }
    // The ring number of the files' first packet (`from` until decided).
    quint64 opening() const { return openingRing; }
    // Decides the opening once the instants of the packets before it are
    // final (below `settledRing`), or at once when `now`. True once decided.
    bool decideOpening(quint64 settledRing, bool now);
    // Until then: how many of the first packets received are surely not the
    // recording's (sampled before its start, their instants final below
    // `settledRing`).
    quint64 surelyBefore(quint64 settledRing) const;
    // Takes the gaps logged since the last call.
    void collect(const StreamGapLog &log);
    // The stop's mark: the writer received the packets numbered below
    // from + made; what the log holds from `cursor` on came after the mark.
    void markStop(quint64 cursor, quint64 made);
    // The entries the files now hold a second of samples beyond (`written`
    // samples in the files), each once; none at or past `settledRing`, where
    // another gap may still be found.
    QVector<Entry> settled(quint64 written, quint64 settledRing = ~quint64(0));

    // Instants since the start (by the amplifier's clock) of the files'
    // sample, or of the place before it for an entry's sample.
    double sinceStart(quint64 sample) const;
    // The files' sample of the instant `instants` after the start: the
    // place of the gap it lies in, if any.
    quint64 sampleAt(double instants) const;
    // How much later than the start the files' first sample was taken, in
    // ms, when the stream lost more than its lag across the start; else 0.
    qint64 laterStartMs() const;
    // The clock's reading at the start.
    ClockReading startReading() const { return startClock; }
    double samplingRate() const { return rate; }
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
        // What was lost between the start and the files' first sample: said
        // at the files' start, counted apart.
        bool lead = false;
        // Its gaps' places and sizes, so that those inside the files keep
        // their entry when the last one lies at the files' end.
        std::vector<std::pair<quint64, StreamGapLog::Gap>> members;
    };
    static void addMember(Group *g, quint64 sample, const StreamGapLog::Gap &gap);
    // The group's gaps that lie before `written`, as one entry; false when none.
    static bool insidePart(const Group &g, quint64 written, Entry *out);
    struct Logged {
        quint64 number = 0;
        StreamGapLog::Gap gap;
    };
    void add(const StreamGapLog::Gap &gap);
    // Takes the gaps read and not yet placed, once the opening is known.
    void process();
    void process(quint64 number, const StreamGapLog::Gap &gap);
    // The instant of the packet numbered `ring`, as the anchor and the gaps
    // known so far tell it.
    double instantOfRing(quint64 ring) const;
    // The first packet sampled at or after the start, as known so far.
    quint64 firstAtStart() const;
    // Instants after the start and before the files' first sample.
    double lead() const;
    bool timed() const { return anchor.known && startClock.known; }

    bool started = false;
    bool opened = true;
    quint64 openingRing = 0;
    Anchor anchor;
    // Every gap read since the start, in the order logged.
    std::vector<Logged> logged;
    size_t processed = 0;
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
};
