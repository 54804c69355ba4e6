#pragma once

#include "acquisition/device/FrameDecoder.h"
#include "acquisition/device/StreamGapLog.h"

#include <QMutex>
#include <QtGlobal>

#include <deque>
#include <vector>

// The amplifier's sample clock beside what its link delivers: how many
// instants each gap the decoder finds really lacks, and which instant the
// amplifier takes at a given moment.
//
// The amplifier stores what nobody reads, up to its buffer; a full buffer
// drops the instants it samples until a read makes room. Each read pass
// tells when it saw the end of the queue: the instant after that end is
// sampled about then. So a gap found at the end of a full queue lasted from
// the last instant before it up to that moment, which the clock counts, and
// the sample counter (counting modulo its period) tells the exact remainder.
// Without a counter the clock's figure, less its uncertainty, is a lower
// bound. Device thread, but instantAt() (any thread).
class InstantTimeline
{
public:
    struct Layout {
        int packetSize = 0;
        int syncEvery = 1;
        bool counter = false;
        quint64 counterPeriod = 65536;
    };

    // Bytes that may be on their way when the queue's end is read (the chip
    // sends in transfers of this size).
    static constexpr quint64 TransitBytes = 4096;

    // A stream that starts anew: no reference, nothing pending.
    void reset();
    // Instants per second from tMs on (the device writes the rate to the
    // amplifier then); 0 when unknown, which forgets the reference. Looks
    // at the queue made before tMs keep the rate before.
    void setRate(double instantsPerSecond, qint64 tMs);
    // A read pass saw `queueEnd` (the stream offset after the last byte
    // queued) between fromMs and untilMs (its queue status); `full`: the
    // amplifier's buffer was full, queueEnd is where its frames end, and the
    // times those of the read that ended its drop.
    void queued(qint64 fromMs, qint64 untilMs, quint64 queueEnd, bool full);
    // After a decode: the counter's gaps it found, the decoder's read offset, the packets made so far and the ring number
    // the next packet made would get. Returns the instants of the amplifier
    // gaps added to the log.
    quint64 decoded(const std::vector<FrameDecoder::Gap> &gaps, quint64 readStream, quint64 made, quint64 ringNext,
                    const Layout &layout, StreamGapLog &log);
    // An outage: what is pending is settled as found (the counter's gaps from
    // now on are the outage's), the reference goes.
    quint64 suspend(StreamGapLog &log);
    // Instants lost where the timeline did not see them (an outage), before
    // the next packet made.
    void lostElsewhere(quint64 instants) { lostTotal += instants; }

    // The amplifier's instant (counted as the packets made plus every
    // instant lost) at tMs, by its clock; false without a reference.
    bool instantAt(qint64 tMs, double *instant) const;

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
    struct Pin {
        qint64 fromMs;
        qint64 untilMs;
        quint64 end;
        bool full;
    };
    // A pass whose look took no longer than this makes a reference at once;
    // a longer one only one no worse than the last, or when that is old.
    static constexpr qint64 TightMs = 2;
    static constexpr qint64 LooseMs = 100;
    static constexpr qint64 OldReferenceMs = 1000;

    // Settles the pending gaps up to the pin's stretch and takes the pin as
    // the new reference where it tells the time of an instant.
    quint64 settle(const Pin &pin, quint64 readStream, quint64 made, quint64 ringNext, const Layout &layout,
                   StreamGapLog &log);
    // The oldest pending gap, off the list, and *out the log's gap for it as found.
    FrameDecoder::Gap takePending(StreamGapLog::Gap *out);
    // Settles the oldest pending gap as the counter found it.
    quint64 settleAsFound(StreamGapLog &log);
    double clockInstant(qint64 tMs) const;
    // The reference's instant at tMs, the last change of rate counted; refMutex held.
    double referenceInstant(qint64 tMs) const;
    // How many instants the counter's gap `found` really lacks, the clock
    // saying between `least` and `most`; *exact false when the clock leaves
    // more than one answer (the least is given) or none.
    quint64 wholeGap(quint64 found, double least, double most, quint64 period, bool *exact) const;
    // Takes the pin's time (the middle of its span) as the reference's,
    // unless the reference in force is the better one.
    void takeReference(const Pin &pin, double instant);

    double rate = 0;
    std::deque<Pin> pins;
    std::deque<FrameDecoder::Gap> pending;
    quint64 lostTotal = 0;

    // The reference: instant `refInstant` was sampled at refMs. Written on
    // the device thread, read by instantAt() from any thread.
    mutable QMutex refMutex;
    bool refValid = false;
    qint64 refMs = 0;
    double refInstant = 0;
    double refRate = 0;
    qint64 refSpanMs = 0;
    bool refCarried = false;   // carried over a change of rate
    // The last change of rate: when, and the rate before it.
    bool rateChanged = false;
    qint64 rateFromMs = 0;
    double earlierRate = 0;
    bool anchorValid = false;
    Anchor lastAnchor;

    // The steps of settle(): what one pin settles, and how.
    struct Settling {
        double earliest = 0;   // the clock's instants for the pin's look, widened
        double latest = 0;
        bool clock = false;
        quint64 settled = 0;
        quint64 lostAtEnd = 0; // lost before the queue's end
        bool dropped = false;
        double afterDrop = 0;  // the first instant after the drop, as counted
    };
    // How many pending gaps lie in the stretch the pin saw.
    size_t pendingOfPin(const Pin &pin, const Layout &layout) const;
    // The clock's instants for the pin's look, give or take its grain.
    void clockWindow(const Pin &pin, const Layout &layout, Settling *s) const;
    // The counter's gaps of the stretch, the last one whole by the clock when
    // the full queue's drop follows it.
    void settleCounted(const Pin &pin, size_t count, const Layout &layout, StreamGapLog &log, Settling *s);
    // A full queue whose drop no counter told: the clock alone.
    void settleByClock(const Pin &pin, quint64 madeAtEnd, quint64 made, quint64 ringNext, const Layout &layout,
                       StreamGapLog &log, Settling *s);
    void publishAnchor(quint64 readStream, quint64 made, quint64 ringNext, const Layout &layout,
                       const StreamGapLog &log);
};
