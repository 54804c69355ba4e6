#include "acquisition/device/InstantTimeline.h"

#include "common/pipeline/PipelineSync.h"

#include <algorithm>
#include <cmath>
#include <iterator>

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
    // that start anew); the clock is measured anew too.
    pins.clear();
    pending.clear();
    opened = Open();
    baseValid = false;
    measured = false;
    pipelinesync::Locker lock(refMutex);
    ref = Reference();
    earlier.clear();
    ++basis;
    refStale = false;
    anchorValid = false;
    ratio = 1;
    ratioSlack = UsualClockOffset;
}

void InstantTimeline::setRate(double instantsPerSecond, qint64 tMs)
{
    if (instantsPerSecond == rate)
        return;
    const double before = rate;
    rate = instantsPerSecond > 0 && std::isfinite(instantsPerSecond) ? instantsPerSecond : 0;
    // The ratio is measured over one rate: from here anew (what it found stands).
    baseValid = false;
    pipelinesync::Locker lock(refMutex);
    // A look at the queue made before now, decoded later (the program
    // behind the amplifier), tells an instant sampled at the rate before.
    rateChanged = true;
    rateFromMs = tMs;
    earlierRate = before;
    if (!ref.valid)
        return;
    if (rate <= 0) {
        ref.valid = false;
        return;
    }
    // The clock goes on at the new rate from now: a program that does not
    // read for a while after the change keeps its reference. When the
    // amplifier took the rate is known only so well: the next pass's look
    // replaces it.
    const double nominal = ref.rate * double(tMs - ref.ms) / 1000.0;
    ref.instant += ratio * nominal;
    ref.slack += ratioSlack * std::abs(nominal);
    ref.ms = tMs;
    ref.rate = rate;
    ref.carried = true;
}

void InstantTimeline::passed(const Pass &pass, const Layout &layout)
{
    const quint64 frame = layout.frame();
    const quint64 every = layout.every();
    // A full buffer ends where it holds no further frame, a transfer on its
    // way included: its drop follows there, until the read makes room.
    const quint64 dropAt = pass.readAt + std::max(pass.queued, pass.buffer > frame ? pass.buffer - frame + 1 : 0);
    // A read in two calls: the first made its room before the second began.
    const qint64 firstUntilMs = pass.secondAt > pass.readAt ? std::min(pass.readUntilMs, pass.secondFromMs)
                                                            : pass.readUntilMs;
    const Pin drop{pass.readFromMs, std::max(pass.readFromMs, firstUntilMs), dropAt, true};
    lastReadMs = std::max({pass.readUntilMs, pass.secondUntilMs, pass.lookUntilMs});
    const double fastest = std::max(ratio + ratioSlack, 1.0 + UsualClockOffset) * rate;
    // The bytes the amplifier may have queued between the look and untilMs.
    auto sampledUntil = [&](qint64 untilMs) {
        return fastest * double(untilMs + 1 - pass.lookFromMs) / 1000.0 / double(every) * double(frame);
    };
    if (pass.queued + frame + TransitBytes >= pass.buffer) {
        addPin(drop);
    } else {
        addPin({pass.lookFromMs, std::max(pass.lookFromMs, pass.lookUntilMs), pass.readAt + pass.queued, false});
        // A thread held up after its look (a busy computer, the link's lock
        // taken elsewhere) may find the buffer full at its read: its drop then
        // ends there, though the look saw room. Without a rate, nothing tells.
        if (rate > 0 && double(pass.queued + frame + TransitBytes) + sampledUntil(firstUntilMs) >= double(pass.buffer)) {
            Pin late = drop;
            late.most = sampledUntil(firstUntilMs) / double(frame) * double(every);
            addPin(late);
        }
    }
    // The second read call makes room again: a buffer that filled again
    // while the first was held up drops until then.
    if (pass.secondAt > pass.readAt && rate > 0
        && double(pass.queued + frame + TransitBytes) + sampledUntil(pass.secondUntilMs)
               >= double(pass.buffer + (pass.secondAt - pass.readAt)))
        addPin({pass.secondFromMs, std::max(pass.secondFromMs, pass.secondUntilMs),
                pass.secondAt + (pass.buffer > frame ? pass.buffer - frame + 1 : 0), true,
                sampledUntil(pass.secondUntilMs) / double(frame) * double(every)});
}

void InstantTimeline::addPin(const Pin &pin)
{
    if (pins.size() >= MostPins)
        pins.pop_front();
    // In stream order: a drop lies a buffer beyond where its read began,
    // past the looks of the passes that follow.
    auto at = pins.end();
    while (at != pins.begin() && std::prev(at)->end > pin.end)
        --at;
    pins.insert(at, pin);
}

quint64 InstantTimeline::decoded(const std::vector<FrameDecoder::Gap> &gaps, quint64 readStream, quint64 made,
                                 quint64 ringNext, const Layout &layout, StreamGapLog &log)
{
    pending.insert(pending.end(), gaps.begin(), gaps.end());
    quint64 settled = 0;
    while (!pins.empty() && readStream >= reachAfter(pins.front().end, layout)) {
        const Pin pin = pins.front();
        pins.pop_front();
        settled += settle(pin, readStream, made, ringNext, layout, log);
    }
    while (pending.size() > MostPending)
        settled += settleAsFound(log);
    lastReadStream = readStream;
    lastMade = made;
    lastRingNext = ringNext;
    lastLayout = layout;
    publishAnchor(readStream, made, ringNext, layout, log);
    return settled + std::exchange(settledAside, 0);
}

quint64 InstantTimeline::settle(const Pin &pin, quint64 readStream, quint64 made, quint64 ringNext,
                                const Layout &layout, StreamGapLog &log)
{
    const quint64 frame = layout.frame();
    const quint64 every = layout.every();
    Settling s;
    clockWindow(pin, layout, &s);
    // No look tells the rest of an open gap once the clock it was counted
    // against is gone (the rate unknown again).
    if (opened.active && !s.clock)
        closeOpen(nullptr, layout, log);
    s.lostAtEnd = lostTotal;
    s.mostLost = mostLost(made, layout);
    settleCounted(pin, pendingOfPin(pin, layout), layout, log, &s);

    const quint64 behind = readStream > pin.end ? (readStream - pin.end) / frame * every : 0;
    const quint64 madeAtEnd = made > behind ? made - behind : 0;
    if (pin.full && !s.dropped && s.clock)
        settleByClock(pin, madeAtEnd, made, ringNext, layout, log, &s);

    // The instant after a full queue's drop, or after a queue that was not
    // full, was sampled when the pass looked; not so when a gap lies among
    // the bytes on their way after that queue's end (a drop that a read
    // ended before the look: those bytes were sampled before it).
    if (!pending.empty() && pending.front().streamOffset <= reachAfter(pin.end, layout))
        s.gapOnTheWay = true;
    // Nor when a full buffer's drop may lie there, found or not: a look soon
    // after a read that made room in a full buffer, the link showing less
    // than it held.
    if (!pin.full && !pins.empty() && pins.front().full && pins.front().end <= reachAfter(pin.end, layout))
        s.gapOnTheWay = true;
    if (rate > 0 && !s.openedHere && (s.dropped || (!pin.full && !s.gapOnTheWay))) {
        Point p;
        p.fromMs = pin.fromMs;
        p.untilMs = pin.untilMs;
        p.above = pointSlack(layout);
        p.ring = ringNext > made - madeAtEnd ? ringNext - (made - madeAtEnd) : 0;
        if (s.dropped) {
            // Room was made at the read, and reached the amplifier about then.
            p.instant = s.afterDrop;
            p.below = p.above;
        } else {
            // The instants up to the queue's end were sampled; those on
            // their way may have been.
            p.instant = double(madeAtEnd) + double(s.lostAtEnd);
        }
        takePoint(p, layout, log);
    }
    return s.settled;
}

void InstantTimeline::takePoint(Point p, const Layout &layout, StreamGapLog &log)
{
    // What a gap left open lacks beyond its least, told against the clock
    // as it stood before the gap; the point then counts it too.
    if (opened.active)
        closeOpen(&p, layout, log);
    else
        checkCount(&p, layout, log);
    measureRatio(p);
    takeReference(p);
}

double InstantTimeline::pointSlack(const Layout &layout)
{
    return double((TransitBytes / layout.frame() + 2) * layout.every());
}

quint64 InstantTimeline::reachAfter(quint64 queueEnd, const Layout &layout)
{
    return queueEnd + TransitBytes + 2 * layout.frame();
}

size_t InstantTimeline::pendingOfPin(const Pin &pin, const Layout &layout) const
{
    const quint64 frame = layout.frame();
    const quint64 reach = reachAfter(pin.end, layout);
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
    pipelinesync::Locker lock(refMutex);
    // Counts that left the clock cannot be told against it until a look
    // starts a new basis.
    s->clock = ref.valid && rate > 0 && !refStale;
    if (!s->clock)
        return;
    // The pin's own grain: the instants on their way and a frame's, and the
    // milliseconds the clock reads whole.
    const double grain = pointSlack(layout) + (ratio + ratioSlack) * rate * 0.002;
    double early = 0;
    double late = 0;
    s->earliest = referenceInstant(pin.fromMs, &early) - early - grain;
    s->latest = referenceInstant(pin.untilMs, &late) + late + grain;
}

void InstantTimeline::settleCounted(const Pin &pin, size_t count, const Layout &layout, StreamGapLog &log,
                                    Settling *s)
{
    const quint64 frame = layout.frame();
    const size_t drops = count > 0 && pin.full && pending[count - 1].streamOffset + frame >= pin.end ? 1 : 0;
    checkFound(count - drops, layout, s);
    for (size_t i = 0; i < count; ++i) {
        StreamGapLog::Gap out;
        const FrameDecoder::Gap g = takePending(&out);
        const bool drop = drops > 0 && i + 1 == count;
        out.exact = drop || !s->counterDoubt;
        // The periods the next look may tell: none when the counter's
        // remainder is not to be trusted.
        quint64 step = layout.counterPeriod;
        if (drop) {
            // The counter gives the gap modulo its period; the clock how many
            // periods more: the first instant after it came when the pass looked.
            const double before = double(g.made) + double(lostTotal);
            bool exact = false;
            out.instants = g.instants;
            if (double(g.instants) > s->mostLost - double(lostTotal)
                || (s->clock && double(g.instants) > s->latest - before)) {
                // More than the crystal can have sampled: the counter stepped
                // back. The clock's least, as without a counter.
                out.instants = s->clock ? quint64(std::max(0.0, s->earliest - before - pointSlack(layout))) : 0;
                step = 0;
            } else if (s->clock) {
                out.instants = wholeGap(g.instants, s->earliest - before, s->latest - before, layout.counterPeriod,
                                        &exact);
                if (opened.active) {
                    // The clock tells what this drop and the open gap lack
                    // together beyond their counts: the open gap's when this
                    // read's drop can hold no further period, else both
                    // whole when that is surely nothing, else each as its least.
                    const quint64 more = out.instants - g.instants;
                    out.instants = g.instants;
                    if (double(g.instants + layout.counterPeriod) > pin.most) {
                        logOpen(more, exact, log);
                        exact = true;
                    } else {
                        exact = exact && more == 0;
                        if (exact)
                            logOpen(0, true, log);
                    }
                }
            }
            out.exact = exact;
        }
        lostTotal += out.instants;
        if (drop && !out.exact && s->clock) {
            // Its read took too long to tell the periods: the next look may.
            open(out, step, pin.fromMs, log);
            s->openedHere = true;
        } else {
            // Before any reading of the clock (or with the counted instants
            // gone from it) no look tells more: the least, and the count goes
            // on from it on a new basis.
            log.add(out);
            s->settled += out.instants;
            noteGap(out);
            if (!out.exact)
                countUncertain(pin.fromMs);
        }
        if (g.streamOffset <= pin.end)
            s->lostAtEnd = lostTotal;
        else
            s->gapOnTheWay = true;
        if (drop) {
            s->dropped = true;
            s->afterDrop = double(g.made) + double(lostTotal);
        }
    }
}

double InstantTimeline::mostLost(quint64 made, const Layout &layout) const
{
    pipelinesync::Locker lock(refMutex);
    if (!ref.valid || rate <= 0)
        return std::numeric_limits<double>::infinity();
    // Every packet made so far was sampled by the last read's end, and the
    // count never runs ahead of the amplifier (a reference the counted
    // instants left is behind it): what is lost beyond the packets made is
    // no more than the crystal can have sampled besides them.
    double slack = 0;
    return referenceInstant(lastReadMs, &slack) + slack + pointSlack(layout)
           + (ratio + ratioSlack) * rate * 0.002 - double(made);
}

void InstantTimeline::checkFound(size_t count, const Layout &layout, Settling *s)
{
    if (count == 0 || !layout.counter)
        return;
    const double room = s->mostLost - double(lostTotal);
    double found = 0;
    bool beyond = false;
    for (size_t i = 0; i < count; ++i) {
        found += double(pending[i].instants);
        beyond = beyond || found > room;
    }
    if (!beyond)
        return;
    // A counter that steps back (a glitch in the frames) seems to skip
    // nearly a period, more than the crystal can have sampled. Stepping on
    // again, it is right once more: its gaps here count together, modulo
    // its period, at the last of them (a step back and on again is none).
    const quint64 period = layout.counterPeriod;
    const quint64 net = quint64(found) % period;
    for (size_t i = 0; i + 1 < count; ++i)
        pending[i].instants = 0;
    pending[count - 1].instants = double(net) <= room ? net : 0;
    // Sure only when no further period fits.
    if (double(net) > room || double(net + period) <= room)
        s->counterDoubt = true;
}

void InstantTimeline::settleByClock(const Pin &pin, quint64 madeAtEnd, quint64 made, quint64 ringNext,
                                    const Layout &layout, StreamGapLog &log, Settling *s)
{
    const double before = double(madeAtEnd) + double(lostTotal);
    StreamGapLog::Gap out;
    out.source = StreamGapLog::Gap::Amplifier;
    out.ringPosition = ringNext > made - madeAtEnd ? ringNext - (made - madeAtEnd) : 0;
    if (opened.active) {
        // With a gap still open, what the clock tells beyond the count is
        // this read's drop and that gap's together: the open gap's, but for
        // what this drop can hold (with a counter, that saw none here: no
        // period unless it can hold one); both whole when that is surely
        // nothing; each as its least otherwise (none here).
        bool exact = false;
        if (!layout.counter) {
            const double least = s->earliest - before - pointSlack(layout) - pin.most;
            logOpen(quint64(std::max(0.0, least)), false, log);
        } else {
            const quint64 whole = wholeGap(0, s->earliest - before, s->latest - before, layout.counterPeriod, &exact);
            if (double(layout.counterPeriod) > pin.most) {
                logOpen(whole, exact, log);
            } else {
                exact = exact && whole == 0;
                logOpen(0, exact, log);
            }
        }
        s->openedHere = !exact;
        return;
    }
    bool mayBeMore = false;
    if (layout.counter) {
        // The counter skipped whole periods: it saw no gap.
        out.instants = wholeGap(0, s->earliest - before, s->latest - before, layout.counterPeriod, &out.exact);
        // Whole periods may be lost here or not.
        mayBeMore = !out.exact && s->latest - before >= double(layout.counterPeriod);
    } else {
        // The clock and the queue's end are known only so well: what is
        // beyond that is surely lost.
        const double least = s->earliest - before - pointSlack(layout);
        if (least > 0) {
            out.instants = quint64(least);
            out.exact = false;
        }
        mayBeMore = s->latest - before > 0;
    }
    // One count for the log and the clock: the least, until the next look
    // tells more.
    lostTotal += out.instants;
    s->lostAtEnd = lostTotal;
    s->dropped = out.instants > 0 || mayBeMore;
    s->afterDrop = double(madeAtEnd) + double(lostTotal);
    if (mayBeMore) {
        open(out, layout.counter ? layout.counterPeriod : 0, pin.fromMs, log);
        s->openedHere = true;
    } else if (out.instants > 0) {
        log.add(out);
        s->settled += out.instants;
        noteGap(out);
    }
}

void InstantTimeline::publishAnchor(quint64 readStream, quint64 made, quint64 ringNext, const Layout &layout,
                                    const StreamGapLog &log)
{
    Anchor a;
    a.ring = ringNext;
    // An open gap is not in the log yet: nor in the anchor's instant, which
    // counts the gaps logged before it.
    a.instant = double(made) + double(lostTotal) - (opened.active ? double(opened.gap.instants) : 0.0);
    a.logEnd = log.end();
    // A gap still to be settled lies at a pending gap's place, an open one's,
    // or at the end of a full queue the decoder has passed.
    a.settledRing = ringNext;
    if (!pending.empty())
        a.settledRing = std::min(a.settledRing, pending.front().ringPosition);
    if (opened.active)
        a.settledRing = std::min(a.settledRing, opened.gap.ringPosition);
    const quint64 frame = layout.frame();
    const quint64 every = layout.every();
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
        // The clock and the counter disagree (the clock is off by more than
        // it knows): the answer below its window, not sure.
        *exact = false;
        return found + quint64(std::max(0.0, last)) * period;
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
    // No look tells the rest of an open gap now.
    if (opened.active)
        closeOpen(nullptr, lastLayout, log);
    pins.clear();
    baseValid = false;
    publishAnchor(lastReadStream, lastMade, lastRingNext, lastLayout, log);
    return settled + std::exchange(settledAside, 0);
}

void InstantTimeline::lost(const StreamGapLog::Gap &gap, quint64 step, qint64 fromMs, StreamGapLog &log)
{
    lostTotal += gap.instants;
    if (gap.exact) {
        log.add(gap);
        return;
    }
    bool clock = false;
    {
        pipelinesync::Locker lock(refMutex);
        clock = ref.valid && rate > 0 && !refStale;
    }
    if (!clock) {
        // No clock to tell the rest: counted on from the least.
        log.add(gap);
        countUncertain(fromMs);
        return;
    }
    open(gap, step, fromMs, log);
}

void InstantTimeline::open(const StreamGapLog::Gap &gap, quint64 step, qint64 fromMs, StreamGapLog &log)
{
    if (opened.active) {
        // Two unknowns before one look: the look tells only their sum.
        // Both stay their least.
        closeOpen(nullptr, lastLayout, log);
        log.add(gap);
        if (gap.source != StreamGapLog::Gap::Link)
            settledAside += gap.instants;
        countUncertain(fromMs);
        return;
    }
    opened.active = true;
    opened.gap = gap;
    opened.step = step;
    opened.fromMs = fromMs;
}

void InstantTimeline::closeOpen(Point *point, const Layout &layout, StreamGapLog &log)
{
    if (!opened.active)
        return;
    bool exact = false;
    double extra = 0;
    if (point && ref.valid && rate > 0 && !refStale) {
        // The reference still counts as before the gap: where the clock
        // says the point's instant lies, less where the count put it, is
        // what the gap lacks beyond its least.
        double lo = 0;
        double hi = 0;
        pointWindow(*point, layout, &lo, &hi);
        extra = beyondCount(lo - point->instant - point->above, hi - point->instant + point->below, opened.step,
                            &exact);
    }
    const quint64 more = quint64(extra);
    if (point)
        point->instant += double(more);
    logOpen(more, exact, log);
}

void InstantTimeline::logOpen(quint64 more, bool exact, StreamGapLog &log)
{
    if (!opened.active)
        return;
    opened.active = false;
    StreamGapLog::Gap gap = opened.gap;
    gap.instants += more;
    gap.exact = exact;
    lostTotal += more;
    log.add(gap);
    noteGap(gap);
    if (!exact)
        countUncertain(opened.fromMs);
    // An outage's least was counted with it.
    if (gap.source == StreamGapLog::Gap::Link)
        linkResolved += more;
    else
        settledAside += gap.instants;
}

void InstantTimeline::pointWindow(const Point &point, const Layout &layout, double *lo, double *hi) const
{
    pipelinesync::Locker lock(refMutex);
    const double grain = pointSlack(layout) + (ratio + ratioSlack) * rate * 0.002;
    double early = 0;
    double late = 0;
    *lo = referenceInstant(point.fromMs, &early) - early - grain;
    *hi = referenceInstant(point.untilMs, &late) + late + grain;
}

double InstantTimeline::beyondCount(double least, double most, quint64 step, bool *exact)
{
    *exact = false;
    if (step == 0)
        return std::max(0.0, std::floor(least));
    const double p = double(step);
    const double first = std::max(0.0, std::ceil(least / p));
    const double last = std::floor(most / p);
    *exact = last == first;
    return last >= first ? first * p : std::max(0.0, last) * p;
}

void InstantTimeline::checkCount(Point *point, const Layout &layout, StreamGapLog &log)
{
    {
        pipelinesync::Locker lock(refMutex);
        if (!ref.valid || refStale || rate <= 0)
            return;
    }
    double lo = 0;
    double hi = 0;
    pointWindow(*point, layout, &lo, &hi);
    const double least = lo - point->instant - point->above;
    // The count may be right.
    if (least < 1.0)
        return;
    bool exact = false;
    const quint64 step = layout.counter ? layout.counterPeriod : 0;
    const quint64 more = quint64(beyondCount(least, hi - point->instant + point->below, step, &exact));
    if (more == 0)
        return;
    StreamGapLog::Gap gap;
    gap.source = StreamGapLog::Gap::Amplifier;
    gap.ringPosition = gapSinceReference ? lastGapRing : point->ring;
    gap.instants = more;
    gap.exact = exact;
    log.add(gap);
    settledAside += more;
    lostTotal += more;
    point->instant += double(more);
    if (!exact) {
        // Somewhere since the reference, the count stays short of the clock.
        qint64 since = 0;
        {
            pipelinesync::Locker lock(refMutex);
            since = ref.ms;
        }
        countUncertain(since);
    }
}

void InstantTimeline::noteGap(const StreamGapLog::Gap &gap)
{
    if (gap.source != StreamGapLog::Gap::Amplifier || gap.instants == 0)
        return;
    gapSinceReference = true;
    lastGapRing = gap.ringPosition;
}

void InstantTimeline::countUncertain(qint64 fromMs)
{
    baseValid = false;
    pipelinesync::Locker lock(refMutex);
    // The next point counts on a new basis from the gap on.
    if (!refStale || fromMs < staleFromMs)
        staleFromMs = fromMs;
    refStale = true;
}

double InstantTimeline::nominalSinceReference(const Reference &r, qint64 tMs) const
{
    // Before the last change of rate the amplifier sampled at the rate before it.
    if (rateChanged && tMs < rateFromMs && r.ms >= rateFromMs)
        return -(r.rate * double(r.ms - rateFromMs) + earlierRate * double(rateFromMs - tMs)) / 1000.0;
    return r.rate * double(tMs - r.ms) / 1000.0;
}

double InstantTimeline::referenceInstant(const Reference &r, qint64 tMs, double *slack) const
{
    const double nominal = nominalSinceReference(r, tMs);
    if (slack) {
        // The reference's own, and what the ratio leaves unknown since.
        *slack = r.slack + ratioSlack * std::abs(nominal);
        // When the amplifier took the rate in force is known only so well.
        if (r.carried && tMs >= rateFromMs)
            *slack += r.rate * double(LooseMs) / 1000.0;
    }
    return r.instant + ratio * nominal;
}

void InstantTimeline::measureRatio(const Point &point)
{
    // Measured at the rate in force only.
    if (rateChanged && point.fromMs < rateFromMs)
        return;
    if (!baseValid) {
        // A tight look starts the measure.
        if (point.untilMs - point.fromMs <= TightMs) {
            base = point;
            baseValid = true;
        }
        return;
    }
    // The clock reads whole milliseconds: each point lies within its span
    // and one more.
    const double shortest = double(point.fromMs - base.untilMs - 1);
    const double longest = double(point.untilMs + 1 - base.fromMs);
    if (shortest < double(MeasureAfterMs) || rate <= 0)
        return;
    const double counted = point.instant - base.instant;
    const double perMs = rate / 1000.0;
    double low = (counted - point.below - base.above) / (longest * perMs);
    double high = (counted + point.above + base.below) / (shortest * perMs);
    if (!(low <= high))
        return;
    // Every measure holds (the counts between were certain): together they
    // hold the ratio. One that holds with none before stands alone.
    if (measured && std::max(low, measuredLow) <= std::min(high, measuredHigh)) {
        low = std::max(low, measuredLow);
        high = std::min(high, measuredHigh);
    }
    measured = true;
    measuredLow = low;
    measuredHigh = high;
    // The rule stands while a measure covers it and is less than twice as
    // wide: the crystal lies about a measure's middle, and one beyond the
    // rule would leave part of it out. A wider measure tells nothing of the
    // rule, one that leaves part of it out tells the crystal may lie beyond:
    // those stand as measured, within what a crystal may be.
    const double rule = UsualClockOffset;
    const bool confirms = low <= 1.0 - rule && high >= 1.0 + rule && high - low < 4.0 * rule;
    double lowest = std::max(low, 1.0 - (confirms ? rule : MostClockOffset));
    double highest = std::min(high, 1.0 + (confirms ? rule : MostClockOffset));
    if (lowest > highest) {
        lowest = low;
        highest = high;
    }
    // The nominal rate while the measures allow it (a crystal is seldom
    // far off, and a wide measure's middle may be).
    pipelinesync::Locker lock(refMutex);
    ratio = std::clamp(1.0, lowest, highest);
    ratioSlack = std::max(ratio - lowest, highest - ratio);
}

void InstantTimeline::takeReference(const Point &point)
{
    const qint64 span = point.untilMs - point.fromMs;
    const qint64 mid = point.fromMs + span / 2;
    const bool beforeChange = rateChanged && point.fromMs < rateFromMs;
    pipelinesync::Locker lock(refMutex);
    // Its instant was sampled before the rate in force began: the clock
    // would run at the new rate from there. The reference carried over the
    // change (or none) stands until a look made since; one the counted
    // instants left is carried from here, at the rate before when known.
    if (beforeChange && (!ref.valid || !refStale || earlierRate <= 0))
        return;
    // Half its span at the amplifier's fastest, a whole millisecond read.
    const double slack = std::max(point.below, point.above) + (ratio + ratioSlack) * rate * double(span + 1) / 2000.0;
    if (ref.valid && !refStale) {
        // A reference ages (the two clocks part by what the ratio leaves
        // unknown): a wider look is better once it is old enough.
        double aged = 0;
        referenceInstant(mid, &aged);
        if (slack > aged)
            return;
    }
    if (refStale && ref.valid) {
        // The counted instants left the clock: readings of times before the
        // gap keep the basis they had, those after it take this one.
        earlier.push_back({basisFromMs, basis, ref});
        if (earlier.size() > MostBases)
            earlier.pop_front();
        ++basis;
        basisFromMs = std::min(staleFromMs, mid);
    }
    refStale = false;
    gapSinceReference = false;
    ref.valid = true;
    ref.carried = false;
    ref.ms = mid;
    ref.instant = point.instant;
    ref.rate = rate;
    ref.slack = slack;
    if (beforeChange) {
        const double nominal = earlierRate * double(std::max<qint64>(rateFromMs - mid, 0)) / 1000.0;
        ref.instant += ratio * nominal;
        ref.slack += ratioSlack * nominal;
        ref.ms = std::max(mid, rateFromMs);
        ref.carried = true;
    }
}

bool InstantTimeline::instantsBetween(qint64 fromMs, qint64 toMs, double *instants, double *slack) const
{
    pipelinesync::Locker lock(refMutex);
    if (!(ref.rate > 0))
        return false;
    const double nominal = ref.rate * double(toMs - fromMs) / 1000.0;
    *instants = ratio * nominal;
    // What the ratio leaves unknown, and a millisecond read at each end.
    *slack = ratioSlack * std::abs(nominal) + (ratio + ratioSlack) * ref.rate * 0.002;
    return true;
}

bool InstantTimeline::read(qint64 tMs, Reading *out) const
{
    pipelinesync::Locker lock(refMutex);
    if (!ref.valid)
        return false;
    // The basis in force at that time: a time before the last one's start
    // reads on the one it had.
    const Reference *r = &ref;
    quint64 number = basis;
    if (tMs < basisFromMs) {
        for (auto b = earlier.rbegin(); b != earlier.rend(); ++b) {
            r = &b->ref;
            number = b->number;
            if (tMs >= b->fromMs)
                break;
        }
    }
    out->instant = referenceInstant(*r, tMs, &out->slack);
    // What the clock may have drifted since its reference: the reference's
    // own grain is the same for every reading near it.
    out->slack = std::max(0.0, out->slack - r->slack);
    out->width = r->slack;
    out->basis = number;
    return true;
}

bool InstantTimeline::instantAt(qint64 tMs, double *instant) const
{
    Reading r;
    if (!read(tMs, &r))
        return false;
    *instant = r.instant;
    return true;
}
