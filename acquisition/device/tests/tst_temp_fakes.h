#pragma once

// Fakes shared by the temperature controller tests: a clock that only moves
// when the code sleeps or waits, and a serial port whose replies a test scripts.

#include "acquisition/device/SerialLink.h"
#include "common/widgets/Seam.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <functional>
#include <memory>

// What happened on the wire and on the clock, in order.
struct Timeline {
    qint64 nowMs = 0;
    QStringList events; // "write <hex>", "sleep <ms>", "wait <ms>", "read <hex>"
};

// Deliberate sleeps move the virtual clock instead of the real one.
class TimelineSeam : public Seam
{
public:
    explicit TimelineSeam(Timeline *timeline)
        : m_timeline(timeline)
    {
        Seam::install(this);
    }
    ~TimelineSeam() override { Seam::install(nullptr); }
    void sleepMs(int ms) override
    {
        m_timeline->nowMs += ms;
        m_timeline->events << QString("sleep %1").arg(ms);
    }

private:
    Timeline *m_timeline;
};

// The unit behind a scripted port: one scripted reply per written frame
// (an empty one means the unit keeps quiet), then the respond function if any.
struct ScriptedUnit {
    Timeline timeline;
    QList<QByteArray> replies;
    std::function<QByteArray(const QByteArray &)> respond;
    QList<QByteArray> written;
    QList<bool> openResults; // consumed one per open; true once exhausted
    int opens = 0;
    bool isOpen = false;
    bool readError = false;
    qint32 baud = 9600;
    QSerialPort::DataBits dataBits = QSerialPort::Data7;
    QSerialPort::Parity parity = QSerialPort::EvenParity;
    QSerialPort::StopBits stopBits = QSerialPort::TwoStop;
};

class ScriptedLink : public SerialLink
{
public:
    explicit ScriptedLink(std::shared_ptr<ScriptedUnit> unit)
        : m_unit(std::move(unit))
    {
    }
    bool open() override
    {
        ++m_unit->opens;
        const bool ok = m_unit->openResults.isEmpty() ? true : m_unit->openResults.takeFirst();
        m_unit->isOpen = ok;
        return ok;
    }
    void close() override { m_unit->isOpen = false; }
    bool isOpen() const override { return m_unit->isOpen; }
    bool setLineSettings(qint32 baudRate, QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                         QSerialPort::StopBits stopBits) override
    {
        m_unit->baud = baudRate;
        m_unit->dataBits = dataBits;
        m_unit->parity = parity;
        m_unit->stopBits = stopBits;
        return true;
    }
    bool clear(QSerialPort::Directions directions) override
    {
        if (directions & QSerialPort::Input)
            m_rx.clear();
        return true;
    }
    qint64 write(const QByteArray &data) override
    {
        m_unit->written << data;
        m_unit->timeline.events << "write " + QString::fromLatin1(data.toHex(' ').toUpper());
        if (!m_unit->replies.isEmpty())
            m_rx += m_unit->replies.takeFirst();
        else if (m_unit->respond)
            m_rx += m_unit->respond(data);
        return data.size();
    }
    qint64 bytesAvailable() override { return m_rx.size(); }
    bool waitForReadyRead(int msecs) override
    {
        if (!m_rx.isEmpty())
            return true;
        m_unit->timeline.nowMs += msecs;
        m_unit->timeline.events << QString("wait %1").arg(msecs);
        return false;
    }
    QByteArray readAll() override
    {
        QByteArray data;
        data.swap(m_rx);
        m_unit->timeline.events << "read " + QString::fromLatin1(data.toHex(' ').toUpper());
        return data;
    }
    bool readFailed() override { return m_unit->readError; }

private:
    std::shared_ptr<ScriptedUnit> m_unit;
    QByteArray m_rx;
};

// Lists the given ports; every one of them leads to the same scripted unit.
class ScriptedProvider : public SerialPortProvider
{
public:
    explicit ScriptedProvider(QList<SerialPortEntry> entries = {})
        : entries(std::move(entries))
        , unit(std::make_shared<ScriptedUnit>())
    {
        SerialPorts::setSystemPortsListed(false);
        SerialPorts::addProvider(this);
    }
    ~ScriptedProvider() override
    {
        SerialPorts::removeProvider(this);
        SerialPorts::setSystemPortsListed(true);
    }
    QList<SerialPortEntry> ports() override { return entries; }
    std::unique_ptr<SerialLink> createLink(const QString &portName) override
    {
        for (const SerialPortEntry &e : qAsConst(entries)) {
            if (e.portName == portName)
                return std::make_unique<ScriptedLink>(unit);
        }
        return nullptr;
    }

    QList<SerialPortEntry> entries;
    std::shared_ptr<ScriptedUnit> unit;
};

inline QByteArray fromHex(const char *spaced)
{
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}
