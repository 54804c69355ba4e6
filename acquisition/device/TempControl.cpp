/*
 * Talks to the serial temperature controller in checksummed ASCII frames. Each command passes
 * through manageTxRx, which writes the frame and retries readData until a reply arrives. The
 * getters then cut fixed-width hex fields out of the reply at offsets counted from the length of
 * the frame sent. open must succeed first, because manageTxRx and readData return an empty reply
 * on a closed port. The static helpers build and parse the frame text without touching the port.
 */
#include "acquisition/device/TempControl.h"

#include "common/pipeline/SeamClock.h"

#include <QtGlobal>
#include <cstdint>

const QString TempControl::PortDescription = QStringLiteral("Keltris Temperature Controller");

namespace {
const int WaitMs = 50;        // wait for a first or a further reply byte
const int AfterWriteMs = 10;  // the unit's turnaround
const int RetryPauseMs = 50;  // between open, read and reset attempts
const int Retries = 3;

// For example, base 50 and channel 1 give "51", so getTemperature sends "YT?51" plus its checksum.
QByteArray channelArgument(int base, int channel)
{
    return QByteArray::number(base + channel);
}
}

QString TempControl::getTempControlSerial()
{
    const QList<SerialPortEntry> ports = SerialPorts::available();
    for (const SerialPortEntry &port : ports) {
        if (port.description == PortDescription)
            return port.portName;
    }
    return QString();
}

TempControl *TempControl::getTempControl()
{
    const QString name = getTempControlSerial();
    if (name.isEmpty())
        return nullptr;
    return new TempControl(name);
}

TempControl::TempControl(QString portName)
    : m_port(SerialPorts::createLink(portName))
{
}

TempControl::~TempControl()
{
    close();
}

// Tries to open once, then up to Retries more times with 50 ms between tries.
bool TempControl::open()
{
    if (m_open)
        return true;
    bool opened = m_port->open();
    for (int i = 0; !opened && i < Retries; ++i) {
        SeamClock::instance().sleepMs(RetryPauseMs);
        opened = m_port->open();
    }
    if (!opened)
        return false;

    m_port->setLineSettings(QSerialPort::Baud38400, QSerialPort::Data8, QSerialPort::NoParity,
                            QSerialPort::OneStop);
    // Set before the status probe, because manageTxRx answers nothing while m_open is false; a
    // silent unit closes the port again.
    m_open = true;

    QByteArray command;
    if (getStatus(&command).isEmpty()) {
        m_port->close();
        m_open = false;
        return false;
    }
    return true;
}

void TempControl::close()
{
    if (m_open) {
        m_port->close();
        m_open = false;
    }
}

bool TempControl::isOpen() const
{
    return m_open;
}

QByteArray TempControl::getStatus(QByteArray *command)
{
    const QByteArray f = frame("YTs");
    if (command)
        *command = f;
    return manageTxRx(f);
}

void TempControl::setTemperature(int channel, double temperature, bool control)
{
    QByteArray body = "YTt";
    // The body is "YTt", then "0" and the channel, four hex digits of tenths of a degree, then
    // "01" or "00" for regulation on or off.
    body += "0" + QByteArray::number(channel);
    body += temperatureField(temperature);
    body += control ? "01" : "00";
    manageTxRx(frame(body));
}

bool TempControl::getTemperature(int channel, double *temperature)
{
    const QByteArray f = frame("YT?" + channelArgument(50, channel));
    const QByteArray reply = manageTxRx(f);
    if (reply.isEmpty())
        return false;
    const int l = f.size();
    if (temperature)
        *temperature = temperatureFromField(convertAscii(reply, l + 3, 4));
    return true;
}

bool TempControl::getSetTemperature(int channel, bool *control, double *temperature)
{
    const QByteArray f = frame("YT?" + channelArgument(40, channel));
    const QByteArray reply = manageTxRx(f);
    if (reply.isEmpty())
        return false;
    const int l = f.size();
    if (temperature)
        *temperature = temperatureFromField(convertAscii(reply, l + 3, 4));
    // The two hex digits after the temperature field are read as regulation on only when they
    // equal 1.
    if (control)
        *control = hexStringToInt(convertAscii(reply, l + 7, 2).toStdString(), false) == 1;
    return true;
}

bool TempControl::sanityCheck(int channel, bool control, double temperature)
{
    QByteArray command;
    const QByteArray reply = getStatus(&command);
    if (reply.isEmpty())
        return false;
    const int l = command.size();
    // The single hex digit at offset l + 4 holds the error code and the one at l + 5 holds the
    // flags. A field that is missing or not hex reads as 0.
    const int error = hexStringToInt(convertAscii(reply, l + 4, 1).toStdString(), false);
    const int flags = hexStringToInt(convertAscii(reply, l + 5, 1).toStdString(), false);

    if (error != 0) {
        // Only codes 1 and 6 are treated as resettable; any other code fails the check without a
        // reset.
        if (error != 1 && error != 6)
            return false;
        bool cleared = false;
        for (int i = 0; !cleared && i < Retries; ++i) {
            SeamClock::instance().sleepMs(RetryPauseMs);
            cleared = resetError();
        }
        if (!cleared)
            return false;
    }

    // Bit 8 of the flags is taken as regulation running; on a mismatch the program's set point and
    // switch are sent again.
    const bool regulating = (flags & 8) != 0;
    if (regulating != control)
        setTemperature(channel, temperature, control);
    return true;
}

bool TempControl::resetError()
{
    return !manageTxRx(frame("YTr")).isEmpty();
}

void TempControl::saveStateDefault()
{
    manageTxRx(frame("YTd"));
}

QByteArray TempControl::manageTxRx(const QByteArray &command)
{
    if (!m_open)
        return QByteArray();
    // Pending output is discarded so that only this frame is on the wire; the 10 ms pause gives
    // the unit time to turn round.
    m_port->clear(QSerialPort::Output);
    m_port->write(command);
    SeamClock::instance().sleepMs(AfterWriteMs);
    QByteArray reply = readData();
    for (int i = 0; reply.isEmpty() && i < Retries; ++i) {
        SeamClock::instance().sleepMs(RetryPauseMs);
        reply = readData();
    }
    return reply;
}

QByteArray TempControl::readData()
{
    if (!m_open)
        return QByteArray();
    // Waits up to 50 ms for a first byte, then keeps reading for as long as more bytes arrive
    // within 50 ms of each other.
    if (m_port->bytesAvailable() <= 0 && !m_port->waitForReadyRead(WaitMs))
        return QByteArray();
    QByteArray data = m_port->readAll();
    if (m_port->readFailed())
        return QByteArray();
    while (m_port->waitForReadyRead(WaitMs))
        data += m_port->readAll();
    // Clears both directions so that stray late bytes cannot end up in the next command's reply.
    m_port->clear(QSerialPort::AllDirections);
    return data;
}

QString TempControl::checksum(const QByteArray &data)
{
    unsigned sum = 0;
    for (char c : data)
        sum += static_cast<unsigned char>(c);
    // The byte sum modulo 256 as two uppercase hex digits. For "YTs": 0x59 + 0x54 + 0x73 = 0x120,
    // which gives "20", so the frame is "YTs20\r".
    return QString::number(sum % 256, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

QString TempControl::convertAscii(const QByteArray &data, int start, int count)
{
    QByteArray field;
    for (int i = start; i < start + count; ++i) {
        // Stops at the end of the data or at a NUL byte, so a short reply yields a short or empty
        // field.
        if (i < 0 || i >= data.size() || data.at(i) == '\0')
            break;
        field += data.at(i);
    }
    return QString::fromLatin1(field);
}

int TempControl::hexStringToInt(const std::string &text, bool flag)
{
    Q_UNUSED(flag)
    bool ok = false;
    const qlonglong value = QString::fromStdString("0x" + text).toLongLong(&ok, 16);
    if (!ok)
        return 0;
    // Keeps the low 16 bits as a signed value, so "FFF1" becomes -15.
    return static_cast<int16_t>(static_cast<uint16_t>(value & 0xFFFF));
}

QByteArray TempControl::frame(const QByteArray &body)
{
    return body + checksum(body).toLatin1() + '\r';
}

QByteArray TempControl::temperatureField(double temperature)
{
    const int tenths = qRound(temperature * 10.0);
    // Negative tenths wrap as unsigned. For example, -1.5 gives -15, then "FFFFFFF1", and the last
    // four digits "FFF1" are kept; 25.3 gives 253, which becomes "00FD".
    const QByteArray digits = QByteArray::number(static_cast<uint>(tenths), 16).toUpper();
    if (digits.size() > 4)
        return digits.right(4);
    return digits.rightJustified(4, '0');
}

double TempControl::temperatureFromField(const QString &field)
{
    return hexStringToInt(field.toStdString(), true) / 10.0;
}
