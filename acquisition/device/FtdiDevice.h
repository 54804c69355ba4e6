#pragma once

#include "acquisition/device/Device.h"
#include "acquisition/device/FrameDecoder.h"
#include "acquisition/device/InstantTimeline.h"
#include "acquisition/device/UsbLink.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QMutex>
#include <QStringList>
#include <atomic>

// The amplifier reached through one interface of its USB chip: listing,
// opening with its retries and settings, configuration writes with the
// offset-correction records, closing and the offset code; and the read pass
// of the producing loop, which paces itself, reads what is queued into the
// frame decoder's byte ring and has it decoded into the packet ring.
//
// The link keeps an explicit open state under its own lock: no driver call is
// made on a closed link, and a close never overlaps a read or a write.
class FtdiDevice : public Device, private FrameDecoder::Client
{
    Q_OBJECT

public:
    static constexpr int OpenAttempts = 5;
    static constexpr int OpenRetryPauseMs = 150;
    static constexpr quint8 LatencyMs = 1;
    static constexpr quint32 TransferSize = 4096;

    // Conversion and pacing constants taken at open; the frame layout itself
    // belongs to the frame decoder.
    struct ProtocolInfo {
        int configByteCount = 0;
        int minVal = 0;
        int maxVal = 0;
        int syncEvery = 0;
        int packetSize = 0;
        float fullScale = 65536.0f;
        float halfScale = 32768.0f;
        int rangesCount = 1;
        bool debugPrint = false;
    };

    FtdiDevice(QString serial, Config *config, EEProm *eeprom);
    ~FtdiDevice() override;

    // Serial numbers of every attached interface, in the link's order.
    static QStringList detectDevice();
    // The number of attached interfaces, -1 when the link cannot tell.
    static int getDeviceCount();
    // Empty when there is no interface at that index.
    static QString getDeviceSerial(int index);

    // Why a frame layout cannot be decoded (empty when it can).
    static QString undecodableReason(const ProtocolRecord &p);

    bool openConnection(bool writeConfiguration) override;
    bool closeConnection() override;
    void doWrite();
    void computeOffsets() override;
    bool checkVcOffsetPattern() const;

    unsigned int getFirmwareVersion() override;
    DviDeviceSubversion_t getDeviceSubversion() override;
    DviDeviceVersion_t getDeviceVersion() override;

    // One read-and-decode pass of the producing loop; false only when the link failed.
    bool addData(BufferManager<DataPacket> &buffer) override;

    // Takes the decoder parameters from the configuration (at every open).
    virtual void getProtocolInfo();
    ProtocolInfo protocolInfo() const { return info; }

    // Read pacing in force: no read below minimumFrames queued frames, pauseMs between tries.
    FrameDecoder::Pacing pacing() const { return {pacingFrames.load(), pacingPause.load()}; }
    // Device thread (or while the loop is not running).
    const FrameDecoder &decoder() const { return frameDecoder; }

    bool isOpen() const;
    bool hasOpenLink() const override { return isOpen(); }
    QString getOpenName() const { return openName; }
    int getOffsetCode() const { return offsetCode.load(); }

    // Packets lost to link outages since construction, counted (and logged
    // with the outage) at the end of the first read pass that finds frames
    // after the reopen. Where the frame carries a sample counter, its gaps
    // over the outage; else the bytes the reopen purged and those dropped at
    // the outage's edges, then only a lower bound once the purge shows that
    // the amplifier's buffer was full (it drops samples from then on).
    qint64 packetsLostInOutages() const { return outageLoss.load(); }
    // Packets the sample counter shows missing while the link was up (frames
    // dropped with a lost sync, a buffer that overflowed while reads lagged),
    // whole periods of the counter included (the clock tells them).
    qint64 packetsLostOutsideOutages() const { return otherLoss.load(); }

    // The amplifier's instant at a time of the seam's clock (SeamClock::nowMs),
    // counted as packets made plus instants lost; false when the device
    // cannot tell (any thread).
    bool instantAt(qint64 ms, double *instant) const override { return timeline.instantAt(ms, instant); }
    bool readClock(qint64 ms, ClockReading *out) const override;
    bool linkDown() const override;
    bool countsInstants() const override { return countsEveryInstant.load(); }
    bool followsAmplifierClock() const override { return true; }
    bool instantsBetween(qint64 fromMs, qint64 toMs, double *instants, double *slack) const override
    {
        return timeline.instantsBetween(fromMs, toMs, instants, slack);
    }
    bool instantAnchor(InstantAnchor *out) const override;

    // Where a read pass may stall on a busy computer: after its look at the
    // queue, in its read (the driver's call held up: the read makes room
    // late), and after its read (before the decode).
    enum class PassPoint { Looked, Reading, Read };

public slots:
    // Raw count to physical value: index -1 the voltage (mV), -2 the no-dither
    // count (unchanged), otherwise current channel `index` with the values the
    // device thread took at its last pass.
    virtual float calculateValue(float raw, int index);
    void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate) override;

protected:
    // The conversion of current channel k with the given values: a·x + b from
    // the memory calibration here.
    virtual FrameDecoder::CurrentConversion currentConversion(const Parameters &p, int k) const;
    // Range maximum / ((maxval - minval) x 0.5), in float.
    float codeScale(const Parameters &p) const;

    // A read pass at one of those points: nothing to do (a test holds it there).
    virtual void passReached(PassPoint) {}

    // Calls the link with the handle when open; false (no call) when closed.
    template <class F>
    bool withLink(F f)
    {
        pipelinesync::Locker lock(handleMutex);
        if (!linkOpen)
            return false;
        f(handle);
        return true;
    }

    ProtocolInfo info;
    QString openName;
    std::atomic<int> offsetCode{0};

private:
    bool closeLocked();
    // Closes a handle whose close failed before; true when none is left.
    bool releaseStaleLocked(UsbLink &link);
    void writeLocked(const QByteArray &bytes);
    // A read pass found the link failed: an outage begins (unless one is going on). False.
    bool linkFailed();
    // At the end of a read pass: the counter's gaps go to the outage going on,
    // which is over once a frame is found again after the reopen, or else to
    // the timeline, which settles them with the clock.
    void settleLosses(const BufferManager<DataPacket> &ring);
    // The frames as the timeline counts them.
    InstantTimeline::Layout timelineLayout() const;
    struct OutageLoss {
        quint64 packets = 0;
        bool exact = true;
    };
    OutageLoss finishOutage(quint64 purged, quint64 counterGaps);
    // The outage's loss, in the log at its places: each gap the counter
    // found at its own (frames the amplifier still held at the reopen lie
    // between them), the whole periods beyond them with the last; without
    // a counter at the first packet made after the reopen.
    void logOutage(const OutageLoss &loss, quint64 ringNext);
    void takeCalibration();
    void updatePacing();

    // FrameDecoder::Client, on the device thread.
    FrameDecoder::VoltageFields voltageFields() override;
    float nextDither() override { return getNextDithering(); }
    float denoise(float value, int channel) override { return frontEndResetDenoise(value, channel); }
    void instantDone() override { advanceDenoiserPhase(); }
    void syncLost() override { emit outOfSync(); }

    mutable QMutex handleMutex;
    UsbLink::Handle handle = 0;
    bool linkOpen = false;
    // A handle whose close failed: closed again before the next open, or the
    // driver would refuse that open as long as it lives.
    UsbLink::Handle staleHandle = 0;
    QByteArray writeBuffer;

    // Outage accounting. Under handleMutex: a probe or the producer's start may
    // open the link on other threads than the device thread.
    bool outage = false;
    // The same, for any thread.
    std::atomic<bool> outageNow{false};
    bool outageReopened = false;
    quint64 outagePurgedBytes = 0;
    // Device thread: the decoder's discarded bytes when the outage's first reopen
    // restarted it, the counter's gaps settled so far, and the outage's length.
    quint64 outageDiscardedFrom = 0;
    quint64 counterGapsSettled = 0;
    bool outageByCounter = false;
    QElapsedTimer outageTimer;
    // Device thread: the counter's gaps found during the outage, and where
    // and when the last reopen put the stream's next packet.
    std::vector<FrameDecoder::Gap> outageFound;
    bool outageReopenKnown = false;
    quint64 outageReopenRing = 0;
    qint64 outageReopenMs = 0;
    // Device thread: the clock beside the delivered instants.
    InstantTimeline timeline;
    std::atomic<bool> countsEveryInstant{false};
    // What the amplifier stores while nobody reads it, as its link says at open.
    std::atomic<qint64> amplifierBuffer{UsbLink::AmplifierBufferBytes};
    std::atomic<qint64> outageLoss{0};
    std::atomic<qint64> otherLoss{0};

    FrameDecoder frameDecoder{this};
    std::vector<FrameDecoder::CurrentConversion> conversions;
    // Written by the thread the device belongs to, read by the device thread.
    std::atomic<int> pacingFrames{10};
    std::atomic<int> pacingPause{2};
    std::atomic<bool> rateKnown{false};
};
