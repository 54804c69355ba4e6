#include "acquisition/device/InstantTimeline.h"

#include "common/pipeline/PipelineSync.h"

#include <algorithm>
#include <cmath>

namespace {

// Read passes whose queue's end the decoder has not reached yet, and gaps
// waiting for theirs: the decoder lags the link by at most the amplifier's
// buffer and its own ring, a few passes.
constexpr size_t MostPins = 4096;
constexpr size_t MostPending = 1 << 16;

} // namespace

void InstantTimeline::reset()
{
    // What is pending belongs to a stream that ended (and to ring numbers
    // that start anew).
    pins.clear();
    pending.clear();
    pipelinesync::Locker lock(refMutex);
    refValid = false;
    anchorValid = false;
}

void InstantTimeline::setRate(double instantsPerSecond, qint64 tMs)
{
    if (instantsPerSecond == rate)
        return;
    const double before = rate;
    rate = instantsPerSecond > 0 && std::isfinite(instantsPerSecond) ? instantsPerSecond : 0;
    pipelinesync::Locker lock(refMutex);
    // A look at the queue made before now, decoded later (the program
    // behind the amplifier), tells an instant sampled at the rate before.
    rateChanged = true;
    rateFromMs = tMs;
    earlierRate = before;
    if (!refValid)
        return;
    if (rate <= 0) {
        refValid = false;
        return;
    }
    // The clock goes on at the new rate from now: a program that does not
    // read for a while after the change keeps its reference. When the
    // amplifier took the rate is known only so well: the next pass's look
    // replaces it.
    refInstant += refRate * double(tMs - refMs) / 1000.0;
    refMs = tMs;
    refRate = rate;
    refCarried = true;
}

void InstantTimeline::queued(qint64 fromMs, qint64 untilMs, quint64 queueEnd, bool full)
{
    if (pins.size() >= MostPins)
        pins.pop_front();
    pins.push_back({fromMs, std::max(fromMs, untilMs), queueEnd, full});
}

quint64 InstantTimeline::decoded(const std::vector<FrameDecoder::Gap> &gaps, quint64 readStream, quint64 made,
                                 quint64 ringNext, const Layout &layout, StreamGapLog &log)
{
    pending.insert(pending.end(), gaps.begin(), gaps.end());
    quint64 settled = 0;
    const quint64 slack = TransitBytes + 2 * quint64(std::max(layout.packetSize, 1));
    while (!pins.empty() && readStream >= pins.front().end + slack) {
        const Pin pin = pins.front();
        pins.pop_front();
        settled += settle(pin, readStream, made, ringNext, layout, log);
    }
    while (pending.size() > MostPending)
        settled += settleAsFound(log);
    publishAnchor(readStream, made, ringNext, layout, log);
    return settled;
}

quint64 InstantTimeline::settle(const Pin &pin, quint64 readStream, quint64 made, quint64 ringNext,
                                const Layout &layout, StreamGapLog &log)
{
    const quint64 frame = quint64(std::max(layout.packetSize, 1));
    const quint64 every = quint64(std::max(layout.syncEvery, 1));
    Settling s;
    clockWindow(pin, layout, &s);
    s.lostAtEnd = lostTotal;
    settleCounted(pin, pendingOfPin(pin, layout), layout, log, &s);

    const quint64 behind = readStream > pin.end ? (readStream - pin.end) / frame * every : 0;
    const quint64 madeAtEnd = made > behind ? made - behind : 0;
    if (pin.full && !s.dropped && s.clock)
        settleByClock(pin, madeAtEnd, made, ringNext, layout, log, &s);

    // The instant after a full queue's drop, or after a queue that was not
    // full, was sampled when the pass looked.
    if (rate > 0) {
        if (s.dropped)
            takeReference(pin, s.afterDrop);
        else if (!pin.full)
            takeReference(pin, double(madeAtEnd) + double(s.lostAtEnd));
    }
    return s.settled;
}

size_t InstantTimeline::pendingOfPin(const Pin &pin, const Layout &layout) const
{
    const quint64 frame = quint64(std::max(layout.packetSize, 1));
    const quint64 reach = pin.end + TransitBytes + 2 * frame;
    // The drop that a full buffer ends with lies at its queue's end, or a
    // transfer on its way after it: a gap there is the next pin's when that
    // one is full.
    const Pin *next = pins.empty() ? nullptr : &pins.front();
    auto claims = [&](const FrameDecoder::Gap &g) {
        if (g.streamOffset > reach)
            return false;
        return !(next && next->full && g.streamOffset + frame >= next->end);
    };
    size_t count = 0;
    while (count < pending.size() && claims(pending[count]))
        ++count;
    return count;
}

void InstantTimeline::clockWindow(const Pin &pin, const Layout &layout, Settling *s) const
{
    const quint64 frame = quint64(std::max(layout.packetSize, 1));
    const quint64 every = quint64(std::max(layout.syncEvery, 1));
    double grain = rate * 0.002 + double((TransitBytes / frame + 2) * every);
    {
        pipelinesync::Locker lock(refMutex);
        s->clock = refValid && rate > 0;
        // The reference's own span; when a carried reference's rate began is
        // not known closely.
        grain += refRate * double(refSpanMs) / 2000.0;
        if (refCarried)
            grain += refRate * double(LooseMs) / 1000.0;
    }
    s->earliest = s->clock ? clockInstant(pin.fromMs) - grain : 0;
    s->latest = s->clock ? clockInstant(pin.untilMs) + grain : 0;
}

void InstantTimeline::settleCounted(const Pin &pin, size_t count, const Layout &layout, StreamGapLog &log,
                                    Settling *s)
{
    const quint64 frame = quint64(std::max(layout.packetSize, 1));
    for (size_t i = 0; i < count; ++i) {
        StreamGapLog::Gap out;
        const FrameDecoder::Gap g = takePending(&out);
        const bool drop = pin.full && i + 1 == count && g.streamOffset + frame >= pin.end;
        if (drop) {
            // The counter gives the gap modulo its period; the clock how many
            // periods more: the first instant after it came when the pass looked.
            const double before = double(g.made) + double(lostTotal);
            out.instants = s->clock ? wholeGap(g.instants, s->earliest - before, s->latest - before,
                                               layout.counterPeriod, &out.exact)
                                    : g.instants;
            out.exact = s->clock && out.exact;
        }
        log.add(out);
        lostTotal += out.instants;
        s->settled += out.instants;
        if (g.streamOffset <= pin.end)
            s->lostAtEnd = lostTotal;
        if (drop) {
            s->dropped = true;
            s->afterDrop = double(g.made) + double(lostTotal);
        }
    }
}

void InstantTimeline::settleByClock(const Pin &pin, quint64 madeAtEnd, quint64 made, quint64 ringNext,
                                    const Layout &layout, StreamGapLog &log, Settling *s)
{
    const quint64 frame = quint64(std::max(layout.packetSize, 1));
    const quint64 every = quint64(std::max(layout.syncEvery, 1));
    const double before = double(madeAtEnd) + double(lostTotal);
    StreamGapLog::Gap out;
    out.source = StreamGapLog::Gap::Amplifier;
    out.ringPosition = ringNext > made - madeAtEnd ? ringNext - (made - madeAtEnd) : 0;
    double lost = 0;
    if (layout.counter) {
        // The counter skipped whole periods: it saw no gap.
        out.instants = wholeGap(0, s->earliest - before, s->latest - before, layout.counterPeriod, &out.exact);
        lost = double(out.instants);
    } else {
        // The clock and the queue's end are known only so well: what is
        // beyond that is surely lost.
        const double uncertain = double((TransitBytes / frame + 2) * every);
        const double least = s->earliest - before - uncertain;
        if (least > 0) {
            out.instants = quint64(least);
            out.exact = false;
            lost = clockInstant(pin.fromMs + (pin.untilMs - pin.fromMs) / 2) - before;
        }
    }
    if (out.instants == 0)
        return;
    log.add(out);
    lostTotal += quint64(std::llround(lost));
    s->lostAtEnd = lostTotal;
    s->settled += out.instants;
    s->dropped = true;
    s->afterDrop = double(madeAtEnd) + double(lostTotal);
}

void InstantTimeline::publishAnchor(quint64 readStream, quint64 made, quint64 ringNext, const Layout &layout,
                                    const StreamGapLog &log)
{
    Anchor a;
    a.ring = ringNext;
    a.instant = double(made) + double(lostTotal);
    a.logEnd = log.end();
    // A gap still to be settled lies at a pending gap's place, or at the end
    // of a full queue the decoder has passed.
    a.settledRing = ringNext;
    if (!pending.empty())
        a.settledRing = std::min(a.settledRing, pending.front().ringPosition);
    const quint64 frame = quint64(std::max(layout.packetSize, 1));
    const quint64 every = quint64(std::max(layout.syncEvery, 1));
    for (const Pin &pin : pins) {
        if (!pin.full || readStream < pin.end)
            continue;
        const quint64 behind = (readStream - pin.end) / frame * every;
        a.settledRing = std::min(a.settledRing, ringNext > behind ? ringNext - behind : 0);
        break;
    }
    pipelinesync::Locker lock(refMutex);
    lastAnchor = a;
    anchorValid = true;
}

bool InstantTimeline::anchor(Anchor *out) const
{
    pipelinesync::Locker lock(refMutex);
    if (!anchorValid)
        return false;
    *out = lastAnchor;
    return true;
}

quint64 InstantTimeline::wholeGap(quint64 found, double least, double most, quint64 period, bool *exact) const
{
    // The periods k for which found + k x period lies between least and most.
    const double p = double(period);
    const double first = std::max(0.0, std::ceil((least - double(found)) / p));
    const double last = std::floor((most - double(found)) / p);
    if (last < first) {
        // The clock and the counter disagree: the nearest answer, not sure.
        *exact = false;
        const double mid = std::max(0.0, std::round(((least + most) / 2 - double(found)) / p));
        return found + quint64(mid) * period;
    }
    *exact = last == first;
    return found + quint64(first) * period;
}

FrameDecoder::Gap InstantTimeline::takePending(StreamGapLog::Gap *out)
{
    const FrameDecoder::Gap g = pending.front();
    pending.pop_front();
    out->source = StreamGapLog::Gap::Amplifier;
    out->ringPosition = g.ringPosition;
    out->instants = g.instants;
    return g;
}

quint64 InstantTimeline::settleAsFound(StreamGapLog &log)
{
    StreamGapLog::Gap out;
    takePending(&out);
    log.add(out);
    lostTotal += out.instants;
    return out.instants;
}

quint64 InstantTimeline::suspend(StreamGapLog &log)
{
    quint64 settled = 0;
    while (!pending.empty())
        settled += settleAsFound(log);
    pins.clear();
    pipelinesync::Locker lock(refMutex);
    refValid = false;
    return settled;
}

double InstantTimeline::clockInstant(qint64 tMs) const
{
    pipelinesync::Locker lock(refMutex);
    return referenceInstant(tMs);
}

double InstantTimeline::referenceInstant(qint64 tMs) const
{
    // Before the last change of rate the amplifier sampled at the rate before it.
    if (rateChanged && tMs < rateFromMs && refMs >= rateFromMs)
        return refInstant - refRate * double(refMs - rateFromMs) / 1000.0
               - earlierRate * double(rateFromMs - tMs) / 1000.0;
    return refInstant + refRate * double(tMs - refMs) / 1000.0;
}

void InstantTimeline::takeReference(const Pin &pin, double instant)
{
    const qint64 span = pin.untilMs - pin.fromMs;
    pipelinesync::Locker lock(refMutex);
    // Its instant was sampled before the rate in force began: the clock
    // would run at the new rate from there. The reference carried over the
    // change stands until a look made since.
    if (rateChanged && pin.fromMs < rateFromMs)
        return;
    // A reference ages (the two clocks part a little, a carried one more):
    // a look a little wider than it is better once it is old.
    const qint64 age = pin.fromMs - refMs;
    // Never much wider: the instant a wide look gives may be off by half of it.
    const bool better = !refValid || refCarried || span <= TightMs
                        || span <= refSpanMs + std::min<qint64>(age / 100, LooseMs)
                        || (span <= LooseMs && age > OldReferenceMs);
    if (!better)
        return;
    refValid = true;
    refCarried = false;
    refMs = pin.fromMs + span / 2;
    refSpanMs = span;
    refInstant = instant;
    refRate = rate;
}

bool InstantTimeline::instantAt(qint64 tMs, double *instant) const
{
    pipelinesync::Locker lock(refMutex);
    if (!refValid)
        return false;
    *instant = referenceInstant(tMs);
    return true;
}
