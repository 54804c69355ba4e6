#pragma once

#include <QMutex>
#include <QtGlobal>

#include <deque>
#include <vector>

// Where the device's packet stream lacks sample instants, each place once it
// is known for good: the packet ring's number of the first packet after it
// and how many instants are missing there. The device thread adds; a
// recording reads what came since its start (any thread).
class StreamGapLog
{
public:
    struct Gap {
        // What lost them: the amplifier's own buffer (it was not read in
        // time), the link (an outage), or the packet ring (it was full).
        enum Source : quint8 { Amplifier, Link, Ring };
        Source source = Amplifier;
        // The ring's number of the first packet put after the gap (ring
        // numbers start anew with every connection).
        quint64 ringPosition = 0;
        quint64 instants = 0;
        // False: at least this many (the amplifier tells no more).
        bool exact = true;
    };

    // Gaps kept for readers that come late; beyond, the oldest go (a
    // recording reads them as they come). Each is kept as it came, so that a
    // reader can tell which came after a moment of its own.
    static constexpr size_t MostKept = 1 << 16;

    void add(const Gap &gap);
    // The number the next gap gets; gaps are numbered from 0 in the order added.
    quint64 end() const;
    // The gaps numbered `from` on (those still kept), in *first the number of
    // the first one given, and in *next the number to read from the next time.
    std::vector<Gap> since(quint64 from, quint64 *next, quint64 *first = nullptr) const;
    // Instants of every gap added since construction.
    quint64 totalInstants() const;

private:
    mutable QMutex mutex;
    std::deque<Gap> kept;
    quint64 first = 0;   // number of kept.front()
    quint64 total = 0;
};
