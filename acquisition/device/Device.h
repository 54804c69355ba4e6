#pragma once

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFolder.h"
#include "acquisition/device/StreamGapLog.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/Producer.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QVector>
#include <atomic>
#include <optional>
#include <vector>

class EEProm;

// The abstract amplifier: a producer of packets that follows the present
// current range, sampling mode and rates, keeps the open-input offsets table,
// the dither table and the front-end reset denoiser, and marks configuration
// writes as pending for the device thread.
//
// Threads: the setters and slots run on the GUI thread and on the thread the
// device belongs to; the conversion runs on the device thread. Everything the
// conversion reads is kept under one lock and taken by the device thread as a
// snapshot (refreshParameters) once per read pass, so no table is replaced
// under a reader and a pass converts with one consistent set of values.
class Device : public QObject, public Producer<DataPacket>
{
    Q_OBJECT

public:
    static constexpr int DitherTableSize = 65536;
    static constexpr int DenoiserHistorySize = 2048;

    // What the conversion of one read pass uses; see refreshParameters().
    struct Parameters {
        float rangeMax = 200.0f;
        QString rangeUnit = QStringLiteral("pA");
        int rangeIndex = 0;
        int mode = 0;
        int offsetModes = 2;
        QVector<double> offsets;
        double baseSamplingRate = 1000.0;
        double osrSamplingRate = 1000.0;
        bool denoiserOn = false;
        bool denoiserPeriodOdd = true;
        int denoiserPeriod = 1;
        float denoiserAlpha = 1.0f;
        float denoiserInvPeriod = 1.0f;
        quint64 denoiserGeneration = 0;
        // Calibration of each current channel for the present range and mode
        // (filled by refreshParameters; gain 1, offset 0 where none is known).
        std::vector<float> gain;
        std::vector<float> calibrationOffset;

        // Open-input offset of a current channel for the present range and mode;
        // 0 for a channel or an index outside the table.
        double openInputOffset(int channel, int currentChannels) const;
        // Whether the denoiser changes anything (on, and an even period within the history).
        bool denoiserActive() const;
    };

    explicit Device(QString serial);
    ~Device() override;

    Config *getConfig() const { return config; }
    void setConfig(Config *c);
    QString getName() const { return name; }
    void setName(QString n) { name = std::move(n); }
    QString getSerial() const { return serialNumber; }
    EEProm *getEEProm() const { return eeprom; }
    bool isAutoCalibrating() const { return autoCalibrating; }

    virtual unsigned int getFirmwareVersion() = 0;
    virtual DviDeviceSubversion_t getDeviceSubversion() = 0;
    virtual DviDeviceVersion_t getDeviceVersion() = 0;
    virtual void computeOffsets() = 0;

    // A copy of the values under the lock, for the GUI and tests.
    Parameters parameters() const;

    // Where the packets lack instants, as the device learns it (any thread).
    StreamGapLog &streamGaps() { return gapLog; }
    const StreamGapLog &streamGaps() const { return gapLog; }
    // Whether the amplifier's frames carry a sample counter the device
    // follows: then every instant it lost is known, else only some.
    virtual bool countsInstants() const { return false; }
    // Where ring numbers meet the amplifier's instants, and which instants
    // are final (see InstantTimeline::Anchor); false when the device cannot
    // tell (any thread).
    struct InstantAnchor {
        quint64 ring = 0;
        double instant = 0;
        quint64 logEnd = 0;
        quint64 settledRing = 0;
    };
    virtual bool instantAnchor(InstantAnchor *) const { return false; }
    // The amplifier's instant, in the anchor's count, at a time of the
    // seam's clock (SeamClock::nowMs), by the amplifier's own clock; false
    // when the device cannot tell (any thread).
    virtual bool instantAt(qint64, double *) const { return false; }
    // The same reading, give or take `slack` instants the clock may have
    // drifted since its last look (it grows while nothing is read, as over
    // an outage); readings
    // of one `basis` count alike, a later basis counts on after a loss the
    // device knows only as its least.
    struct ClockReading {
        double instant = 0;
        double slack = 0;
        quint64 basis = 0;
        // The grain of the look it stands on: a later reading of the same
        // moment, on a tighter look, may differ by as much.
        double width = 0;
    };
    virtual bool readClock(qint64, ClockReading *) const { return false; }
    // The link is down (an outage the device is recovering from).
    virtual bool linkDown() const { return false; }
    // The instants the amplifier sampled between two times of the seam's
    // clock by its own crystal, give or take *slack, however the gaps
    // between were counted; false when the device cannot tell (any thread).
    virtual bool instantsBetween(qint64, qint64, double *, double *) const { return false; }
    // The device follows the amplifier's clock (instantAt, instantAnchor)
    // once it has looked at the amplifier's queue: a recording waits for it.
    virtual bool followsAmplifierClock() const { return false; }
    int getCurrentChannelsCount() const { return currentChannels; }

    // Device thread: test and clear the pending write.
    bool takeWritePending() { return writePending.exchange(false); }
    bool isWritePending() const { return writePending.load(); }

    void setFrontEndDenoiserEnabled(bool on);

    // Dither table: filled at every open from a seed (the time in seconds, or
    // the seed set for tests); values in [-0.5, 0.5).
    void calculateDithering();
    float getNextDithering() { return dither[static_cast<size_t>(ditherIndex++ & (DitherTableSize - 1))]; }
    void setDitherSeed(std::optional<quint32> seed) { ditherSeed = seed; }
    const std::vector<float> &ditherTable() const { return dither; }

    // Front-end reset denoiser.
    void setFrontEndDenoiserParameters();
    void initializeFrontEndDenoiserMemory();
    float frontEndResetDenoise(float x, int channel);
    // After each sample instant.
    void advanceDenoiserPhase()
    {
        if (++denoiserPhase >= active.denoiserPeriod)
            denoiserPhase = 0;
    }

    // Device thread, at the start of each read pass: takes the values the
    // conversion uses, and resets the denoiser memory when its parameters changed.
    void refreshParameters();

    // The calibration the conversion uses: (gain, offset) pairs per current
    // channel, pair number rangesCount x mode + range index.
    void setCalibration(std::vector<Channel> table, int rangesCount);
    std::vector<Channel> calibration() const;
    const Parameters &activeParameters() const { return active; }

public slots:
    virtual void onRangeChanged();
    virtual void onModeChanged();
    virtual void onConfigChanged();
    virtual void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate);
    void onApplyOffsetsCorrection(bool flag);

signals:
    void outOfSync();
    // Also the producer's announcements of a lost and a recovered link.
    void connectionLost() override;
    void connectionRestablished() override;

protected:
    // Called by the slots after a range or mode change, under no lock.
    CurrentRange_t rangeInForce() const;
    int modeInForce() const;

    Config *config = nullptr;
    QString name;
    const QString serialNumber;
    EEProm *eeprom = nullptr;
    bool autoCalibrating = false;

    // Decoder counts, from the configuration at open.
    int currentChannels = 0;
    int vcChannels = 0;
    int noDitherChannels = 0;
    int totalChannels = 0;

    std::atomic<bool> writePending{false};
    StreamGapLog gapLog;

    mutable QMutex paramMutex;       // guards `shared`, the calibration and its ranges count
    Parameters shared;
    std::vector<Channel> calibrationTable;
    int calibrationRanges = 1;
    Parameters active;               // device thread's copy

    std::vector<float> dither;
    quint32 ditherIndex = 0;
    std::optional<quint32> ditherSeed;

    // Denoiser memory: device thread only.
    int denoiserPhase = 0;
    std::vector<std::vector<float>> denoiserHistory;
    std::vector<float> denoiserPrevious;
    std::vector<float> denoiserMean;
    quint64 denoiserMemoryGeneration = 0;
};
