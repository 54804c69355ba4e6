#pragma once

#include "acquisition/device/UsbLink.h"
#include "acquisition/device/simulator/SimulatedFrameLayout.h"
#include "common/pipeline/PipelineSync.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QString>
#include <QVector>
#include <QWaitCondition>
#include <array>
#include <atomic>
#include <vector>
#include <functional>
#include <memory>

class SimulatedSetup;

// Time source of the simulated amplifiers: the wall clock for the programs,
// a clock moved by hand for tests (so no test waits for data to arrive).
class SimulatedClock
{
public:
    virtual ~SimulatedClock() = default;
    virtual qint64 nowNs() const = 0;
};

class WallClock : public SimulatedClock
{
public:
    WallClock() { timer.start(); }
    qint64 nowNs() const override { return timer.nsecsElapsed(); }

private:
    QElapsedTimer timer;
};

class ManualClock : public SimulatedClock
{
public:
    qint64 nowNs() const override { return ns.load(); }
    void advanceNs(qint64 d) { ns.fetch_add(d); }
    void advanceMs(double ms) { advanceNs(static_cast<qint64>(ms * 1e6)); }

private:
    std::atomic<qint64> ns{0};
};

// One simulated amplifier behind the simulated bus: its on-board memory image,
// the frames it streams (in the layout of its configuration's protocol 0 block,
// at its sample rate, with realistic signals), the configuration writes it
// received, and the faults a test asks of it. Thread-safe: the device thread
// reads through the bus while tests and the GUI thread plug, write and inject.
class SimulatedAmplifier
{
public:
    using Layout = SimulatedFrameLayout;
    using Kind = SimulatedKind;

    // Calls of the link that a test can make fail.
    enum class Call { Open, Latency, TransferSizes, Purge, QueueStatus, Read, Write, Status, Close, MemoryRead };

    // Sample rate taken from the configuration bytes: (byte & mask) selects a
    // rate, which oversampling bits multiply unless the selected key inhibits them.
    struct RateRule {
        struct Oversampling {
            int byte = 0;
            quint8 bits = 0;
            double factor = 1;
        };
        int byte = -1;
        quint8 mask = 0;
        QMap<int, double> rates;
        QList<Oversampling> oversampling;
        QList<int> inhibitedKeys;
        bool isSet() const { return byte >= 0 && !rates.isEmpty(); }
        // 0 when the bytes select no known rate.
        double rateFor(const QByteArray &bytes) const;
    };

    // Holding voltage taken from the configuration bytes: a bit field read
    // lowest byte first (as the configuration masks write it).
    struct VoltageRule {
        enum Encoding { OffsetBinary, SignMagnitude, TwosComplement };
        int firstBit = -1;      // absolute bit index: byte * 8 + bit
        int bits = 0;
        Encoding encoding = OffsetBinary;
        double mvPerStep = 1.0;
        // Offset binary: the field value that means 0 mV (-1: half the field's span).
        qint64 zeroAt = -1;
        bool isSet() const { return firstBit >= 0 && bits > 0 && bits <= 32; }
        bool decode(const QByteArray &bytes, double *mv) const;
    };

    struct WriteRecord {
        qint64 timeNs;
        QChar interfaceLetter;
        QByteArray bytes;
    };

    // Overrides the generated code of a channel position at an instant (tests
    // that need known values). Instants count from 0 since the stream started.
    using SignalSource = std::function<quint64(qint64 instant, int position)>;

    static constexpr int MemoryWords = 128;
    // Sample rates beyond this are refused: instant counts must stay far from overflow.
    static constexpr double MaxRate = 1e8;
    static bool isUsableRate(double instantsPerSecond);
    static constexpr qint64 DefaultBacklogLimit = UsbLink::AmplifierBufferBytes;

    SimulatedAmplifier(const QString &baseSerial, const Layout &layout, double rate = 10000.0,
                       Kind kind = Kind::PatchClamp);

    QString serial() const { return baseSerial; }
    Layout layout() const;
    Kind kind() const;
    void setKind(Kind k);

    // Interface whose reads carry the frames and whose writes configure the amplifier.
    void setDataInterface(QChar letter);
    QChar dataInterface() const;

    // --- on-board memory
    std::array<quint16, MemoryWords> memory() const;
    void setMemoryWord(int address, quint16 value);
    // Version and subversion share word 116 (high and low byte), the firmware has word 117.
    static constexpr int MaxVersion = 0xFF;
    static constexpr int MaxSubversion = 0xFF;
    static constexpr int MaxFirmware = 0xFFFF;
    void setIdentity(int version, int subversion, int firmware);
    // Group g, pair k of channel c (c < 4): gain and offset as float bit copies, low word first.
    void setCalibrationPair(int channel, int group, int pair, float gain, float offset);
    // Voltage offset of channel c (c < 4) in hundredths, signed.
    void setVoltageOffsetHundredths(int channel, qint16 hundredths);

    // --- rate and voltage
    void setRate(double instantsPerSecond);
    double rate() const;
    // Its sample clock (a crystal) runs 1 + ppm·1e-6 times the computer's: it
    // makes rate × that many instants a second of the seam clock.
    static constexpr double MaxClockPpm = 200000;
    static bool isUsableClockPpm(double ppm);
    void setClockPpm(double ppm);
    double clockPpm() const;
    void setRateRule(const RateRule &r);
    void setVoltageRule(const VoltageRule &r);
    RateRule rateRuleInForce() const;
    VoltageRule voltageRuleInForce() const;
    void setConstantVoltage(double mv);
    double holdingVoltage() const;
    // Takes rate and holding voltage from configuration bytes, as a write
    // would, without recording a write (the state the amplifier powers up in).
    void applyConfigurationBytes(const QByteArray &bytes);

    // --- delivery
    // Produced bytes are split into chunks of random size in [minBytes, maxBytes];
    // the link only shows whole chunks, so frames arrive cut at arbitrary places.
    void setChunking(int minBytes, int maxBytes);
    void setSeed(quint32 seed);
    void setSignalSource(SignalSource source);
    // Unread bytes beyond this are not produced (the chip's buffer overflows):
    // the instants are skipped and counted.
    void setBacklogLimit(qint64 bytes);
    qint64 backlogLimit() const;
    qint64 droppedInstants() const;
    // Each run of instants the full buffer dropped: its first instant and
    // length (the latest runs, at most MostDropsKept).
    struct Drop {
        qint64 first = 0;
        qint64 count = 0;
    };
    static constexpr int MostDropsKept = 4096;
    QVector<Drop> drops() const;
    // A reader held back (a starved program): every queue-status call on the
    // data interface waits while the hold lasts; the amplifier samples on.
    void holdReads(bool on);
    // Queue-status calls waiting in the hold now.
    int readsWaiting() const;
    // Called by the bus, outside its lock.
    void waitWhileReadsHeld();
    // A test's hook, called at every read of the data interface before it
    // takes what is queued (on the reading thread, the bus's lock held: it
    // calls nothing of the bus): a read call held up in the driver moves the
    // test's clock on there. None by default.
    void setReadHook(std::function<void()> hook);
    // Called by the bus at every such read.
    void readStarting();
    qint64 producedInstants() const;
    // The instant its clock has reached at nowNs of the bus's clock, made
    // (read or dropped) or not yet.
    qint64 instantDue(qint64 nowNs) const;
    // Every instant sampled so far, whether the buffer kept or dropped it (as
    // of the last link call): what a recording of the whole stream must hold.
    qint64 sampledInstants() const;
    // Sent bytes that purges dropped before anyone read them (an open purges).
    qint64 purgedBytes() const;
    // CPU time the reading threads spent making frames (the share of the
    // simulation in a measure of the program; real hardware costs nothing here).
    qint64 productionCpuNs() const { return productionNs.load(); }

    // --- faults
    void injectGarbage(int bytes);            // before the next frame; never holds a sync byte
    void corruptNextSync(int frames = 1);     // the next frames carry a bad sync field
    void injectBacklog(qint64 bytes);         // makes at least this many bytes queued at once
    void failNext(Call call, int times, UsbLink::Status status);

    QVector<WriteRecord> writes() const;
    void clearWrites();

    // --- the set-up behind the amplifier: protocols played into a model cell
    // or pore (without one, the currents are free-running steps or blockades)
    void attachSetup(std::shared_ptr<SimulatedSetup> setup);
    bool hasSetup() const;
    // The set-up keys of a description; a set-up is made when there is none.
    bool configureSetup(const QMap<QString, QString> &keys, QString *why);
    // Patch-clamp events of one channel at an instant (-1: the next one made).
    void injectBreakIn(int channel, qint64 atInstant = -1);
    void injectSealLoss(int channel, double ohms, qint64 atInstant = -1);

    // --- used by the bus (under its own lock)
    bool takeFailure(Call call, UsbLink::Status *status);
    // The sample clock starts when the data interface is opened and stops when
    // it is closed; unplugging leaves it running (the amplifier keeps sampling
    // into its chip's buffer, up to the backlog limit).
    void startStream(qint64 nowNs);           // data interface opened (a running clock goes on)
    void stopStream();                        // data interface closed
    // Drops the bytes queued at the link, what queued() last reported; a chunk
    // still on its way arrives afterwards.
    void purgeReceived();
    quint32 queued(qint64 nowNs);
    // A read: what the clock made by now goes into the buffer first (a full
    // buffer drops it), then the read makes room.
    quint32 take(char *buffer, quint32 max, qint64 nowNs);
    void receiveWrite(QChar letter, const QByteArray &bytes, qint64 nowNs);

    // Encodes the frames of the given instants into a byte string (no delivery
    // state involved): what the amplifier would send, for tests and benches.
    QByteArray frames(qint64 firstInstant, int frameCount);

private:
    struct ChannelSignal {
        double level = 0;           // present level in codes
        double baseline = 0;        // open-pore or holding level
        qint64 nextChangeInstant = 0;
        qint64 eventEndInstant = -1;
        double eventDepth = 0;
    };
    struct Failure {
        int times = 0;
        UsbLink::Status status = UsbLink::Ok;
    };

    void produceUntil(qint64 nowNs);
    void appendFrame();
    quint64 currentCode(int channel);
    quint64 voltageCode() const;
    double uniform();
    static double uniform(quint64 &state);
    double gaussian();
    void resetSignals();
    void rebaseClock(qint64 nowNs);
    // Instants per second of the computer's clock, and when (on it) the last instant made was due.
    double instantsPerComputerSecond() const;
    qint64 lastMadeAtNs() const;
    qint64 dueInstant(qint64 nowNs) const;
    void applyBytes(const QByteArray &bytes, qint64 nowNs);
    int nextChunk();

    const QString baseSerial;
    Kind signalKind;
    mutable QMutex mutex;
    Layout frameLayout;
    QChar dataLetter = QLatin1Char('B');
    std::array<quint16, MemoryWords> image{};

    double instantsPerSecond;
    double ppm = 0.0;
    RateRule rateRule;
    VoltageRule voltageRule;
    double constantVoltage = 0.0;
    double vhold = 0.0;

    // stream state
    bool streaming = false;
    qint64 originNs = 0;
    qint64 instantsAtOrigin = 0;
    qint64 instant = 0;             // next instant to encode
    std::atomic<qint64> dropped{0};   // read without the lock (a reader starved inside it holds it)
    qint64 purged = 0;
    std::atomic<qint64> productionNs{0};
    std::vector<char> buffer;       // encoded bytes: [readPos, visibleEnd) queued at the link,
    size_t readPos = 0;             // [visibleEnd, end) still on their way
    size_t visibleEnd = 0;
    int chunkMin = 1;
    int chunkMax = 512;             // a high-speed USB packet
    int pendingChunk = 0;
    qint64 backlogBytes = DefaultBacklogLimit;
    QVector<Drop> dropLog;
    mutable QMutex holdMutex;
    QWaitCondition holdEnded;
    bool readsHeld = false;
    int waitingReads = 0;
    std::function<void()> readHook;

    quint64 rng = 0x9E3779B97F4A7C15ull;
    quint64 chunkRng = 0x2545F4914F6CDD1Dull;
    std::vector<ChannelSignal> signalState;
    SignalSource source;
    std::shared_ptr<SimulatedSetup> setup;

    int garbagePending = 0;
    int badSyncPending = 0;
    QMap<Call, Failure> failures;
    QVector<WriteRecord> writeLog;
};
