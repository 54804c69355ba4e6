#pragma once

#include "acquisition/config/FrameLayout.h"
#include "common/pipeline/BufferManager.h"
#include "common/pipeline/DataPacket.h"

#include <QString>
#include <QtGlobal>
#include <vector>

struct ProtocolRecord;

// Turns the amplifier's byte stream into packets: a byte ring that the link
// reads into, the sync scan that finds and checks the sync field starting
// every frame, the conversion of each sample instant into one DataPacket and
// the staging of packets into blocks of 128 for the packet ring.
//
// It knows nothing of the link: bytes come in through writeSpans()/commit()
// (or feed()), and what depends on the device (dither, denoiser, the live
// voltage fields, the sync-loss signal) is asked of its Client. Everything
// here runs on one thread, the device thread.
class FrameDecoder
{
public:
    static constexpr quint32 RingSize = 1u << 20;
    static constexpr quint32 RingMask = RingSize - 1;
    static constexpr int BlockSize = BufferManager<DataPacket>::BlockSize;
    static constexpr int MaxFrameBytes = framelayout::MaxFrameBytes;

    // The frame layout, taken at open: the shape the link's rule judges, and
    // the sync word to compare with.
    struct Layout : framelayout::Shape {
        Layout() { channelBytes = 2; }
        quint32 syncCompare = 0;     // the complement of the sync word

        int packetSize() const;
        // Why these frames cannot be decoded; empty when they can.
        QString undecodableReason() const;
        static Layout fromProtocol(const ProtocolRecord &p);
    };

    // The fields a protocol switch changes from one frame to the next.
    struct VoltageFields {
        int vcPosition = -1;
        int vcLow = 0;
        int vcHigh = 0;
        float vcScale = 0.0f;
        int noDitherPosition = -2;
    };

    // Conversion of one current channel: (x - minus) x scale + plus, in float.
    // A memory-calibrated device has minus 0, scale a and plus b (a·x + b).
    struct CurrentConversion {
        float minus = 0.0f;
        float scale = 1.0f;
        float plus = 0.0f;

        float apply(float x) const { return (x - minus) * scale + plus; }
    };

    class Client
    {
    public:
        virtual ~Client() = default;
        // Once per frame, before its values are converted.
        virtual VoltageFields voltageFields() = 0;
        // One value per current-channel sample, in [-0.5, 0.5).
        virtual float nextDither() = 0;
        // Only while denoising is on.
        virtual float denoise(float value, int channel) = 0;
        // After the last channel of every sample instant.
        virtual void instantDone() = 0;
        // The sync field after a frame was bad.
        virtual void syncLost() = 0;
    };

    struct Span {
        char *data = nullptr;
        quint32 size = 0;
    };

    struct Pacing {
        int minimumFrames = 10;
        int pauseMs = 2;
    };

    // A place where the sample counter skipped `instants` (modulo its
    // period) before the packet made as number `made`.
    struct Gap {
        // Stream offset of the frame holding the first instant after the gap.
        quint64 streamOffset = 0;
        // Packets made before the first one after the gap.
        quint64 made = 0;
        // The number the ring gives the first packet put after the gap.
        quint64 ringPosition = 0;
        quint64 instants = 0;
    };

    explicit FrameDecoder(Client *client);

    // A new layout (at every open). The read state stays as it is: in sync or
    // not, with the bytes it carries, and the staged packets.
    void setLayout(const Layout &l);
    const Layout &layout() const { return frame; }
    bool isDecodable() const { return decodable; }
    // Conversions of the current channels for the next passes; channels
    // beyond the list keep the raw dithered value.
    void setConversions(const std::vector<CurrentConversion> &c)
    {
        conversions = c;
        conversions.resize(decodable ? static_cast<size_t>(frame.currentChannels) : 0);
    }
    void setDenoising(bool on) { denoising = on; }

    // Voltage in mV from a raw code: scale x x - 0.5 x (low + high) x scale.
    static float voltage(float x, const VoltageFields &f);
    // Read pacing for an oversampled rate: the smaller of 10 ms of frames and
    // 2048 bytes of frames, and the pause for half the time they take.
    static Pacing pacing(double osrSamplingRate, int syncEvery, int packetSize);

    // Bytes the ring can take without overwriting what is not consumed yet.
    quint32 freeSpace() const { return RingSize - carried - received; }
    // Where the next n bytes go (n at most freeSpace()): up to the ring's end,
    // then from its start.
    void writeSpans(quint32 n, Span *first, Span *second);
    // n bytes were written at the write position.
    void commit(quint32 n);
    // Scans everything committed and puts complete blocks into the ring.
    void decode(BufferManager<DataPacket> &ring);
    // Lets go of every byte not yet converted (they count as discarded) and
    // searches afresh: the next bytes do not continue the ones before (a
    // reopened link after an outage). Staged packets are kept.
    void restart();
    // Copies the bytes in (in several passes when they exceed the free space)
    // and decodes them.
    void feed(const char *data, quint32 n, BufferManager<DataPacket> &ring);

    // Bytes committed since construction: the stream's offsets count them.
    quint64 streamCommitted() const { return committedTotal; }
    // Stream offset of the read position: the bytes before it are consumed.
    quint64 streamRead() const { return readStream; }
    // The counter's gaps found since the last call, in stream order.
    std::vector<Gap> takeGaps();

    // Read state.
    quint32 writePosition() const { return writePos; }
    quint32 readPosition() const { return readPos; }
    quint32 carriedBytes() const { return carried; }
    bool inSync() const { return synced; }
    int stagedCount() const { return stagingCount; }
    const DataPacket &staged(int i) const { return staging[static_cast<size_t>(i)]; }

    // Counters since construction.
    quint64 packetsMade() const { return made; }
    quint64 syncLosses() const { return losses; }
    quint64 framesDropped() const { return dropped; }
    // Received bytes that no packet was made from: skipped by the sync search,
    // dropped with a frame whose sync was lost, or let go by restart().
    quint64 discardedBytes() const { return discarded; }
    quint64 blocksPut() const { return putBlocks; }
    quint64 blocksRefused() const { return refusedBlocks; }

    // The undithered value as the amplifier's sample counter. It is taken for
    // one once it has counted up by one for CounterConfirmRun instants in a
    // row (a raw measurement never does); from then on every instant it skips
    // is counted, each gap modulo its period, across restarts too (a reopened
    // link goes on counting where the outage began). A new counter position or
    // width starts the watch afresh.
    static constexpr int CounterConfirmRun = 64;
    bool hasCounter() const { return counterConfirmed; }
    quint64 counterGaps() const { return counterMissing; }
    // 2^(8 x bytes per value), at most 2^32.
    quint64 counterPeriod() const { return counterMask + 1; }
    // The next value starts the watch afresh (a stream started anew skips what it likes).
    void forgetCounter() { watchCounter(counterPosition); }

    // Converts `frames` complete frames from the read position (exposed for tests).
    void analyzePackets(int frames, BufferManager<DataPacket> &ring);

private:
    quint32 wordAt(quint32 position) const;
    quint64 codeAt(const unsigned char *p) const;
    void watchCounter(int position);
    // The instants the counter skipped before this one (0 unless confirmed).
    quint64 countInstant(quint64 code)
    {
        const quint64 c = code & counterMask;
        quint64 missing = 0;
        if (counterHasLast) {
            const quint64 step = (c - counterLast) & counterMask;
            if (step == 1) {
                if (!counterConfirmed && ++counterRun >= CounterConfirmRun)
                    counterConfirmed = true;
            } else if (counterConfirmed) {
                // A repeated value loses nothing.
                if (step != 0)
                    missing = step - 1;
                counterMissing += missing;
            } else {
                counterRun = 0;
            }
        }
        counterLast = c;
        counterHasLast = true;
        return missing;
    }
    void addGap(const Gap &g);

    Client *client;
    Layout frame;
    bool decodable = false;
    int packetBytes = 0;
    std::vector<CurrentConversion> conversions;
    bool denoising = false;

    std::vector<unsigned char> ring;
    quint32 writePos = 0;
    quint32 readPos = 0;
    quint32 carried = 0;
    quint32 received = 0;        // committed, not yet scanned
    quint64 committedTotal = 0;
    quint64 readStream = 0;      // stream offset of readPos
    bool synced = false;
    std::vector<unsigned char> wrapped;   // one frame copied out when it wraps the ring

    std::vector<DataPacket> staging;
    int stagingCount = 0;

    quint64 made = 0;
    quint64 losses = 0;
    quint64 dropped = 0;
    quint64 discarded = 0;
    quint64 putBlocks = 0;
    quint64 refusedBlocks = 0;
    std::vector<Gap> gaps;

    int counterPosition = -2;
    quint64 counterMask = 0xFFFF;
    quint64 counterLast = 0;
    bool counterHasLast = false;
    int counterRun = 0;
    bool counterConfirmed = false;
    quint64 counterMissing = 0;
};
