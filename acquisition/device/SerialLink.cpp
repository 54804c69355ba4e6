/*
 * Opens serial ports through Qt and keeps one process-wide, mutex-guarded registry of providers
 * that can list more ports and make their own links. available() gives the system's ports (unless
 * turned off), then each provider's ports. createLink() asks the providers in the order they were
 * added and falls back to a plain Qt port when none claims the name.
 */
#include "acquisition/device/SerialLink.h"

#include <QSerialPortInfo>
#include <QVector>
#include <mutex>

QtSerialLink::QtSerialLink(const QString &portName)
{
    m_port.setPortName(portName);
}

bool QtSerialLink::open()
{
    return m_port.open(QIODevice::ReadWrite);
}

void QtSerialLink::close()
{
    m_port.close();
}

bool QtSerialLink::isOpen() const
{
    return m_port.isOpen();
}

bool QtSerialLink::setLineSettings(qint32 baudRate, QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                                   QSerialPort::StopBits stopBits)
{
    // Each setter runs even after an earlier one failed, since ok sits on the right of &&; the
    // result is true only when all four took.
    bool ok = m_port.setBaudRate(baudRate);
    ok = m_port.setDataBits(dataBits) && ok;
    ok = m_port.setParity(parity) && ok;
    ok = m_port.setStopBits(stopBits) && ok;
    return ok;
}

bool QtSerialLink::clear(QSerialPort::Directions directions)
{
    return m_port.clear(directions);
}

qint64 QtSerialLink::write(const QByteArray &data)
{
    const qint64 n = m_port.write(data);
    // Without an event loop on this thread the bytes leave only when asked to.
    m_port.waitForBytesWritten(50);
    return n;
}

qint64 QtSerialLink::bytesAvailable()
{
    return m_port.bytesAvailable();
}

bool QtSerialLink::waitForReadyRead(int msecs)
{
    return m_port.waitForReadyRead(msecs);
}

QByteArray QtSerialLink::readAll()
{
    return m_port.readAll();
}

bool QtSerialLink::readFailed()
{
    // Only a read error counts here; a timeout or any other port error reports false.
    return m_port.error() == QSerialPort::ReadError;
}

namespace {
struct Registry {
    std::mutex mutex;
    QVector<SerialPortProvider *> providers;
    // System ports are listed until setSystemPortsListed(false) turns them off.
    bool systemListed = true;
};

Registry &registry()
{
    // A function-local static, built on first use; C++11 makes that first build thread-safe.
    static Registry r;
    return r;
}
}

QList<SerialPortEntry> SerialPorts::systemPorts()
{
    QList<SerialPortEntry> ports;
    const auto infos = QSerialPortInfo::availablePorts();
    for (const QSerialPortInfo &info : infos)
        ports.append({info.portName(), info.description()});
    return ports;
}

QList<SerialPortEntry> SerialPorts::available()
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    QList<SerialPortEntry> ports;
    if (r.systemListed)
        ports = systemPorts();
    // Duplicates are kept: a provider's port with a system port's name shows twice.
    for (SerialPortProvider *p : qAsConst(r.providers))
        ports.append(p->ports());
    return ports;
}

std::unique_ptr<SerialLink> SerialPorts::createLink(const QString &portName)
{
    Registry &r = registry();
    {
        // The lock is held while providers run, and std::mutex is not recursive, so a provider's
        // createLink() must not call back into SerialPorts.
        std::lock_guard<std::mutex> lock(r.mutex);
        for (SerialPortProvider *p : qAsConst(r.providers)) {
            if (auto link = p->createLink(portName))
                return link;
        }
    }
    // Built outside the lock, for any name no provider claimed.
    return std::make_unique<QtSerialLink>(portName);
}

void SerialPorts::addProvider(SerialPortProvider *provider)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A null or already-added provider is ignored. The registry keeps the pointer only and does
    // not own it.
    if (provider && !r.providers.contains(provider))
        r.providers.append(provider);
}

void SerialPorts::removeProvider(SerialPortProvider *provider)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.providers.removeAll(provider);
}

void SerialPorts::setSystemPortsListed(bool listed)
{
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.systemListed = listed;
}
