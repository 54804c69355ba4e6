/*
 * Simulates a serial temperature controller with Channels channels, whose whole state is a Unit
 * guarded by its mutex. The controller and every link share that Unit through shared_ptr. The
 * controller registers as a serial-port provider so port lists show it, and createLink hands out
 * links that pass writes to Unit::exchange. exchange splits host bytes into
 * carriage-return-terminated frames, checks each one and appends the echo plus the reply to the
 * link's receive buffer. Measured temperatures relax toward the set point or the room, advanced
 * lazily from the clock whenever they are touched.
 */
#include "acquisition/device/simulator/SimulatedTemperatureController.h"

#include "acquisition/device/TempControl.h"
#include "common/pipeline/SeamClock.h"

#include <QElapsedTimer>
#include <QStringList>
#include <array>
#include <cctype>
#include <cmath>
#include <mutex>

namespace {
// The wire log keeps only the newest 1000 entries.
const int WireLogLimit = 1000;
// Time constants of the unit's temperature: towards the set point while
// regulating, back towards the room while not.
const double RegulatingTauS = 60.0;
const double IdleTauS = 300.0;
}

struct SimulatedTemperatureController::Unit {
    // set and regulation are live. The stored copies change only on a 'd' command.
    struct Channel {
        double set = 0.0;
        bool regulation = false;
        double measured = 22.0;
        double storedSet = 0.0;
        bool storedRegulation = false;
    };

    // mutable so the const accessors can lock.
    mutable std::mutex mutex;
    QString portName;
    bool plugged = true;
    quint64 generation = 0; // bumped by every unplug: older links stay dead
    // A silent unit still logs host frames but never answers.
    bool silent = false;
    int errorCode = 0;
    double ambient = 22.0;
    std::array<Channel, Channels> channels;
    std::function<qint64()> clock;
    // -1 means no baseline yet: the next advance only records the time.
    qint64 lastUpdateMs = -1;
    bool realTimeWaits = true;
    QByteArray pending; // bytes of a frame not yet terminated
    QVector<WireEntry> log;

    void note(bool fromHost, const QByteArray &bytes)
    {
        log.append({fromHost, bytes});
        // The oldest entries are dropped.
        if (log.size() > WireLogLimit)
            log.remove(0, log.size() - WireLogLimit);
    }

    void advance()
    {
        const qint64 now = clock();
        // A clock that stands still or runs backwards moves nothing. lastUpdateMs keeps the larger
        // time.
        if (lastUpdateMs < 0 || now <= lastUpdateMs) {
            lastUpdateMs = qMax(lastUpdateMs, now);
            return;
        }
        const double dt = (now - lastUpdateMs) / 1000.0;
        lastUpdateMs = now;
        for (Channel &c : channels) {
            const double target = c.regulation ? c.set : ambient;
            const double tau = c.regulation ? RegulatingTauS : IdleTauS;
            // The exact exponential step makes the result independent of how often advance runs:
            // two 30 s steps equal one 60 s step. For this reason, setters call advance before
            // changing a target, so the time that has passed uses the old one.
            c.measured += (target - c.measured) * (1.0 - std::exp(-dt / tau));
        }
    }

    static bool isHex(const QByteArray &text)
    {
        for (char c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return false;
        }
        // Empty text does not count as hex.
        return !text.isEmpty();
    }

    // One whole frame from the host (carriage return included): the reply body, or
    // an empty array when the unit ignores the frame.
    QByteArray answer(const QByteArray &frame)
    {
        // At least "YT", a command, two checksum characters and the carriage return. The body
        // drops the last three bytes, and the two before the carriage return must match its
        // checksum.
        if (frame.size() < 6 || !frame.startsWith("YT"))
            return QByteArray();
        const QByteArray body = frame.left(frame.size() - 3);
        if (frame.mid(frame.size() - 3, 2) != TempControl::checksum(body).toLatin1())
            return QByteArray();
        const char command = body.at(2);
        const QByteArray args = body.mid(3);
        // The temperature is brought up to date before any command reads or changes it.
        advance();

        switch (command) {
        case 's':
            if (!args.isEmpty())
                return QByteArray();
            // The error code becomes one uppercase hex digit, since setErrorCode bounds it to
            // 0..15, followed by 8 when channel 0 regulates. For example, code 10 while regulating
            // gives "YTs0A8".
            return "YTs0" + QByteArray::number(errorCode, 16).toUpper()
                   + QByteArray::number(channels[0].regulation ? 8 : 0, 16);
        case 'r':
            // Only codes 1 and 6 are cleared by a reset; other codes stay.
            if (errorCode == 1 || errorCode == 6)
                errorCode = 0;
            return "YTr";
        case 'd':
            for (Channel &c : channels) {
                c.storedSet = c.set;
                c.storedRegulation = c.regulation;
            }
            return "YTd";
        case 't': {
            // The arguments are "0", a channel digit 0 to 3, four hex digits of temperature, and
            // "00" (off) or "01" (regulate).
            if (args.size() != 8 || args.at(0) != '0' || args.at(1) < '0' || args.at(1) > '3'
                || !isHex(args.mid(2, 4)) || (args.mid(6) != "00" && args.mid(6) != "01"))
                return QByteArray();
            Channel &c = channels[args.at(1) - '0'];
            c.set = TempControl::temperatureFromField(QString::fromLatin1(args.mid(2, 4)));
            c.regulation = args.mid(6) == "01";
            return "YTt";
        }
        case '?': {
            bool ok = false;
            const int which = args.toInt(&ok);
            if (!ok || args.size() != 2)
                return QByteArray();
            // Two-digit queries: 40+n returns channel n's set point and regulation flag, and 50+n
            // returns its measured temperature. For example, "41" reads channel 1's set point.
            if (which >= 40 && which < 40 + Channels) {
                const Channel &c = channels[which - 40];
                return "YT?" + TempControl::temperatureField(c.set) + (c.regulation ? "01" : "00");
            }
            if (which >= 50 && which < 50 + Channels)
                return "YT?" + TempControl::temperatureField(channels[which - 50].measured);
            return QByteArray();
        }
        default:
            return QByteArray();
        }
    }

    QByteArray exchange(const QByteArray &hostBytes)
    {
        // An unplugged unit drops the bytes without buffering them.
        if (!plugged)
            return QByteArray();
        pending += hostBytes;
        QByteArray replies;
        int end;
        // A frame's start may arrive in one write and its end in a later one. pending holds the
        // bytes in between.
        while ((end = pending.indexOf('\r')) >= 0) {
            const QByteArray frame = pending.left(end + 1);
            pending.remove(0, end + 1);
            note(true, frame);
            if (silent)
                continue;
            const QByteArray body = answer(frame);
            // Ignored frames get no echo either.
            if (body.isEmpty())
                continue;
            // The unit echoes the command before its own frame.
            const QByteArray reply = frame + TempControl::frame(body);
            note(false, reply);
            replies += reply;
        }
        // A frame never terminated is line noise, not something to keep forever.
        if (pending.size() > 256)
            pending.clear();
        return replies;
    }
};

namespace {
class SimulatedSerialLink : public SerialLink
{
public:
    explicit SimulatedSerialLink(std::shared_ptr<SimulatedTemperatureController::Unit> unit)
        : m_unit(std::move(unit))
    {
    }

    // Opening fails if the link is already open or the unit is unplugged. The generation is
    // captured so a later unplug kills this link for good.
    bool open() override
    {
        std::lock_guard<std::mutex> lock(m_unit->mutex);
        if (m_open || !m_unit->plugged)
            return false;
        m_generation = m_unit->generation;
        m_open = true;
        m_rx.clear();
        return true;
    }
    void close() override
    {
        m_open = false;
        m_rx.clear();
    }
    bool isOpen() const override { return m_open; }
    // This only records whether the line is 38400 8N1 and always reports success.
    bool setLineSettings(qint32 baudRate, QSerialPort::DataBits dataBits, QSerialPort::Parity parity,
                         QSerialPort::StopBits stopBits) override
    {
        m_lineMatches = baudRate == 38400 && dataBits == QSerialPort::Data8 && parity == QSerialPort::NoParity
                        && stopBits == QSerialPort::OneStop;
        return true;
    }
    bool clear(QSerialPort::Directions directions) override
    {
        if (directions & QSerialPort::Input)
            m_rx.clear();
        // Clearing succeeds only while the link is open.
        return m_open;
    }
    qint64 write(const QByteArray &data) override
    {
        std::lock_guard<std::mutex> lock(m_unit->mutex);
        // -1 once the link is closed, or the unit was unplugged since open.
        if (!alive())
            return -1;
        // On a wrong line setting the unit sees only garbage and keeps quiet.
        if (m_lineMatches)
            m_rx += m_unit->exchange(data);
        return data.size();
    }
    qint64 bytesAvailable() override { return m_rx.size(); }
    // Replies arrive during write, so data is either buffered already or never comes. With
    // real-time waits, the full timeout is spent on the seam clock before returning false.
    bool waitForReadyRead(int msecs) override
    {
        if (!m_rx.isEmpty())
            return true;
        bool realTime;
        {
            std::lock_guard<std::mutex> lock(m_unit->mutex);
            if (!alive())
                return false;
            realTime = m_unit->realTimeWaits;
        }
        // Replies come with the write, so nothing more arrives in this wait.
        if (realTime && msecs > 0)
            SeamClock::instance().waitMs(msecs);
        return false;
    }
    // The swap hands over the buffer and leaves it empty.
    QByteArray readAll() override
    {
        QByteArray data;
        data.swap(m_rx);
        return data;
    }
    bool readFailed() override { return false; }

private:
    // A re-plugged unit has a new generation, so links opened before the unplug stay dead.
    bool alive() const { return m_open && m_unit->plugged && m_unit->generation == m_generation; }

    std::shared_ptr<SimulatedTemperatureController::Unit> m_unit;
    quint64 m_generation = 0;
    bool m_open = false;
    bool m_lineMatches = false; // a port starts at the system's default speed
    QByteArray m_rx;
};
}

SimulatedTemperatureController::SimulatedTemperatureController(const QString &portName)
    : m_unit(std::make_shared<Unit>())
{
    m_unit->portName = portName;
    // The shared pointer keeps the timer alive inside the default clock.
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_unit->clock = [timer] { return timer->elapsed(); };
}

SimulatedTemperatureController::~SimulatedTemperatureController()
{
    // This undoes the registration standInWhenAbsent makes.
    SerialPorts::removeProvider(this);
}

std::unique_ptr<SimulatedTemperatureController> SimulatedTemperatureController::standInWhenAbsent()
{
    const QList<SerialPortEntry> real = SerialPorts::systemPorts();
    for (const SerialPortEntry &port : real) {
        if (port.description == TempControl::PortDescription)
            return nullptr;
    }
    auto unit = std::make_unique<SimulatedTemperatureController>();
    SerialPorts::addProvider(unit.get());
    return unit;
}

QString SimulatedTemperatureController::portName() const
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    return m_unit->portName;
}

// Repeated unplugs do nothing. A frame that was partly received is discarded. plug only restores
// plugged, so channel state survives.
void SimulatedTemperatureController::unplug()
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    if (!m_unit->plugged)
        return;
    m_unit->plugged = false;
    ++m_unit->generation;
    m_unit->pending.clear();
}

void SimulatedTemperatureController::plug()
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    m_unit->plugged = true;
}

bool SimulatedTemperatureController::isPlugged() const
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    return m_unit->plugged;
}

void SimulatedTemperatureController::setErrorCode(int code)
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    // Bounded so it fits the single hex digit of the status reply.
    m_unit->errorCode = qBound(0, code, 15);
}

int SimulatedTemperatureController::errorCode() const
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    return m_unit->errorCode;
}

void SimulatedTemperatureController::setSilent(bool silent)
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    m_unit->silent = silent;
}

void SimulatedTemperatureController::setChannel(int channel, double setTemperature, bool regulation)
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    if (channel < 0 || channel >= Channels)
        return;
    m_unit->advance();
    m_unit->channels[channel].set = setTemperature;
    m_unit->channels[channel].regulation = regulation;
}

double SimulatedTemperatureController::setTemperature(int channel) const
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    return channel >= 0 && channel < Channels ? m_unit->channels[channel].set : 0.0;
}

bool SimulatedTemperatureController::regulation(int channel) const
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    return channel >= 0 && channel < Channels && m_unit->channels[channel].regulation;
}

void SimulatedTemperatureController::setMeasuredTemperature(int channel, double temperature)
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    if (channel < 0 || channel >= Channels)
        return;
    m_unit->advance();
    // The measured value is overridden, and it relaxes from there.
    m_unit->channels[channel].measured = temperature;
}

double SimulatedTemperatureController::measuredTemperature(int channel) const
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    if (channel < 0 || channel >= Channels)
        return 0.0;
    m_unit->advance();
    return m_unit->channels[channel].measured;
}

void SimulatedTemperatureController::setAmbientTemperature(double temperature)
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    m_unit->advance();
    m_unit->ambient = temperature;
}

bool SimulatedTemperatureController::storedRegulation(int channel) const
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    return channel >= 0 && channel < Channels && m_unit->channels[channel].storedRegulation;
}

double SimulatedTemperatureController::storedSetTemperature(int channel) const
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    return channel >= 0 && channel < Channels ? m_unit->channels[channel].storedSet : 0.0;
}

void SimulatedTemperatureController::setClock(std::function<qint64()> msNow)
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    // The old clock settles the time so far. The reset baseline then lets the new clock start
    // without a jump.
    m_unit->advance();
    m_unit->clock = std::move(msNow);
    m_unit->lastUpdateMs = -1;
}

void SimulatedTemperatureController::setWaitsInRealTime(bool realTime)
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    m_unit->realTimeWaits = realTime;
}

QVector<SimulatedTemperatureController::WireEntry> SimulatedTemperatureController::wireLog() const
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    return m_unit->log;
}

QStringList SimulatedTemperatureController::wireLogText() const
{
    QStringList lines;
    // The log is copied under the lock and formatted outside it. "> " marks host bytes and "< "
    // the unit's, as uppercase hex.
    const QVector<WireEntry> log = wireLog();
    for (const WireEntry &e : log)
        lines.append(QString(e.fromHost ? "> " : "< ") + QString::fromLatin1(e.bytes.toHex(' ').toUpper()));
    return lines;
}

void SimulatedTemperatureController::clearWireLog()
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    m_unit->log.clear();
}

// Talks to the unit directly, without a link's line settings or generation check.
QByteArray SimulatedTemperatureController::exchange(const QByteArray &hostBytes)
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    return m_unit->exchange(hostBytes);
}

QList<SerialPortEntry> SimulatedTemperatureController::ports()
{
    std::lock_guard<std::mutex> lock(m_unit->mutex);
    // Unplugged, the port disappears from the provider's list.
    if (!m_unit->plugged)
        return {};
    return {{m_unit->portName, TempControl::PortDescription}};
}

std::unique_ptr<SerialLink> SimulatedTemperatureController::createLink(const QString &portName)
{
    {
        std::lock_guard<std::mutex> lock(m_unit->mutex);
        // Only the unit's own port name gets a link. The lock is released before the link is
        // built.
        if (portName != m_unit->portName)
            return nullptr;
    }
    return std::make_unique<SimulatedSerialLink>(m_unit);
}
