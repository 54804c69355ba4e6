#include "acquisition/shell/RecordingTime.h"

#include "common/pipeline/BufferManager.h"
#include "common/pipeline/DataPacket.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Gaps the device logs after others that lie beyond them (a gap of the
// amplifier's buffer waits for the look at the queue after it; ring drops
// are logged at once): how far back in the log a start reads past the
// last gap before its first packet.
constexpr size_t LateLogged = 256;

} // namespace

void RecordingTime::start(quint64 logCursor, quint64 lowestFirst, double samplingRate, bool isTimed)
{
    *this = RecordingTime();
    started = true;
    timed = isTimed;
    rate = samplingRate;
    cursor = logCursor;
    lowestFrom = lowestFirst;
}

quint64 RecordingTime::startCursor(const StreamGapLog &log, quint64 lowestFrom)
{
    quint64 first = 0;
    quint64 next = 0;
    const std::vector<StreamGapLog::Gap> gaps = log.since(0, &next, &first);
    size_t i = gaps.size();
    while (i > 0 && gaps[i - 1].ringPosition > lowestFrom)
        --i;
    return first + (i > LateLogged ? i - LateLogged : 0);
}

void RecordingTime::setStart(double instant, double slack, quint64 basis)
{
    if (opened && timed)
        return;
    hasStart = true;
    startAt = instant;
    startSlack = std::max(0.0, slack);
    startBasis = basis;
    // A set length ends at S + the length, as well as S is known.
    if (lengthSet && !ended && (!hasStop || stopByLength))
        takeLengthAsStop();
}

void RecordingTime::takeLengthAsStop()
{
    hasStop = true;
    stopByLength = true;
    stopAt = startAt + length;
    stopSlack = startSlack;
    stopBasis = startBasis;
}

void RecordingTime::setLength(double instants)
{
    lengthSet = instants > 0;
    length = std::max(0.0, instants);
    if (lengthSet && hasStart && !ended && (!hasStop || stopByLength))
        takeLengthAsStop();
}

void RecordingTime::stopAtLength()
{
    if (!lengthSet || !hasStart || ended)
        return;
    takeLengthAsStop();
    lengthReached = true;
}

bool RecordingTime::endSettled(quint64 settledRing) const
{
    if (!timed || !hasStart || !hasStop || !base.known || !opened)
        return false;
    return firstAtOrAfter(stopUsed()) < settledRing;
}

bool RecordingTime::startLoose() const
{
    return startSlack > double(latencyInstants(rate));
}

bool RecordingTime::stopLoose() const
{
    return stopSlack > double(latencyInstants(rate));
}

void RecordingTime::setAnchor(const Anchor &a)
{
    if (timed && !base.known && a.known)
        base = a;
}

void RecordingTime::setStartMark(quint64 putCount)
{
    startPut = putCount;
}

void RecordingTime::setFrom(quint64 ring, bool whole)
{
    if (hasFrom)
        return;
    hasFrom = true;
    fromWhole = whole;
    from = ring;
    // Nothing before it is in the files.
    if (opened && openingRing < from)
        openingRing = from;
    if (ended && endRing < openingRing)
        endRing = openingRing;
    if (!timed) {
        // Counted from the first packet put after the act (the writer may
        // receive some put before it, which the manager had not offered
        // yet); the gaps logged since the start may lie before it.
        base.known = true;
        base.ring = std::max(from, startPut);
        base.instant = 0;
        base.logEnd = cursor;
        lowest = base.ring;
    }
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
        // gap there, so that a long drop costs no memory. Not across the
        // anchor, which counts those logged before it.
        if (!logged.empty()) {
            Logged &last = logged.back();
            // Nor across the stop's act, which tells those lost before it.
            const bool sameSide = (!base.known || (last.number >= base.logEnd) == (at >= base.logEnd))
                                  && (!stopPutKnown || (last.number < stopLogEnd) == (at < stopLogEnd));
            if (!last.said && last.gap.ringPosition == gap.ringPosition && last.gap.source == gap.source && sameSide) {
                last.gap.instants += gap.instants;
                last.gap.exact = last.gap.exact && gap.exact;
                continue;
            }
        }
        logged.push_back({at, gap, false});
    }
}

double RecordingTime::instantOfRing(quint64 ring) const
{
    // Gaps logged after the anchor are not in its instant: they add to the
    // packets after them. Those logged before it are: they come off the
    // packets before them, back to the anchor's.
    double instant = base.instant + (double(ring) - double(base.ring));
    walk([&](size_t, const Logged &l) {
        const StreamGapLog::Gap &g = l.gap;
        if (l.number >= base.logEnd) {
            if (g.ringPosition <= ring)
                instant += double(g.instants);
        } else if (g.ringPosition > ring && g.ringPosition <= base.ring) {
            instant -= double(g.instants);
        }
    });
    return instant;
}

quint64 RecordingTime::firstAtOrAfter(double instant) const
{
    const quint64 first = hasFrom ? from : lowestFrom;
    const double atFirst = instantOfRing(first);
    if (atFirst >= instant)
        return first;
    // The instants grow by one a packet at least: the first one at or after
    // `instant` lies within that many packets.
    quint64 low = first + 1;
    quint64 high = first + quint64(std::ceil(instant - atFirst));
    while (low < high) {
        const quint64 mid = low + (high - low) / 2;
        if (instantOfRing(mid) >= instant)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

bool RecordingTime::decideOpening(quint64 settledRing, bool now, quint64 lastRing)
{
    if (!started || opened)
        return opened;
    if (!timed || !hasStart || !base.known) {
        // Untimed, or the device never told where S lies: the first packet
        // received (none received: where the stop found the stream).
        if ((timed || !hasFrom) && !now)
            return false;
        openingRing = hasFrom ? std::max(from, timed ? from : startPut) : stopPutKnown ? stopPutCount : lowestFrom;
        opened = true;
        return true;
    }
    // A reading of S whose clock may have drifted by more than the stream's
    // lag since its look (the crystal not measured yet, a rate just taken)
    // is followed by a tighter one at the next look: what lies around it
    // waits.
    if (!now && !looseStartAccepted && startLoose())
        return false;
    const quint64 first = firstAtOrAfter(startOfRecording());
    // The packets up to it must be final: a gap found later before it
    // would make another packet the first, and one at it the lead larger.
    if (!now && first >= settledRing)
        return false;
    // At once: no later than what the device made (a device that never
    // reached S opens where it stopped).
    openingRing = hasFrom ? std::max(std::min(first, std::max(lastRing, from)), from) : std::min(first, lastRing);
    // Decided once: a gap found later at the writer's first packet moves
    // neither the files' start nor a set length's end.
    if (hasFrom) {
        fixedStart = startOfRecording();
        startFixed = true;
    }
    opened = true;
    return true;
}

void RecordingTime::openedAt(quint64 ring)
{
    if (!started)
        return;
    opened = true;
    openingRing = ring;
    if (ended && endRing < openingRing)
        endRing = openingRing;
}

quint64 RecordingTime::surelyBefore(quint64 settledRing) const
{
    if (!timed || !hasFrom || !hasStart || !base.known)
        return 0;
    // The earliest S may yet be read.
    const double earliest = std::max(startAt - startDoubt, afterPrevious());
    const quint64 first = opened ? openingRing : std::min(firstAtOrAfter(earliest), settledRing);
    return first > from ? first - from : 0;
}

double RecordingTime::afterPrevious() const
{
    if (!timed || !hasFrom || !fromWhole || !base.known)
        return -std::numeric_limits<double>::infinity();
    // The writer received every packet offered from the act on: the one
    // before its first was sampled before the act, and so were the instants
    // up to the first that no gap lost.
    double after = instantOfRing(from);
    walk([&](size_t, const Logged &l) {
        if (l.gap.ringPosition == from)
            after -= double(l.gap.instants);
    });
    return after;
}

double RecordingTime::startOfRecording() const
{
    if (startFixed)
        return fixedStart;
    // The clock tells S only so well: the recording begins after the
    // instants surely sampled before the act.
    return std::max(startUsed(), afterPrevious());
}

double RecordingTime::lead() const
{
    if (!opened || !hasStart || !base.known)
        return 0.0;
    // The instants sampled from S on before the first one the files hold.
    double lost = std::max(0.0, instantOfRing(openingRing) - std::ceil(startOfRecording()));
    // Never more than the recording lasted (a program behind by more than
    // the whole recording).
    if (hasStop)
        lost = std::min(lost, std::max(0.0, std::ceil(stopUsed()) - std::ceil(startOfRecording())));
    return lost;
}

qint64 RecordingTime::laterStartMs() const
{
    if (!timed || !(rate > 0) || !opened || !hasStart || !base.known)
        return 0;
    // When the files' first sample was taken, after S.
    double after = std::max(0.0, instantOfRing(openingRing) - startOfRecording());
    if (hasStop)
        after = std::min(after, std::max(0.0, stopUsed() - startOfRecording()));
    return std::llround(after * 1000.0 / rate);
}

void RecordingTime::setStop(double instant, double slack, quint64 basis)
{
    if (ended || lengthReached)
        return;
    if (lengthSet && hasStart && instant >= startOfRecording() + length) {
        // The set length is the act: exactly that long after S.
        takeLengthAsStop();
        return;
    }
    stopByLength = false;
    hasStop = true;
    stopAt = instant;
    stopSlack = std::max(0.0, slack);
    stopBasis = basis;
}

void RecordingTime::setElapsed(double instants, double slack)
{
    hasElapsed = true;
    elapsed = instants;
    elapsedSlack = slack;
}

void RecordingTime::setStopPut(quint64 putCount, quint64 logEnd)
{
    if (stopPutKnown)
        return;
    stopPutKnown = true;
    stopPutCount = putCount;
    stopLogEnd = logEnd;
}

bool RecordingTime::decideEnd(quint64 settledRing, quint64 lastRing, bool now)
{
    if (!started || ended)
        return ended;
    if (!decideOpening(settledRing, now, lastRing))
        return false;
    quint64 e = openingRing;
    if (timed && hasStart && hasStop && base.known) {
        e = firstAtOrAfter(stopUsed());
        if (!now && e >= settledRing)
            return false;
        // The device never reached T: what it made goes.
        if (now)
            e = std::min(e, std::max(lastRing, openingRing));
    } else if (stopPutKnown) {
        // A gap the device may still find before it counts.
        if (!now && stopPutCount > settledRing)
            return false;
        e = stopPutCount;
    } else if (!now) {
        return false;
    }
    endRing = std::max(e, openingRing);
    ended = true;
    return true;
}

quint64 RecordingTime::surelyInside(quint64 settledRing) const
{
    if (!hasFrom)
        return 0;
    quint64 e = from;
    if (ended)
        e = endRing;
    else if (timed && hasStart && hasStop && base.known)
        e = std::min(firstAtOrAfter(stopUsed()), settledRing);
    else if (!timed && stopPutKnown)
        e = stopPutCount;
    return e > from ? e - from : 0;
}

bool RecordingTime::isSettled(double instant, quint64 settledRing) const
{
    if (!opened)
        return false;
    if (!timed || !base.known)
        return true;
    return firstAtOrAfter(instant) < settledRing;
}

quint64 RecordingTime::sampleAt(double instants, quint64 written) const
{
    if (!opened || !base.known)
        return 0;
    // No later than the files' end: where it was decided, or where T will
    // put it once the device reaches T (an entry made after T, placed
    // before); nor past what they hold.
    const quint64 end = ended                                ? endRing
                        : timed && hasStart && hasStop ? firstAtOrAfter(stopUsed())
                                                             : ~quint64(0);
    const quint64 r = std::min(firstAtOrAfter(startOfRecording() + instants), end);
    return std::min(r > openingRing ? r - openingRing : 0, written);
}

double RecordingTime::sinceStart(quint64 sample) const
{
    if (!base.known)
        return double(sample);
    return instantOfRing(openingRing + sample) - startOfRecording();
}

void RecordingTime::add(Entry *entry, const Entry &more)
{
    // An entry stands at the last of its gaps and counts them all.
    entry->sample = entry->sources == 0 ? more.sample : std::max(entry->sample, more.sample);
    entry->instants += more.instants;
    entry->exact = entry->exact && more.exact;
    entry->sources |= more.sources;
}

RecordingTime::Entry RecordingTime::entryOf(quint64 sample, const StreamGapLog::Gap &gap)
{
    Entry e;
    e.sample = sample;
    e.instants = gap.instants;
    e.exact = gap.exact;
    e.sources = quint8(1u << gap.source);
    return e;
}

std::vector<RecordingTime::Place> RecordingTime::places(quint64 written, bool unsaidOnly) const
{
    std::vector<std::pair<quint64, size_t>> inside;
    walk([&](size_t i, const Logged &l) {
        const quint64 p = l.gap.ringPosition;
        // At the files' first sample it is the lead's; at their end the tail's.
        if ((unsaidOnly && l.said) || p <= openingRing || p - openingRing >= written)
            return;
        inside.push_back({p - openingRing, i});
    });
    std::stable_sort(inside.begin(), inside.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    std::vector<Place> out;
    for (const auto &s : inside) {
        if (out.empty() || out.back().entry.sample != s.first)
            out.push_back(Place());
        add(&out.back().entry, entryOf(s.first, logged[s.second].gap));
        out.back().gaps.push_back(s.second);
    }
    return out;
}

std::vector<RecordingTime::Place> RecordingTime::joined(const std::vector<Place> &each) const
{
    // Gaps are not found in the files' order (a ring drop is logged at once,
    // the amplifier's gap before it once the clock settles it): those less
    // than a second of samples apart make one entry, at the last of them.
    std::vector<Place> out;
    for (const Place &p : each) {
        if (!out.empty() && double(p.entry.sample - out.back().entry.sample) < rate) {
            Place &g = out.back();
            add(&g.entry, p.entry);
            g.gaps.insert(g.gaps.end(), p.gaps.begin(), p.gaps.end());
            continue;
        }
        out.push_back(p);
    }
    return out;
}

RecordingTime::Entry RecordingTime::say(const Place &p)
{
    for (size_t i : p.gaps)
        logged[i].said = true;
    return p.entry;
}

bool RecordingTime::takeLead(quint64 settledRing, Entry *entry)
{
    if (leadSaid || !timed || !opened || openingRing >= settledRing)
        return false;
    leadSaid = true;
    // A gap at the files' first sample loses what lies between S and it; so
    // does a start come to so late that what was sampled since is gone.
    Entry e;
    walk([&](size_t, const Logged &l) {
        if (l.gap.ringPosition == openingRing) {
            e.sources |= quint8(1u << l.gap.source);
            e.exact = e.exact && l.gap.exact;
        }
    });
    if (!fromWhole && openingRing == from)
        e.sources |= quint8(1u << Late);
    const double lost = lead();
    if (!e.sources || lost < 1.0)
        return false;
    e.sample = 0;
    e.instants = quint64(std::llround(lost));
    *entry = e;
    return true;
}

QVector<RecordingTime::Entry> RecordingTime::settled(quint64 written, quint64 settledRing)
{
    QVector<Entry> out;
    if (!decideOpening(settledRing, false))
        return out;
    Entry lead;
    if (takeLead(settledRing, &lead))
        out.append(lead);
    for (const Place &g : joined(places(written, true))) {
        // Another gap may still join it until the files hold a second beyond
        // it and the device has settled that second.
        const double last = double(g.entry.sample);
        if (last + rate > double(written) || double(openingRing) + last + rate >= double(settledRing))
            break;
        out.append(say(g));
    }
    return out;
}

double RecordingTime::tail() const
{
    if (!timed || !hasStop || !ended || !base.known)
        return 0.0;
    // Files that hold nothing: all of the recording but its lead.
    if (endRing <= openingRing)
        return std::max(0.0, std::ceil(stopUsed()) - std::ceil(startOfRecording()) - lead());
    // From the instant after the files' last sample up to T.
    return std::max(0.0, std::ceil(stopUsed()) - (instantOfRing(endRing - 1) + 1.0));
}

QVector<RecordingTime::Entry> RecordingTime::finish(quint64 written, bool autoStopped, bool counted, bool linkDown,
                                                    Figure *figure)
{
    decideEnd(0, stopPutKnown ? stopPutCount : openingRing, true);
    QVector<Entry> out;
    Entry leadEntry;
    if (takeLead(~quint64(0), &leadEntry))
        out.append(leadEntry);
    for (const Place &g : joined(places(written, true)))
        out.append(say(g));
    Said said;
    for (const Place &p : places(written, false)) {
        said.inside += p.entry.instants;
        said.exact = said.exact && p.entry.exact;
    }
    said.before = quint64(std::llround(timed ? lead() : 0.0));
    const bool timedActs = timed && hasStart && hasStop && base.known;
    // What the program never had between the files' end and T is said at
    // their end; a set length holds what it was to hold.
    if (timedActs && !autoStopped) {
        Entry tailEntry;
        if (takeTail(written, counted, linkDown, &tailEntry)) {
            said.after = tailEntry.instants;
            out.append(tailEntry);
        }
    }
    Figure f;
    if (autoStopped) {
        // It reached its set length and holds what it was to hold: what it
        // lacks lies inside.
        f.instants = said.inside + said.before;
        f.atLeast = !said.exact;
    } else if (timedActs) {
        f = figureBetweenTheActs(written, counted, said, &out);
    } else {
        f = figureUntimed(written);
    }
    if (figure)
        *figure = f;
    started = false;
    return out;
}

bool RecordingTime::takeTail(quint64 written, bool counted, bool linkDown, Entry *entry) const
{
    // Without a counter only what lies beyond the stream's own lag is surely lost.
    const double lost = std::floor(tail()) - (counted ? 0.0 : double(latencyInstants(rate)));
    const quint64 after = quint64(std::max(0.0, lost));
    if (after == 0)
        return false;
    Entry e;
    e.sample = written;
    e.instants = after;
    e.exact = counted && !stopLoose();
    // A gap the files end at lost what of it lies before T; beyond the
    // packets the device made, the link or the program did.
    double atEnd = 0;
    walk([&](size_t, const Logged &l) {
        if (l.gap.ringPosition == endRing) {
            e.sources |= quint8(1u << l.gap.source);
            e.exact = e.exact && l.gap.exact;
            atEnd += double(l.gap.instants);
        }
    });
    if (double(after) > atEnd)
        e.sources |= quint8(1u << (linkDown ? int(StreamGapLog::Gap::Link) : Unread));
    *entry = e;
    return true;
}

RecordingTime::Figure RecordingTime::figureBetweenTheActs(quint64 written, bool counted, const Said &said,
                                                          QVector<Entry> *out) const
{
    // The instants sampled in [S, T), less what the files hold.
    const double span = std::max(0.0, std::ceil(stopUsed()) - std::ceil(startOfRecording()));
    double lacking = span - double(written);
    // Without a counter the clock alone tells the rest: only what lies
    // beyond the stream's own lag is surely lost.
    if (!counted)
        lacking -= double(latencyInstants(rate));
    bool allExact = true;
    walk([&](size_t, const Logged &l) {
        if (l.gap.ringPosition >= openingRing && l.gap.ringPosition <= endRing)
            allExact = allExact && l.gap.exact;
    });
    // A gap counted as its least leaves T - S a lower bound: the crystal's
    // own time between the acts may tell more. So may a loss the count
    // never saw: where the crystal surely tells more than the count by
    // beyond the stream's lag, the count is a lower bound.
    bool crystalTellsMore = false;
    bool byTheCrystal = false;
    if (hasElapsed) {
        const double byCrystal = elapsed - elapsedSlack - double(written);
        crystalTellsMore = byCrystal > lacking + double(latencyInstants(rate));
        if ((!allExact || crystalTellsMore) && byCrystal > lacking) {
            lacking = byCrystal;
            byTheCrystal = true;
        }
    }
    // Acts read on two counts (a loss known only as its least between
    // them) or known only so well leave it a lower bound too.
    const bool actsExact = !startLoose() && !stopLoose() && startBasis == stopBasis;
    const bool countExact = counted && allExact && actsExact && !crystalTellsMore;
    const quint64 told = said.total();
    Figure f;
    f.instants = std::max(quint64(std::llround(std::max(0.0, lacking))), told);
    // What the count tells beyond the entries within the stream's own lag,
    // where the count is only that good, is no loss it can tell.
    if (!countExact && !byTheCrystal && f.instants - told <= latencyInstants(rate))
        f.instants = told;
    f.atLeast = f.instants > 0 && !countExact;
    if (f.instants > told)
        out->append(surplus(written, f, told, byTheCrystal, said.after > 0 && !out->isEmpty() && out->last().sample == written, out));
    return f;
}

RecordingTime::Entry RecordingTime::surplus(quint64 written, const Figure &f, quint64 told, bool byTheCrystal,
                                            bool atTheTail, QVector<Entry> *out) const
{
    // What the figure counts beyond the entries (gaps each said as its
    // least, whose sum the crystal tells better; packets the writer never
    // wrote) lies somewhere before the files' end: said there, so that the
    // entries add up to the figure.
    Entry e;
    e.sample = written;
    e.instants = f.instants - told;
    e.exact = !f.atLeast;
    if (byTheCrystal) {
        walk([&](size_t, const Logged &l) {
            if (!l.gap.exact && l.gap.ringPosition >= openingRing && l.gap.ringPosition <= endRing)
                e.sources |= quint8(1u << l.gap.source);
        });
    }
    if (writeFailed)
        e.sources |= quint8(1u << Unwritten);
    // Where no gap was said as its least, it is the tail's when there is one.
    if (!e.sources && !atTheTail)
        e.sources = quint8(1u << (byTheCrystal ? int(StreamGapLog::Gap::Amplifier) : int(StreamGapLog::Gap::Ring)));
    if (atTheTail) {
        // Joined to the tail's entry: the one taken off the list is said again with it.
        Entry tailEntry = out->takeLast();
        tailEntry.instants += e.instants;
        tailEntry.exact = tailEntry.exact && e.exact;
        tailEntry.sources |= e.sources;
        return tailEntry;
    }
    return e;
}

RecordingTime::Figure RecordingTime::figureUntimed(quint64 written) const
{
    // The gaps from the writer's first packet up to the stop's act, and the
    // packets between the acts not written.
    quint64 lost = 0;
    bool lostExact = true;
    walk([&](size_t, const Logged &l) {
        const quint64 p = l.gap.ringPosition;
        if (p < (hasFrom ? std::max(from, timed ? from : startPut) : lowestFrom))
            return;
        if (p < endRing || (stopPutKnown && l.number < stopLogEnd)) {
            lost += l.gap.instants;
            lostExact = lostExact && l.gap.exact;
        }
    });
    const quint64 received = endRing > openingRing ? endRing - openingRing : 0;
    Figure f;
    f.instants = lost + (received > written ? received - written : 0);
    f.atLeast = !lostExact;
    return f;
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
    if (entry.sources & (1u << Unwritten))
        why << QStringLiteral("the recording's files could not be written");
    if (entry.sources & (1u << Unread))
        why << QStringLiteral("the program had not read them from the amplifier when the recording stopped");
    if (entry.sources & (1u << Late))
        why << QStringLiteral("the program came to the recording's start too late to keep them");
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
