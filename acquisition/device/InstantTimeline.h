#pragma once

#include "acquisition/device/FrameDecoder.h"
#include "acquisition/device/StreamGapLog.h"

#include <QMutex>
#include <QtGlobal>

#include <algorithm>
#include <limits>
#include <utility>

#include <deque>
#include <vector>

// The amplifier's sample clock beside what its link delivers: how many
// instants each gap the decoder finds really lacks, and which instant the
// amplifier takes at a given moment.
//
// The amplifier stores what nobody reads, up to its buffer; a full buffer
// drops the instants it samples until a read makes room. Each read pass
// tells when it saw the end of the queue: the instant after that end is
// sampled about then. A drop ends with the read that makes room, whether or
// not its pass's look saw the buffer full (the thread may stall between the
// two), and the first instant after it lies a buffer beyond where that read
// began. So a gap found there lasted from the last instant before it up to
// the read, which the clock counts, and the sample counter (counting modulo
// its period) tells the exact remainder. Without a counter the clock's
// figure, less its uncertainty, is a lower bound.
//
// The clock is the nominal rate times the amplifier's crystal's own ratio,
// which the timeline measures between its references and knows only so
// well: every window it gives is widened by what it does not know (and by
// how late each look may have been). A gap the clock leaves two answers for
// at its own read (a read held up on a busy computer) stays open, counted as
// its least, until the next look tells the rest against the clock as it was
// before the gap; an outage's loss likewise, the clock going on across it
// (the amplifier samples on). One count serves the log and the clock: what
// is still unknown after that look is said as the least, and the clock
// counts on from there on a new basis, so that the instants it gives for
// times after the gap agree with the packets' places. A gap with no
// reading of the clock to tell it against (before the first, or after a
// least) is said as its least at once; two gaps the clock tells only
// together keep each its own periods where one of them can hold none, else
// both are said as their least; and the count never runs ahead of what the
// crystal can have sampled (a counter that steps back seems to skip nearly a
// period). Device thread, but read(), instantAt() and anchor() (any thread).
class InstantTimeline
{
public:
    struct Layout {
        int packetSize = 0;
        int syncEvery = 1;
        bool counter = false;
        quint64 counterPeriod = 65536;
        // Bytes a frame and instants a frame, at least one each (a layout
        // not known yet counts as the least).
        quint64 frame() const { return quint64(std::max(packetSize, 1)); }
        quint64 every() const { return quint64(std::max(syncEvery, 1)); }
    };

    // Bytes that may be on their way when the queue's end is read (the chip
    // sends in transfers of this size).
    static constexpr quint64 TransitBytes = 4096;
    // How far an amplifier's crystal is from its nominal rate as a rule: the
    // timeline assumes no more until a measure tells otherwise.
    static constexpr double UsualClockOffset = 0.02;
    // How far it may be at most (a simulated amplifier's may be a fifth off):
    // a measure that cannot confirm the rule is taken as it is, within this.
    static constexpr double MostClockOffset = 0.2;

    // A stream that starts anew: no reference, nothing pending.
    void reset();
    // Instants per second from tMs on (the device writes the rate to the
    // amplifier then); 0 when unknown, which forgets the reference. Looks
    // at the queue made before tMs keep the rate before.
    void setRate(double instantsPerSecond, qint64 tMs);
    // One read pass: its look at the queue, between lookFromMs and
    // lookUntilMs, saw `queued` bytes; its read, between readFromMs and
    // readUntilMs, began at stream offset `readAt` and made room in the
    // amplifier's buffer of `buffer` bytes.
    struct Pass {
        qint64 lookFromMs = 0;
        qint64 lookUntilMs = 0;
        qint64 readFromMs = 0;
        qint64 readUntilMs = 0;
        quint64 readAt = 0;
        quint64 queued = 0;
        quint64 buffer = 0;
        // A second read call of the pass (the decoder's ring wrapped), which
        // makes room again: where it began (0: none), and when.
        quint64 secondAt = 0;
        qint64 secondFromMs = 0;
        qint64 secondUntilMs = 0;
    };
    void passed(const Pass &pass, const Layout &layout);
    // After a decode: the counter's gaps it found, the decoder's read offset, the packets made so far and the ring number
    // the next packet made would get. Returns the instants of the amplifier
    // gaps added to the log.
    quint64 decoded(const std::vector<FrameDecoder::Gap> &gaps, quint64 readStream, quint64 made, quint64 ringNext,
                    const Layout &layout, StreamGapLog &log);
    // An outage: what is pending is settled as found (the counter's gaps from
    // now on are the outage's) and the looks go; the clock goes on, as the
    // amplifier samples on. Returns the instants logged.
    quint64 suspend(StreamGapLog &log);
    // A loss found where the looks did not see it (an outage): logged at its
    // place, or, when not exact, counted as its least until the next look
    // tells the rest against the clock (in whole `step`s when the counter
    // tells the remainder, `step` 0 without one). `fromMs`: from when the
    // packets after it were sampled.
    void lost(const StreamGapLog::Gap &gap, quint64 step, qint64 fromMs, StreamGapLog &log);
    // What the looks told of outages beyond their least, since the last call.
    quint64 takeLinkResolved() { return std::exchange(linkResolved, 0); }

    // A reading of the clock: the amplifier's instant (counted as the
    // packets made plus every instant lost) at a time, give or take `slack`
    // by what the clock may have drifted since its reference (a long time
    // without a look, as across an outage); readings of one `basis` count
    // alike, and a later basis counts on after a loss only known as its least.
    struct Reading {
        double instant = 0;
        double slack = 0;
        quint64 basis = 0;
        // The reference's own grain: a later, tighter reading may move the
        // instant by as much.
        double width = 0;
    };
    bool read(qint64 tMs, Reading *out) const;
    // The reading's instant; false without a reference.
    bool instantAt(qint64 tMs, double *instant) const;
    // The instants the amplifier sampled between fromMs and toMs by its
    // crystal's rate as measured so far (whatever the count of the gaps
    // between says), give or take *slack; false before the rate is known.
    bool instantsBetween(qint64 fromMs, qint64 toMs, double *instants, double *slack) const;

    // Where ring numbers meet instants, as of the last decode: the packet
    // numbered `ring` (the next one put) has instant `instant`, counting the
    // gaps the log numbers below `logEnd` and no later one. Instants of the
    // packets numbered below `settledRing` are final: no gap still to be
    // found lies before them. False before the stream's first decode.
    struct Anchor {
        quint64 ring = 0;
        double instant = 0;
        quint64 logEnd = 0;
        quint64 settledRing = 0;
    };
    bool anchor(Anchor *out) const;

private:
    // Where the pass's queue ended (`full`: where a drop ended by its read
    // lies), and when: the look's times, or the read's for a drop.
    struct Pin {
        qint64 fromMs;
        qint64 untilMs;
        quint64 end;
        bool full;
        // The most instants a drop there can hold: what the amplifier could
        // sample after a look that saw room (no bound after a full one).
        double most = std::numeric_limits<double>::infinity();
    };
    // A point of the clock: the amplifier's count of instants was between
    // instant - below and instant + above at some time between fromMs and
    // untilMs (read in whole milliseconds).
    struct Point {
        double instant = 0;
        double below = 0;
        double above = 0;
        qint64 fromMs = 0;
        qint64 untilMs = 0;
        // The ring number of the packet after the queue's end.
        quint64 ring = 0;
    };
    // A look this tight starts a measure of the ratio.
    static constexpr qint64 TightMs = 2;
    // When the amplifier took a new rate is known only so well.
    static constexpr qint64 LooseMs = 100;
    // The ratio is measured over at least this long.
    static constexpr qint64 MeasureAfterMs = 50;

    void addPin(const Pin &pin);
    // Settles the pending gaps up to the pin's stretch and takes the pin as
    // the new reference where it tells the time of an instant.
    quint64 settle(const Pin &pin, quint64 readStream, quint64 made, quint64 ringNext, const Layout &layout,
                   StreamGapLog &log);
    // The oldest pending gap, off the list, and *out the log's gap for it as found.
    FrameDecoder::Gap takePending(StreamGapLog::Gap *out);
    // Settles the oldest pending gap as the counter found it.
    quint64 settleAsFound(StreamGapLog &log);
    // A gap counted as its least (already in lostTotal) that the next look
    // may tell whole: held back from the log until then (at most one; a
    // second meanwhile leaves both as their least).
    void open(const StreamGapLog::Gap &gap, quint64 step, qint64 fromMs, StreamGapLog &log);
    // Logs the open gap with what the point tells of it (its instant moved
    // by as many), or as its least without one; what stays unknown starts a
    // new basis from the gap on.
    void closeOpen(Point *point, const Layout &layout, StreamGapLog &log);
    // Logs the open gap with `more` instants beyond its least, exact or not.
    void logOpen(quint64 more, bool exact, StreamGapLog &log);
    // What lies beyond the count by the clock, where `least` and `most`
    // bound it: whole steps with a counter (*exact when one fits), any
    // count without; the least that fits.
    static double beyondCount(double least, double most, quint64 step, bool *exact);
    // A point whose count the clock says is surely short (a gap counted as
    // found lacks whole periods the look did not tell): the rest goes to
    // the last gap since the reference, or to the point's place.
    void checkCount(Point *point, const Layout &layout, StreamGapLog &log);
    // An amplifier gap logged: what the clock tells later goes to it.
    void noteGap(const StreamGapLog::Gap &gap);
    // The clock's window for a point: where the amplifier's count lay then.
    void pointWindow(const Point &point, const Layout &layout, double *lo, double *hi) const;
    // The instants counted from here on may differ from the amplifier's by
    // more than the clock knows: the next point starts a new basis (the
    // clock's readings for times from fromMs on), and the ratio is measured
    // anew from there.
    void countUncertain(qint64 fromMs);
    // A reference of the clock: instant `instant` was sampled at ms, give
    // or take slack.
    struct Reference {
        bool valid = false;
        qint64 ms = 0;
        double instant = 0;
        double rate = 0;
        double slack = 0;
        bool carried = false;   // carried over a change of rate
    };
    // The reference's instant at tMs, the last change of rate counted, and
    // how far off it may be; refMutex held.
    double referenceInstant(const Reference &r, qint64 tMs, double *slack = nullptr) const;
    double referenceInstant(qint64 tMs, double *slack = nullptr) const { return referenceInstant(ref, tMs, slack); }
    // Nominal instants from the reference to tMs (negative before it); refMutex held.
    double nominalSinceReference(const Reference &r, qint64 tMs) const;
    // How many instants the counter's gap `found` really lacks, the clock
    // saying between `least` and `most`; *exact false when the clock leaves
    // more than one answer (the least is given) or none.
    quint64 wholeGap(quint64 found, double least, double most, quint64 period, bool *exact) const;
    // Measures the ratio with a point, from the base on.
    void measureRatio(const Point &point);
    // Takes the point as the reference unless the reference in force, aged
    // to it, is the better one.
    void takeReference(const Point &point);

    double rate = 0;
    std::deque<Pin> pins;
    std::deque<FrameDecoder::Gap> pending;
    quint64 lostTotal = 0;

    struct Open {
        bool active = false;
        StreamGapLog::Gap gap;
        quint64 step = 0;
        qint64 fromMs = 0;
    };
    Open opened;
    quint64 linkResolved = 0;
    // Where the last amplifier gap since the reference was logged (to add
    // what the clock tells of it later).
    bool gapSinceReference = false;
    quint64 lastGapRing = 0;
    // Instants logged off the settling of a pin (an open gap closed), for
    // the next count of what was settled.
    quint64 settledAside = 0;
    // When the last read ended: every packet made by then was sampled before.
    qint64 lastReadMs = 0;
    // The last decode's figures, for an anchor published between decodes.
    quint64 lastReadStream = 0;
    quint64 lastMade = 0;
    quint64 lastRingNext = 0;
    Layout lastLayout;

    // The reference in force: readings for times from basisFromMs on.
    // Written on the device thread, read by read() from any thread.
    mutable QMutex refMutex;
    Reference ref;
    quint64 basis = 0;
    qint64 basisFromMs = 0;
    // The earlier bases, each for times from its start up to the next one's
    // (the newest last).
    struct Basis {
        qint64 fromMs = 0;
        quint64 number = 0;
        Reference ref;
    };
    std::deque<Basis> earlier;
    static constexpr size_t MostBases = 64;
    // The counted instants left the reference (see countUncertain()).
    bool refStale = false;
    qint64 staleFromMs = 0;
    // The amplifier's instants per nominal one, within ±ratioSlack (the
    // device thread writes them under refMutex).
    double ratio = 1;
    double ratioSlack = UsualClockOffset;
    // The last change of rate: when, and the rate before it.
    bool rateChanged = false;
    qint64 rateFromMs = 0;
    double earlierRate = 0;
    bool anchorValid = false;
    Anchor lastAnchor;

    // Where the ratio is measured from (one rate, every count since
    // certain), and what the measures so far allow.
    bool baseValid = false;
    Point base;
    bool measured = false;
    double measuredLow = 0;
    double measuredHigh = 0;

    // The steps of settle(): what one pin settles, and how.
    struct Settling {
        double earliest = 0;   // the clock's instants for the pin's look, widened
        double latest = 0;
        bool clock = false;
        quint64 settled = 0;
        quint64 lostAtEnd = 0; // lost before the queue's end
        bool dropped = false;
        double afterDrop = 0;  // the first instant after the drop, as counted
        bool gapOnTheWay = false; // a gap lies among the bytes on their way after the end
        bool openedHere = false;  // the drop stays open: its point tells nothing yet
        bool counterDoubt = false; // the counter's gaps here are only their least
        double mostLost = 0;      // what the count may have lost at most
    };
    // The instants a point may be off by: those on their way, and a frame's.
    static double pointSlack(const Layout &layout);
    // Where the bytes that may be on their way after a queue's end reach
    // (a transfer, and a frame either side): a gap up to there is that queue's.
    static quint64 reachAfter(quint64 queueEnd, const Layout &layout);
    // How many pending gaps lie in the stretch the pin saw.
    size_t pendingOfPin(const Pin &pin, const Layout &layout) const;
    // The clock's instants for the pin's look, give or take what it does not know.
    void clockWindow(const Pin &pin, const Layout &layout, Settling *s) const;
    // The counter's gaps of the stretch, the last one whole by the clock when
    // the full queue's drop follows it.
    void settleCounted(const Pin &pin, size_t count, const Layout &layout, StreamGapLog &log, Settling *s);
    // The most instants the count may have lost, all told, with `made`
    // packets made: what the crystal can have sampled besides them (no
    // bound without a reference).
    double mostLost(quint64 made, const Layout &layout) const;
    // The first `count` pending gaps (the drop aside) against that: a
    // counter that skips more than the crystal can have sampled counts them
    // together, modulo its period.
    void checkFound(size_t count, const Layout &layout, Settling *s);
    // A full queue whose drop no counter told: the clock alone.
    void settleByClock(const Pin &pin, quint64 madeAtEnd, quint64 made, quint64 ringNext, const Layout &layout,
                       StreamGapLog &log, Settling *s);
    void publishAnchor(quint64 readStream, quint64 made, quint64 ringNext, const Layout &layout,
                       const StreamGapLog &log);
    // The point of a settled pin, its instant as counted so far.
    void takePoint(Point p, const Layout &layout, StreamGapLog &log);
};
