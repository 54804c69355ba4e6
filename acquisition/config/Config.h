#pragma once

#include "acquisition/config/ConfigTypes.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class GuiConfig;
class TrialConfig;
class HalvernCustomProtocolConfig;
class HalvernCustomProtocolF20Config;
class HalvernCustomProtocolReduxConfig;

// Registers "CurrentRange_t" and "SRModality_t" for queued signals (idempotent, thread-safe).
void registerConfigMetaTypes();

// Calibration values of one current channel: index -1 is the voltage offset,
// 0.. the (gain, offset) pairs, pair number mode x ranges + range.
class Channel
{
public:
    Channel() = default;
    float &operator[](int i);
    float operator[](int i) const;
    void setCalibDataSize(int n);
    int calibDataSize() const { return values.size(); }

    float vOffset = 0;
    QVector<float> values;
};

// How the link reaches the device.
struct DriverInfo
{
    QString name;
    int ftdiInterface = 1;                   // 0: interface "A", otherwise "B"
    int extra = 2;                           // kept, unused
};

// The parsed configuration of one amplifier.
//
// Threads: filled by the parser before anyone else sees it; afterwards the GUI
// thread changes the bytes through the mask operations and the device thread
// copies them (copyWorkingBytes) and applies offset masks (applySingleMask).
// txMutex guards the byte strings and the protocol switch; the active protocol
// record is read only through the getters or getActiveProtocol(), which take a
// consistent copy.
class Config : public QObject
{
    Q_OBJECT

public:
    static constexpr int ProtocolCount = 10;

    Config();
    ~Config() override;

    QString status = QStringLiteral("SUCCESS");
    DriverInfo driver;

    // The declared bytes and the bytes written to the amplifier; both empty
    // until "confbytes" is read, then of the same length. After hand-over read
    // them only under txMutex (lockTxMutex) or through the copy functions.
    std::vector<unsigned char> baseBytes;
    std::vector<unsigned char> workingBytes;

    std::array<ProtocolRecord, ProtocolCount> protocols;

    QVector<double> vcOffsets = QVector<double>(16, 0.0);
    QString header;

    std::unique_ptr<GuiConfig> guiConfig;
    std::unique_ptr<TrialConfig> trialConfig;
    std::unique_ptr<HalvernCustomProtocolConfig> customProtocolConfig;
    std::unique_ptr<HalvernCustomProtocolF20Config> customProtocolF20Config;
    std::unique_ptr<HalvernCustomProtocolReduxConfig> customProtocolReduxConfig;

    double triangularA = 0;
    double triangularB = 0;
    bool noTriangular = true;
    bool calibrationFile = false;
    bool hasTemperatureControl = false;
    bool hasCustomProtocolTab = false;
    bool hasCustomProtocolF20Tab = false;
    bool hasCustomProtocolReduxTab = false;
    int temperatureMin = -10;
    int temperatureMax = 50;
    QList<CONF_MASK> ioffsetMasks;
    QList<double> samplingRates;
    QString configFilePath;
    bool autoCalibration = false;
    bool vholdSignAbs = false;
    bool frontEndResetDenoiser = false;
    bool debugPrint = false;
    bool noiseReportShowVc = false;
    int maxRangeIndex = -1;                  // highest range index of the GUI description
    QList<double> offsets;
    QString offsetsFilePath;

    // Getters on the active protocol.
    int getChannelsCount() const;
    int getCurrentChannelsCount() const;
    int getVcChannelsCount() const;
    int getNoDitheringChannelsCount() const;
    int getPacketSize() const;
    // One consistent copy of the active record.
    ProtocolRecord getActiveProtocol() const;

    DriverInfo getDriver() const { return driver; }
    GuiConfig *getGuiConfig() const { return guiConfig.get(); }
    TrialConfig *getTrialConfig() const { return trialConfig.get(); }
    HalvernCustomProtocolConfig *getCustomProtocolConfig() const { return customProtocolConfig.get(); }
    HalvernCustomProtocolF20Config *getCustomProtocolF20Config() const { return customProtocolF20Config.get(); }
    HalvernCustomProtocolReduxConfig *getCustomProtocolReduxConfig() const { return customProtocolReduxConfig.get(); }
    QList<CONF_MASK> getIoffsetMasks() const { return ioffsetMasks; }
    void setIoffsetMasks(const QList<CONF_MASK> &masks) { ioffsetMasks = masks; }

    CurrentRange_t getRange() const;
    SRModality_t getMode() const;

    // Byte strings (thread-safe; empty when the file declared no bytes).
    bool hasConfBytes() const;
    int confBytesLength() const;
    std::vector<unsigned char> copyWorkingBytes() const;
    std::vector<unsigned char> copyBaseBytes() const;
    // Working bytes and the active record taken together under txMutex.
    std::vector<unsigned char> copyWorkingBytes(ProtocolRecord *active) const;
    // "confbytes": both strings become n zero bytes.
    void createConfBytes(int n);
    // "confinit": sets byte `position` of both strings; false when outside them.
    bool initConfByte(int position, unsigned char value);

    // Recomputes the active record's packet size and returns it.
    int calculatePacketSize();
    // Makes record k active when k is 0..9 and the record was defined. Takes txMutex.
    void selectProtocol(int k);
    // Applies one mask to the working bytes (and its protocol switch). Takes txMutex.
    void applySingleMask(CONF_MASK m);
    // Rebuilds the working bytes from the base bytes and the masks, swaps them in
    // under one lock, then emits configChanged().
    void applyMask(std::vector<CONF_MASK> masks);
    // applySingleMask(m), then configChanged().
    void applyMask(CONF_MASK m);

    void setRange(CurrentRange_t r);
    void setMode(SRModality_t m);

    // The link brackets direct access to workingBytes with these. In between,
    // the protocol getters may be called, but no other operation that takes
    // txMutex (masks, selectProtocol, copies, hasConfBytes, confBytesLength).
    void lockTxMutex() { txMutex.lock(); }
    void unlockTxMutex() { txMutex.unlock(); }

    // The mask applied to bytes, without locking (exposed for the rebuild and tests).
    static void applyMaskBytes(const CONF_MASK &m, std::vector<unsigned char> &bytes);

signals:
    void configChanged();
    void onRangeChanged(CurrentRange_t range);
    void onModeChanged(SRModality_t mode);

private:
    // Whether record `p` may become active instead of the record with id `activeId`.
    bool switchesTo(uint8_t p, int activeId) const;
    void activate(int k);                    // caller holds protoMutex

    // std::mutex rather than QMutex: the thread sanitizer sees through it.
    mutable std::mutex txMutex;
    // Leaf lock for the active record, range and mode (taken after txMutex, never before).
    mutable std::mutex protoMutex;
    ProtocolRecord activeProtocol;
    CurrentRange_t range;
    SRModality_t mode = 0;
};

// What the parser creates: a Config without byte strings.
class ParsedConfig : public Config
{
    Q_OBJECT

public:
    ParsedConfig();
};
