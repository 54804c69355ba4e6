#pragma once

#include "acquisition/device/StreamGapLog.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <vector>

// The recording's time, by the amplifier's clock, and what its files lack
// of it: the one place the files, the figure and the lab book ask.
//
// The recording is what the amplifier sampled between the user's two acts:
// the instants S (the start) and T (the stop), each read once, by the
// device's clock, at the act. Ring numbers meet instants at the device's
// anchor and through its gap log (the amplifier's buffer, the link, the
// packet ring); one walk over the gaps (instantOfRing) tells every packet's
// instant. The files hold the packets sampled in [S, T): from the first
// sampled at or after S (the opening) up to the first sampled at or after T
// (the end), each decided once the device has settled the instants up to
// it. Gaps inside the files become entries (gaps less than a second of
// samples apart one, at the last of them: everything it counts is missing
// before that point); what was lost between S and the files' first sample
// (the lead) is said at their start, and what the program never had between
// their last sample and T (the tail: the link was down, or the program so
// far behind that the device no longer moved) at their end. The figure is
// (T - S) less what the files hold. An act read on a clock that knows it
// only so well (across an outage) counts from where it surely lies: its
// figure says "at least".
//
// A device that cannot tell the amplifier's instants leaves an untimed
// recording: the packets put between the two acts, instants counted from the
// writer's first packet, places by the computer's clock. GUI thread.
class RecordingTime
{
public:
    struct Entry {
        // The files' sample before which the instants are missing (counted
        // from the first sample of the files).
        quint64 sample = 0;
        quint64 instants = 0;
        bool exact = true;
        // Bits of StreamGapLog::Gap::Source, Unwritten and Unread.
        quint8 sources = 0;
    };
    // Packets the writer received but could not write (a write error).
    static constexpr int Unwritten = 6;
    // A tail the program never read although the link was up.
    static constexpr int Unread = 7;
    // A lead the program let go of: it came to the start so late that it
    // no longer held what was sampled since.
    static constexpr int Late = 5;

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

    // A recording begins: the gaps logged from `logCursor` on are its
    // candidates, and its writer's first packet is numbered `lowestFrom` or
    // later. `timed`: the device tells the amplifier's instants.
    void start(quint64 logCursor, quint64 lowestFrom, double samplingRate, bool timed);
    // Where a recording reads the log from: every gap that may lie after
    // ring number `lowestFrom`, the least the writer's first packet can be.
    static quint64 startCursor(const StreamGapLog &log, quint64 lowestFrom);
    bool isStarted() const { return started; }
    bool isTimed() const { return timed; }
    double samplingRate() const { return rate; }

    // S, the instant of the start's act (an untimed recording's is 0), give
    // or take `slack`, on the device's count `basis`; taken until the opening
    // is decided (a device that had no reading of the amplifier's clock at
    // the act tells it better with later ones).
    void setStart(double instant, double slack = 0, quint64 basis = 0);
    // How much earlier S may yet be read (a reading taken after the act,
    // which a later, tighter one replaces): what surely lies before S
    // stays clear of it.
    void setStartDoubt(double instants) { startDoubt = std::max(0.0, instants); }
    // S known only beyond the stream's lag is taken as it stands; until
    // then the opening waits for a tighter reading.
    void acceptLooseStart() { looseStartAccepted = true; }
    bool startKnown() const { return hasStart; }
    // The recording's start by the device's count: S, or the instant after
    // the packet before the writer's first when that is later.
    double startOfRecording() const;
    // The first anchor the device tells (once; a timed recording).
    void setAnchor(const Anchor &a);
    bool anchorKnown() const { return base.known; }
    // At the start's act: the packets put so far (an untimed recording
    // begins after them).
    void setStartMark(quint64 putCount);
    // The ring number of the first packet the writer received (once).
    // `whole`: it received every packet the manager offered from the start's
    // act on, so that those before it were sampled before the act; else
    // its first may lie after S.
    void setFrom(quint64 ring, bool whole = true);
    bool fromKnown() const { return hasFrom; }
    quint64 firstReceived() const { return from; }
    // Takes the gaps logged since the last call.
    void collect(const StreamGapLog &log);

    // Decides the opening once the instants up to it are final (below
    // `settledRing`), or at once when `now`. True once decided.
    bool decideOpening(quint64 settledRing, bool now, quint64 lastRing = ~quint64(0));
    // The files' first packet is this one whatever was decided: the writer
    // opened by itself (it held more than it may, or stopped undecided).
    void openedAt(quint64 ring);
    bool isOpened() const { return opened; }
    // The ring number of the files' first packet.
    quint64 opening() const { return openingRing; }
    // Until then: how many of the packets received are surely sampled
    // before S (their instants final below `settledRing`).
    quint64 surelyBefore(quint64 settledRing) const;
    // How much later than S the files' first sample was taken, in ms.
    qint64 laterStartMs() const;

    // T, the instant of the stop's act (a timed recording), give or take
    // `slack`, on the device's count `basis`; taken until the end is decided.
    // Never past a set length.
    void setStop(double instant, double slack = 0, quint64 basis = 0);
    // A set length: T is S + `instants`, unless the stop comes first.
    void setLength(double instants);
    // The set length was reached (the writer holds all of it, or the device
    // has placed its end): T is there, however the stop's moment reads.
    void stopAtLength();
    bool hasLength() const { return lengthSet; }
    // T lies at the set length (not earlier by a stop).
    bool endsAtLength() const { return stopByLength; }
    // The place of T is final: the end may be decided.
    bool endSettled(quint64 settledRing) const;
    bool stopKnown() const { return hasStop; }
    // The instants between the two acts by the amplifier's crystal alone,
    // give or take `slack`: where a gap's count is only a lower bound, T - S
    // counted with it is one too, and this may tell more.
    void setElapsed(double instants, double slack);
    // The writer could not write all it received (a write error): what the
    // files lack of it is said as such.
    void setWriteFailed() { writeFailed = true; }
    // At the stop's act: the packets put so far and the log's end (an
    // untimed recording ends there; a timed one counts by them when T
    // cannot be placed).
    void setStopPut(quint64 putCount, quint64 logEnd);
    // Decides the end once the instants up to it are final, or at once when
    // `now` (then within the packets numbered below `lastRing`, the device's
    // last put). True once decided.
    bool decideEnd(quint64 settledRing, quint64 lastRing, bool now);
    bool isEnded() const { return ended; }
    // The ring number after the files' last packet.
    quint64 end() const { return endRing; }
    // Until then: how many of the packets received (from the first) are
    // surely sampled before T.
    quint64 surelyInside(quint64 settledRing) const;

    // The place of the instant `instant` (by the device's clock; S + the
    // time since the start for an untimed recording) is final.
    bool isSettled(double instant, quint64 settledRing) const;
    // The files' sample of the instant `sinceStart` instants after S: the
    // place of the gap it lies in, if any; no later than the files' end (as
    // decided, or where T puts it once known) nor the `written` samples.
    quint64 sampleAt(double sinceStart, quint64 written = ~quint64(0)) const;
    // Instants since S of the files' sample.
    double sinceStart(quint64 sample) const;

    // The entries the files now hold a second of samples beyond (`written`
    // samples in the files), each once; none at or past `settledRing`, where
    // another gap may still be found.
    QVector<Entry> settled(quint64 written, quint64 settledRing = ~quint64(0));
    // At the stop, once the files are finished: the entries not yet handed
    // out that lie inside the `written` samples, the tail's at their end,
    // and the figure. `autoStopped`: it reached its set length, so what
    // follows is none of its own; `counted`: the amplifier counts its
    // instants (a sample counter), so the clock's figure needs no margin;
    // `linkDown`: the link was down at the stop (what the tail lost).
    QVector<Entry> finish(quint64 written, bool autoStopped, bool counted, bool linkDown, Figure *figure);

    // "N samples (S s) are missing before this point: <why>", "At least"
    // first when not exact; the seconds to the millisecond, as the lab book's times.
    static QString entryText(const Entry &entry, double samplingRate);
    // Seconds as the figures say them: tenths, or two digits below a tenth.
    static QString secondsText(quint64 instants, double samplingRate);
    // How far the amplifier's clock and the packets may part without any loss:
    // what the device and the ring hold, and the clock's grain.
    static quint64 latencyInstants(double samplingRate);

private:
    struct Logged {
        quint64 number = 0;
        StreamGapLog::Gap gap;
        bool said = false;
    };
    // The gaps of one place of the files, or of places less than a second apart.
    struct Place {
        Entry entry;
        std::vector<size_t> gaps; // indexes into `logged`
    };

    // The one walk over the gaps read: each one the recording counts (none
    // before the packet its count starts from), with its index, in the
    // order logged.
    template <class Visit>
    void walk(Visit &&visit) const
    {
        for (size_t i = 0; i < logged.size(); ++i)
            if (logged[i].gap.ringPosition >= lowest)
                visit(i, logged[i]);
    }
    // The instant of the packet numbered `ring` (the gaps before it counted).
    double instantOfRing(quint64 ring) const;
    // The acts as the recording counts them: an act known only so well
    // counts from where it surely lies (S later, T earlier).
    double startUsed() const { return startLoose() ? startAt + startSlack : startAt; }
    // A set length ends that long after the recording's start, however
    // well S itself is known.
    double stopUsed() const
    {
        if (stopByLength)
            return startOfRecording() + length;
        return stopLoose() ? stopAt - stopSlack : stopAt;
    }
    bool startLoose() const;
    bool stopLoose() const;
    // Instants between the files' last sample and T.
    double tail() const;
    // The first packet from the writer's first on (the least it can be,
    // while not known) sampled at or after `instant`.
    quint64 firstAtOrAfter(double instant) const;
    // Instants between S and the files' first sample.
    double lead() const;
    // The instant after the packet before the writer's first, when every
    // packet from the act on reached it (else minus infinity): S lies no
    // earlier.
    double afterPrevious() const;
    // The gaps lying inside the files' first `written` samples (after the
    // first sample; all, or those not said yet), one Place per place, in
    // the files' order.
    std::vector<Place> places(quint64 written, bool unsaidOnly) const;
    // Places less than a second of samples apart, as one each.
    std::vector<Place> joined(const std::vector<Place> &places) const;
    // The one way gaps join an entry.
    static void add(Entry *entry, const Entry &more);
    static Entry entryOf(quint64 sample, const StreamGapLog::Gap &gap);
    // The entry said at the files' start (what a gap there lost after S),
    // once, when its place is final (below `settledRing`).
    bool takeLead(quint64 settledRing, Entry *entry);
    // Marks the place's gaps said and returns its entry.
    Entry say(const Place &p);
    // The steps of finish(). What the entries say: inside the files, at
    // their start (the lead) and at their end (the tail).
    struct Said {
        quint64 inside = 0;
        bool exact = true;
        quint64 before = 0;
        quint64 after = 0;
        quint64 total() const { return inside + before + after; }
    };
    // The tail's entry, at the files' end (the `written` samples).
    bool takeTail(quint64 written, bool counted, bool linkDown, Entry *entry) const;
    // The figure of a recording timed at both acts; what it counts beyond
    // the entries goes to `out` as the surplus.
    Figure figureBetweenTheActs(quint64 written, bool counted, const Said &said, QVector<Entry> *out) const;
    // The surplus' entry, at the files' end (joined to the tail's there).
    Entry surplus(quint64 written, const Figure &f, quint64 told, bool byTheCrystal, bool atTheTail,
                  QVector<Entry> *out) const;
    Figure figureUntimed(quint64 written) const;

    bool started = false;
    bool writeFailed = false;
    bool timed = false;
    double rate = 0;
    quint64 cursor = 0;
    // Every gap read since the start, in the order logged (a run at one
    // place from one source is one).
    std::vector<Logged> logged;
    // Instants are counted from this anchor: a timed recording's first one;
    // an untimed one's is its first packet, at instant 0, gaps before it ignored.
    Anchor base;
    quint64 lowest = 0;
    bool hasStart = false;
    double startAt = 0;
    double startSlack = 0;
    quint64 startBasis = 0;
    double startDoubt = 0;
    bool looseStartAccepted = false;
    // The recording's start as the opening took it.
    bool startFixed = false;
    double fixedStart = 0;
    bool hasFrom = false;
    bool fromWhole = true;
    quint64 from = 0;
    quint64 lowestFrom = 0;
    quint64 startPut = 0;
    bool opened = false;
    quint64 openingRing = 0;
    bool leadSaid = false;
    bool lengthSet = false;
    double length = 0;
    bool stopByLength = false;
    bool lengthReached = false;
    void takeLengthAsStop();
    bool hasStop = false;
    double stopAt = 0;
    double stopSlack = 0;
    quint64 stopBasis = 0;
    bool hasElapsed = false;
    double elapsed = 0;
    double elapsedSlack = 0;
    bool stopPutKnown = false;
    quint64 stopPutCount = 0;
    quint64 stopLogEnd = 0;
    bool ended = false;
    quint64 endRing = 0;
};
