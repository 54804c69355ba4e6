#pragma once

#include "acquisition/device/UsbLink.h"
#include "acquisition/device/simulator/SimulatedAmplifier.h"
#include "common/pipeline/PipelineSync.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <memory>
#include <vector>

// The USB bus of simulated amplifiers behind the link interface. Amplifiers
// plug and unplug at run time; each shows two interfaces, its base serial
// followed by "A" and by "B". Handles of an unplugged amplifier fail from then on.
class SimulatedUsbBus : public UsbLink
{
public:
    // The clock is not owned; without one the bus keeps its own wall clock.
    explicit SimulatedUsbBus(SimulatedClock *clock = nullptr);
    ~SimulatedUsbBus() override;

    void plug(std::shared_ptr<SimulatedAmplifier> amplifier);
    bool unplug(const QString &baseSerial);
    std::shared_ptr<SimulatedAmplifier> amplifier(const QString &baseSerial) const;
    QStringList baseSerials() const;
    const SimulatedClock &clock() const { return *clk; }

    // Every call except queue status and read, as text ("open EMira00001A",
    // "latency 1", ...), for tests; off unless asked for.
    void setCallLogging(bool on);
    QStringList callLog() const;
    void clearCallLog();

    // Plugs the amplifiers a description file or text declares (see
    // simulated::readDescription). Returns false with a message for the first
    // line it cannot use ("cannot be opened" or "too large" for a file it
    // cannot read); the amplifiers of the lines before it are plugged.
    bool loadDescription(const QString &path, QString *error);
    bool loadDescriptionText(const QString &text, QString *error);

    // The bus the programs use, with its default amplifiers plugged on first use.
    static SimulatedUsbBus &defaultBus();
    // Plugs the amplifiers of the file named by CORVIDA_SIMULATED_AMPLIFIERS,
    // else those of the configuration folder's description, else one amplifier
    // per sample configuration listed in the folder's "configs.csv". A refused
    // description is logged, and kept for the window to say.
    void plugDefaultAmplifiers();
    // Why the description of plugDefaultAmplifiers was refused: its file (and
    // the variable, when that named it), then the line and the reason, as
    // "<file> (named by CORVIDA_SIMULATED_AMPLIFIERS): line 2: <reason>".
    // Empty when it was not.
    QString descriptionRefusal() const;
    static constexpr const char *DescriptionVariable = "CORVIDA_SIMULATED_AMPLIFIERS";
    static constexpr const char *SampleDescription = "simulated.txt";
    // One amplifier per configuration file named in "configs.csv" (the fallback
    // row aside), with the identity of its first row in its memory and the
    // serial of a calibration file of the folder when there is one.
    void plugSampleAmplifiers();

    // UsbLink
    Status interfaceCount(quint32 *count) override;
    Status interfaceSerial(int index, QByteArray *serial) override;
    Status openBySerial(const QByteArray &serial, Handle *handle) override;
    Status setLatencyTimer(Handle handle, quint8 ms) override;
    Status setTransferSizes(Handle handle, quint32 inBytes, quint32 outBytes) override;
    Status purge(Handle handle, quint32 what) override;
    Status queueStatus(Handle handle, quint32 *bytes) override;
    Status read(Handle handle, char *buffer, quint32 toRead, quint32 *got) override;
    Status write(Handle handle, const char *buffer, quint32 toWrite, quint32 *written) override;
    Status status(Handle handle, quint32 *rxBytes, quint32 *txBytes, quint32 *events) override;
    Status close(Handle handle) override;
    Status readMemoryWord(Handle handle, quint32 address, quint16 *value) override;
    // The amplifier's backlog limit.
    qint64 bufferBytes(Handle handle) const override;

private:
    struct OpenInterface {
        std::weak_ptr<SimulatedAmplifier> amplifier;
        QChar letter;
    };
    // Looks the handle up and consumes an injected failure of the call.
    Status lookup(Handle handle, SimulatedAmplifier::Call call, std::shared_ptr<SimulatedAmplifier> *amp,
                  QChar *letter);
    void log(const QString &line);

    std::unique_ptr<SimulatedClock> ownClock;
    SimulatedClock *clk;
    mutable QMutex mutex;
    std::vector<std::shared_ptr<SimulatedAmplifier>> amps;
    QHash<Handle, OpenInterface> handles;
    Handle nextHandle = 1;
    bool logging = false;
    QStringList calls;
    QString refusal;
};
