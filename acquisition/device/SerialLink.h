#pragma once

#include <QByteArray>
#include <QList>
#include <QSerialPort>
#include <QString>
#include <memory>

// One serial port as listed by the system (or by a stand-in unit).
struct SerialPortEntry {
    QString portName;
    QString description;
};

// The calls the temperature controller makes on its serial port, so that a
// simulated unit can stand behind the same code as a real one.
class SerialLink
{
public:
    virtual ~SerialLink() = default;

    virtual bool open() = 0; // read and write
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool setLineSettings(qint32 baudRate, QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                                 QSerialPort::StopBits stopBits) = 0;
    virtual bool clear(QSerialPort::Directions directions) = 0;
    virtual qint64 write(const QByteArray &data) = 0;
    virtual qint64 bytesAvailable() = 0;
    virtual bool waitForReadyRead(int msecs) = 0;
    virtual QByteArray readAll() = 0;
    // True when the port reported a read error since it was opened.
    virtual bool readFailed() = 0;
};

// The real port, through QSerialPort. Blocking calls only: it lives on a
// thread that has no business with the GUI.
class QtSerialLink : public SerialLink
{
public:
    explicit QtSerialLink(const QString &portName);

    bool open() override;
    void close() override;
    bool isOpen() const override;
    bool setLineSettings(qint32 baudRate, QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                         QSerialPort::StopBits stopBits) override;
    bool clear(QSerialPort::Directions directions) override;
    qint64 write(const QByteArray &data) override;
    qint64 bytesAvailable() override;
    bool waitForReadyRead(int msecs) override;
    QByteArray readAll() override;
    bool readFailed() override;

private:
    QSerialPort m_port;
};

// A source of serial ports beside the system's (the simulated temperature controller).
class SerialPortProvider
{
public:
    virtual ~SerialPortProvider() = default;
    virtual QList<SerialPortEntry> ports() = 0;
    // A new link for portName, or nullptr when the port is not one of this provider's.
    virtual std::unique_ptr<SerialLink> createLink(const QString &portName) = 0;
};

// The process-wide port listing: the system's ports first, then those of the
// added providers in the order they were added. Safe to use from any thread;
// once removeProvider returns, the provider is no longer called.
class SerialPorts
{
public:
    static QList<SerialPortEntry> available();
    static QList<SerialPortEntry> systemPorts();
    // A link for the named port: a provider's when one owns the name, else the system's.
    static std::unique_ptr<SerialLink> createLink(const QString &portName);

    static void addProvider(SerialPortProvider *provider); // not owned
    static void removeProvider(SerialPortProvider *provider);
    // Tests list only their own ports.
    static void setSystemPortsListed(bool listed);
};
