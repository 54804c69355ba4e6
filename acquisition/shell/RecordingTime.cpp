#include "acquisition/shell/RecordingTime.h"

#include "common/pipeline/BufferManager.h"
#include "common/pipeline/DataPacket.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

void RecordingTime::start(quint64 first, quint64 logCursor, double samplingRate, ClockReading atStart,
                          Anchor at)
{
    started = true;
    from = first;
    cursor = logCursor;
    rate = samplingRate;
    startClock = atStart;
    anchor = at;
    groups.clear();
    logged.clear();
    processed = 0;
    marked = false;
    made = 0;
    lost = 0;
    lostExact = true;
    openingRing = from;
    // Behind the amplifier by more than the stream's lag: the packets first
    // received were sampled before the start.
    opened = !timed() || startClock.instant - instantOfRing(from) <= double(latencyInstants(rate));
}

void RecordingTime::start(quint64 first, quint64 logCursor, double samplingRate, ClockReading atStart)
{
    start(first, logCursor, samplingRate, atStart, Anchor());
}

quint64 RecordingTime::startCursor(quint64 logEnd, const Anchor &anchor)
{
    // The gaps logged shortly before the anchor tell the instants of the
    // packets between the start and it.
    constexpr quint64 Before = 256;
    if (!anchor.known)
        return logEnd;
    return std::min(logEnd, anchor.logEnd > Before ? anchor.logEnd - Before : 0);
}

double RecordingTime::instantOfRing(quint64 ring) const
{
    double instant = anchor.instant + (double(ring) - double(anchor.ring));
    for (const Logged &l : logged) {
        if (l.number >= anchor.logEnd) {
            if (l.gap.ringPosition <= ring)
                instant += double(l.gap.instants);
        } else if (l.gap.ringPosition > ring && l.gap.ringPosition <= anchor.ring) {
            instant -= double(l.gap.instants);
        }
    }
    return instant;
}

quint64 RecordingTime::firstAtStart() const
{
    const double behind = startClock.instant - instantOfRing(from);
    if (behind <= 0)
        return from;
    // The instants grow by one a packet at least: the first one at or after
    // the start lies within `behind` packets.
    quint64 low = from;
    quint64 high = from + quint64(std::ceil(behind));
    while (low < high) {
        const quint64 mid = low + (high - low) / 2;
        if (instantOfRing(mid) >= startClock.instant)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

bool RecordingTime::decideOpening(quint64 settledRing, bool now)
{
    if (!started || opened)
        return opened;
    const quint64 first = firstAtStart();
    // The packet before it must be final: a gap found later before it
    // would make an earlier packet the first.
    if (!now && first > settledRing)
        return false;
    openingRing = first;
    opened = true;
    process();
    const double lost = lead();
    if (lost > double(latencyInstants(rate))) {
        // Said at the files' start.
        Group g;
        g.lead = true;
        g.entry.instants = quint64(std::llround(lost));
        g.entry.sources = 0;
        for (const Logged &l : logged)
            if (l.gap.ringPosition == openingRing) {
                g.entry.sources |= quint8(1u << l.gap.source);
                g.entry.exact = g.entry.exact && l.gap.exact;
            }
        if (!g.entry.sources)
            g.entry.sources = quint8(1u << StreamGapLog::Gap::Amplifier);
        groups.insert(groups.begin(), g);
    }
    return true;
}

qint64 RecordingTime::laterStartMs() const
{
    const double lost = lead();
    if (!opened || !(rate > 0) || lost <= double(latencyInstants(rate)))
        return 0;
    return std::llround(lost * 1000.0 / rate);
}

quint64 RecordingTime::surelyBefore(quint64 settledRing) const
{
    if (!started || !timed())
        return 0;
    const quint64 first = opened ? openingRing : std::min(firstAtStart(), settledRing);
    return first > from ? first - from : 0;
}

double RecordingTime::lead() const
{
    return timed() ? std::max(0.0, instantOfRing(openingRing) - startClock.instant) : 0.0;
}

void RecordingTime::collect(const StreamGapLog &log)
{
    if (!started)
        return;
    quint64 number = 0;
    const std::vector<StreamGapLog::Gap> gaps = log.since(cursor, &cursor, &number);
    for (const StreamGapLog::Gap &gap : gaps) {
        const quint64 at = number++;
        // A ring that stays full drops block after block at one place: one
        // gap there, so that a long drop costs no memory.
        if (!logged.empty()) {
            Logged &last = logged.back();
            // Not across the anchor's or the stop's mark, which tell such gaps apart.
            if (last.gap.ringPosition == gap.ringPosition && last.gap.source == gap.source
                && (last.number >= anchor.logEnd) == (at >= anchor.logEnd)
                && (!marked || (last.number < stopCursor) == (at < stopCursor))) {
                last.gap.instants += gap.instants;
                last.gap.exact = last.gap.exact && gap.exact;
                // Already placed: the rest is placed as a gap of its own there.
                if (processed == logged.size())
                    process(at, gap);
                continue;
            }
        }
        logged.push_back({at, gap});
    }
    if (opened)
        process();
}

void RecordingTime::process()
{
    for (; processed < logged.size(); ++processed)
        process(logged[processed].number, logged[processed].gap);
}

void RecordingTime::process(quint64 at, const StreamGapLog::Gap &gap)
{
    if (gap.ringPosition < openingRing)
        return;
    // Lost before the mark: logged before it, or lying before a packet
    // the recording holds (a gap is found before the packet after it is put).
    // One before the files' first packet is the lead, which the clock
    // tells where it can.
    const bool beforeMark = !marked || at < stopCursor || gap.ringPosition - from < made;
    if (beforeMark && !(timed() && gap.ringPosition == openingRing)) {
        lost += gap.instants;
        lostExact = lostExact && gap.exact;
    }
    // Before the first packet: not inside the files.
    if (gap.ringPosition > openingRing)
        add(gap);
}

void RecordingTime::markStop(quint64 logCursor, quint64 packets)
{
    marked = true;
    stopCursor = logCursor;
    made = packets;
}

void RecordingTime::add(const StreamGapLog::Gap &gap)
{
    const quint64 sample = gap.ringPosition - openingRing;
    // Gaps are not logged in the files' order (a ring drop is logged at
    // once, the amplifier's gap before it once the clock settles it): a gap
    // joins the entry that lies within a second of samples of it, and the
    // entry stands at the last of its gaps. One entry per place.
    for (auto g = groups.rbegin(); g != groups.rend(); ++g) {
        if (g->handedOut || g->lead)
            break;
        const quint64 at = g->entry.sample;
        const quint64 apart = sample > at ? sample - at : at - sample;
        if (double(apart) >= rate && sample > at)
            break;
        if (double(apart) >= rate)
            continue;
        g->entry.sample = std::max(at, sample);
        g->entry.instants += gap.instants;
        g->entry.exact = g->entry.exact && gap.exact;
        g->entry.sources |= quint8(1u << gap.source);
        addMember(&*g, sample, gap);
        return;
    }
    Group g;
    g.entry.sample = sample;
    g.entry.instants = gap.instants;
    g.entry.exact = gap.exact;
    g.entry.sources = quint8(1u << gap.source);
    addMember(&g, sample, gap);
    // In the files' order.
    auto at = groups.end();
    while (at != groups.begin() && std::prev(at)->entry.sample > sample && !std::prev(at)->lead)
        --at;
    groups.insert(at, g);
}

QVector<RecordingTime::Entry> RecordingTime::settled(quint64 written, quint64 settledRing)
{
    QVector<Entry> out;
    if (!opened)
        return out;
    for (Group &g : groups) {
        if (g.handedOut)
            continue;
        // Another gap may still join it until the files hold a second beyond
        // it and no gap still to be found can lie there.
        if (double(g.entry.sample) + rate > double(written) || openingRing + g.entry.sample >= settledRing)
            break;
        g.handedOut = true;
        out.append(g.entry);
    }
    return out;
}

void RecordingTime::addMember(Group *g, quint64 sample, const StreamGapLog::Gap &gap)
{
    // One member per place and source: a long drop at one place costs no memory.
    if (!g->members.empty()) {
        auto &last = g->members.back();
        if (last.first == sample && last.second.source == gap.source) {
            last.second.instants += gap.instants;
            last.second.exact = last.second.exact && gap.exact;
            return;
        }
    }
    g->members.push_back({sample, gap});
}

bool RecordingTime::insidePart(const Group &g, quint64 written, Entry *out)
{
    Entry e;
    bool any = false;
    for (const auto &m : g.members) {
        if (m.first >= written)
            continue;
        e.sample = any ? std::max(e.sample, m.first) : m.first;
        e.instants += m.second.instants;
        e.exact = e.exact && m.second.exact;
        e.sources |= quint8(1u << m.second.source);
        any = true;
    }
    if (any)
        *out = e;
    return any;
}

double RecordingTime::sinceStart(quint64 sample) const
{
    if (timed())
        return instantOfRing(openingRing + sample) - startClock.instant;
    double before = 0;
    for (const Logged &l : logged)
        if (l.gap.ringPosition >= openingRing && l.gap.ringPosition - openingRing <= sample)
            before += double(l.gap.instants);
    return double(sample) + before;
}

quint64 RecordingTime::sampleAt(double instants) const
{
    std::vector<const StreamGapLog::Gap *> inside;
    for (const Logged &l : logged)
        if (l.gap.ringPosition > openingRing)
            inside.push_back(&l.gap);
    std::stable_sort(inside.begin(), inside.end(), [](const StreamGapLog::Gap *a, const StreamGapLog::Gap *b) {
        return a->ringPosition < b->ringPosition;
    });
    double before = timed() ? lead() : 0.0;
    if (!timed())
        for (const Logged &l : logged)
            if (l.gap.ringPosition == openingRing)
                before += double(l.gap.instants);
    if (instants < before)
        return 0;
    for (const StreamGapLog::Gap *g : inside) {
        const double sample = double(g->ringPosition - openingRing);
        if (instants < before + sample)
            break;
        // Inside the gap: its place.
        if (instants < before + sample + double(g->instants))
            return quint64(sample);
        before += double(g->instants);
    }
    return quint64(std::max(0.0, std::floor(instants - before)));
}

QVector<RecordingTime::Entry> RecordingTime::finish(quint64 written, bool autoStopped, ClockReading atStop,
                                                   bool counted, Figure *figure)
{
    decideOpening(0, true);
    QVector<Entry> out;
    quint64 inFiles = 0;
    bool exact = true;
    for (Group &g : groups) {
        // A gap at the files' end is no gap inside them; those of its group
        // before it are.
        Entry inside = g.entry;
        if (g.entry.sample >= written && !insidePart(g, written, &inside))
            continue;
        if (!g.lead)
            inFiles += inside.instants;
        exact = exact && inside.exact;
        if (!g.handedOut) {
            g.handedOut = true;
            out.append(inside);
        }
    }
    Figure f;
    const quint64 skipped = openingRing - from;
    const quint64 received = made > skipped ? made - skipped : 0;
    if (autoStopped) {
        // It reached its set length and holds what it was to hold: what it
        // lacks lies inside.
        f.instants = inFiles + quint64(std::llround(lead()));
        f.atLeast = !exact;
    } else {
        f.instants = lost + quint64(std::llround(lead())) + (received > written ? received - written : 0);
        f.atLeast = !lostExact;
        if (startClock.known && atStop.known) {
            // What the amplifier sampled from the start to the stop and the
            // files lack beyond that: held in its buffer at the stop, or lost
            // where the log does not know yet. Within the pipeline's own lag
            // it is no loss.
            const double byClock = atStop.instant - startClock.instant - double(written);
            const double beyond = byClock - double(f.instants);
            const double lag = double(latencyInstants(rate));
            // With a counter, the clock at both ends tells the rest: no bound.
            if (counted)
                f.atLeast = false;
            if (beyond > lag) {
                if (counted) {
                    f.instants += quint64(std::llround(beyond));
                } else {
                    f.instants += quint64(std::llround(beyond - lag));
                    f.atLeast = true;
                }
            }
        }
    }
    if (figure)
        *figure = f;
    started = false;
    return out;
}

QString RecordingTime::secondsText(quint64 instants, double samplingRate)
{
    const double s = samplingRate > 0 ? double(instants) / samplingRate : 0;
    return !(samplingRate > 0) ? QStringLiteral("?")
           : s >= 0.1          ? QString::number(s, 'f', 1)
                               : QString::number(s, 'g', 2);
}

QString RecordingTime::entryText(const Entry &entry, double samplingRate)
{
    QStringList why;
    if (entry.sources & (1u << StreamGapLog::Gap::Amplifier))
        why << QStringLiteral("the amplifier's buffer overflowed while the program did not read it");
    if (entry.sources & (1u << StreamGapLog::Gap::Link))
        why << QStringLiteral("the USB link was lost");
    if (entry.sources & (1u << StreamGapLog::Gap::Ring))
        why << QStringLiteral("the program could not keep up with the data stream");
    return QStringLiteral("%1%2 samples (%3 s) are missing before this point: %4")
        .arg(entry.exact ? QString() : QStringLiteral("At least "))
        .arg(entry.instants)
        .arg(samplingRate > 0 ? QString::number(double(entry.instants) / samplingRate, 'f', 3) : QStringLiteral("?"))
        .arg(why.join(QStringLiteral("; ")));
}

quint64 RecordingTime::latencyInstants(double samplingRate)
{
    // The device's pacing (10 ms of frames), the clock's milliseconds and
    // the transfers on their way; a block staged by the device and one by
    // the manager.
    const double ms = samplingRate > 0 ? samplingRate * 0.025 : 0;
    return quint64(ms) + 2 * quint64(BufferManager<DataPacket>::BlockSize);
}
