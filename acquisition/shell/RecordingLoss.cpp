#include "acquisition/shell/RecordingLoss.h"

#include "common/pipeline/BufferManager.h"
#include "common/pipeline/DataPacket.h"

#include <QStringList>

#include <cmath>

void RecordingLoss::start(quint64 first, quint64 logCursor, double samplingRate, ClockReading atStart)
{
    started = true;
    from = first;
    cursor = logCursor;
    rate = samplingRate;
    startClock = atStart;
    groups.clear();
    missing = 0;
    marked = false;
    made = 0;
    lost = 0;
    lostExact = true;
}

void RecordingLoss::collect(const StreamGapLog &log)
{
    if (!started)
        return;
    quint64 number = 0;
    const std::vector<StreamGapLog::Gap> gaps = log.since(cursor, &cursor, &number);
    for (const StreamGapLog::Gap &gap : gaps) {
        const quint64 at = number++;
        if (gap.ringPosition < from)
            continue;
        // Lost before the mark: logged before it, or lying before a packet
        // the recording holds (a gap is found before the packet after it is put).
        if (!marked || at < stopCursor || gap.ringPosition - from < made) {
            lost += gap.instants;
            lostExact = lostExact && gap.exact;
        }
        // Before the first packet: not inside the files.
        if (gap.ringPosition > from)
            add(gap);
    }
}

void RecordingLoss::markStop(quint64 logCursor, quint64 packets)
{
    marked = true;
    stopCursor = logCursor;
    made = packets;
}

void RecordingLoss::add(const StreamGapLog::Gap &gap)
{
    const quint64 sample = gap.ringPosition - from;
    missing += gap.instants;
    const quint8 source = quint8(1u << gap.source);
    if (!groups.empty()) {
        Group &last = groups.back();
        // A second of samples or less after the last one: the same entry.
        if (!last.handedOut && double(sample - last.entry.sample) < rate) {
            last.entry.sample = sample;
            last.entry.instants += gap.instants;
            last.entry.exact = last.entry.exact && gap.exact;
            last.entry.sources |= source;
            last.entry.missingSoFar = missing;
            return;
        }
    }
    Group g;
    g.entry.sample = sample;
    g.entry.instants = gap.instants;
    g.entry.exact = gap.exact;
    g.entry.sources = source;
    g.entry.missingSoFar = missing;
    groups.push_back(g);
}

QVector<RecordingLoss::Entry> RecordingLoss::settled(quint64 written)
{
    QVector<Entry> out;
    for (Group &g : groups) {
        if (g.handedOut)
            continue;
        // Another gap may still join it until the files hold a second beyond it.
        if (double(g.entry.sample) + rate > double(written))
            break;
        g.handedOut = true;
        out.append(g.entry);
    }
    return out;
}

QVector<RecordingLoss::Entry> RecordingLoss::finish(quint64 written, bool autoStopped, ClockReading atStop,
                                                   bool counted, Figure *figure)
{
    QVector<Entry> out;
    quint64 inFiles = 0;
    bool exact = true;
    for (Group &g : groups) {
        // A gap at the files' end is no gap inside them.
        if (g.entry.sample >= written)
            continue;
        inFiles += g.entry.instants;
        exact = exact && g.entry.exact;
        if (!g.handedOut) {
            g.handedOut = true;
            out.append(g.entry);
        }
    }
    Figure f;
    if (autoStopped) {
        // It reached its set length and holds what it was to hold: what it
        // lacks lies inside.
        f.instants = inFiles;
        f.atLeast = !exact;
    } else {
        f.instants = lost + (made > written ? made - written : 0);
        f.atLeast = !lostExact;
        if (startClock.known && atStop.known) {
            // What the amplifier sampled from the start to the stop and the
            // files lack beyond that: held in its buffer at the stop, or lost
            // where the log does not know yet. Within the pipeline's own lag
            // it is no loss.
            const double byClock = atStop.instant - startClock.instant - double(written);
            const double beyond = byClock - double(f.instants);
            const double lag = double(latencyInstants(rate));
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

QString RecordingLoss::secondsText(quint64 instants, double samplingRate)
{
    const double s = samplingRate > 0 ? double(instants) / samplingRate : 0;
    return !(samplingRate > 0) ? QStringLiteral("?")
           : s >= 0.1          ? QString::number(s, 'f', 1)
                               : QString::number(s, 'g', 2);
}

QString RecordingLoss::entryText(const Entry &entry, double samplingRate)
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

quint64 RecordingLoss::latencyInstants(double samplingRate)
{
    // The device's pacing (10 ms of frames), the clock's milliseconds and
    // the transfers on their way; a block staged by the device and one by
    // the manager.
    const double ms = samplingRate > 0 ? samplingRate * 0.025 : 0;
    return quint64(ms) + 2 * quint64(BufferManager<DataPacket>::BlockSize);
}
