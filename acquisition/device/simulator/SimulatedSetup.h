#pragma once

#include "acquisition/device/simulator/ModelCell.h"
#include "acquisition/device/simulator/ModelPore.h"
#include "acquisition/device/simulator/ProtocolDecoder.h"
#include "acquisition/device/simulator/ProtocolPlayer.h"
#include "acquisition/device/simulator/SimulatedFrameLayout.h"
#include "acquisition/device/simulator/SimulatedRandom.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

class Config;

// The set-up at a simulated amplifier's inputs: it reads what the configuration
// bytes ask for (protocol and parameters at the apply strobe, current range,
// channel enables), plays the protocol at the sample clock into a model cell
// (patch-clamp) or model pore (nanopore) per current channel, and turns the
// currents into the codes of the selected range, noise on top. The amplifier
// calls it under its own lock, one instant after the other.
class SimulatedSetup
{
public:
    enum class CellEvent { BreakIn, SealLoss };

    // config may be null: no protocols are read, the range is 200 pA, and the
    // amplifier's own holding voltage plays unless protocol 0 is declared (with
    // constant arguments), which then plays for good.
    SimulatedSetup(const Config *config, const SimulatedFrameLayout &layout, SimulatedKind kind);
    ~SimulatedSetup();

    // The description keys of the set-up (see docs/simulated-amplifiers.md);
    // false with the reason for the first one that cannot be used.
    bool configure(const QMap<QString, QString> &keys, QString *why);
    static bool isSetupKey(const QString &key);

    void setKind(SimulatedKind kind);
    void setRate(double samplesPerSecond, qint64 fromInstant);
    void seed(quint64 seed);
    // A configuration write, taking effect at the given instant.
    void receive(const QByteArray &bytes, qint64 atInstant);
    void schedule(CellEvent event, int channel, qint64 atInstant, double ohms = 0.0);

    // Per instant: first beginInstant, then the voltage and each channel's code.
    void beginInstant(qint64 instant, double amplifierHoldMv);
    double voltage() const { return player.voltage(); }
    quint64 currentCode(int channel) const { return channel < currents ? codes[size_t(channel)] : zeroCode; }

private:
    struct Change {
        qint64 instant = 0;
        bool protocol = false;
        Waveform waveform;
        double rangePa = 0;
        std::vector<char> enabled;
    };
    struct Event {
        qint64 instant;
        CellEvent event;
        int channel;
        double ohms;
    };
    struct RangeChoice {
        int byte = -1;
        quint8 mask = 0;
        QMap<int, double> pa;       // masked byte value to full scale in pA
    };

    Waveform waveformFor(const ProtocolDecoder::Reading &r) const;
    void apply(const Change &c);
    void setRangePa(double pa);
    void resetModels();
    // Every channel's code of this instant, in one pass.
    void makeCodes();

    std::unique_ptr<ProtocolDecoder> protocols;
    QMap<int, ProtocolShape> shapes;
    bool fixedVoltage = false;
    double fixedMv = 0.0;
    double holdMv = 0.0;

    SimulatedKind kind;
    int currents = 0;
    double lowCode = 0, highCode = 0, zeroCodes = 0;
    quint64 zeroCode = 0;
    double rangePa = 200.0;
    double codesPerPa = 0;
    double noise = 0.5;             // pA rms
    double noiseCodes = 0;
    RangeChoice ranges;
    int enableBit = -1;
    std::vector<char> enabled;
    std::vector<quint64> codes;

    double samplesPerSecond = 1000.0;
    qint64 instant = 0;
    ProtocolPlayer player;
    ModelCell cell;
    ModelPore pore;
    SimulatedRandom random;
    std::deque<Change> pending;
    std::vector<Event> events;
};
