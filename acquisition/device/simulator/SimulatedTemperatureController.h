#pragma once

#include "acquisition/device/SerialLink.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

// A stand-in temperature controller on a serial port of its own: it answers
// the controller protocol on four channels, regulates slowly towards its set
// points, can be unplugged and plugged again, and can be told to fail.
// Register it with SerialPorts::addProvider so the program finds it like a
// real unit; its links stay safe to use after the object is gone.
class SimulatedTemperatureController : public SerialPortProvider
{
public:
    static const int Channels = 4;

    struct WireEntry {
        bool fromHost; // true: bytes the program sent; false: the unit's reply
        QByteArray bytes;
    };

    explicit SimulatedTemperatureController(const QString &portName = QStringLiteral("ttySIMTC0"));
    ~SimulatedTemperatureController() override;

    // For the shell: a unit registered as a serial port when no real port carries
    // the controller's description, else nullptr. Unregisters itself when deleted.
    static std::unique_ptr<SimulatedTemperatureController> standInWhenAbsent();

    QString portName() const;

    // A cable pulled out: the port leaves the listing and open links go dead for good.
    void unplug();
    void plug();
    bool isPlugged() const;

    // Faults: the error code the status reply carries (1 and 6 clear with a reset),
    // and a unit that stays listed but never answers.
    void setErrorCode(int code);
    int errorCode() const;
    void setSilent(bool silent);

    // The unit's own state, as if changed on its front panel.
    void setChannel(int channel, double setTemperature, bool regulation);
    double setTemperature(int channel) const;
    bool regulation(int channel) const;
    void setMeasuredTemperature(int channel, double temperature);
    double measuredTemperature(int channel) const;
    void setAmbientTemperature(double temperature);
    // What the last store command kept: set points and regulation.
    bool storedRegulation(int channel) const;
    double storedSetTemperature(int channel) const;

    // Milliseconds of a monotonic clock; tests freeze or step it.
    void setClock(std::function<qint64()> msNow);
    // Waits of the links return at once instead of taking real time.
    void setWaitsInRealTime(bool realTime);

    // Everything that crossed the wire, oldest first (the last 1000 entries).
    QVector<WireEntry> wireLog() const;
    QStringList wireLogText() const;
    void clearWireLog();

    // The unit's side of one write: the bytes it answers with (empty when it keeps quiet).
    QByteArray exchange(const QByteArray &hostBytes);

    QList<SerialPortEntry> ports() override;
    std::unique_ptr<SerialLink> createLink(const QString &portName) override;

    struct Unit;

private:
    std::shared_ptr<Unit> m_unit;
    bool m_registered = false;
};
