/*
 * Implements the link interface over a list of simulated amplifiers, each shown as two interfaces
 * named by its base serial plus "A" or "B". Opening an interface records a handle that points
 * weakly at its amplifier. Later calls resolve the handle through lookup, which returns
 * InvalidHandle for an unknown handle, IoError for an unplugged amplifier, and the status of an
 * injected failure queued for that call. Only the amplifier's data interface starts and stops the
 * stream and carries bytes on reads, queue status and status. One mutex guards the amplifier list,
 * the handle table, the call log and the refusal text, and the bus fills itself from a description
 * file or the configuration folder's sample table.
 */
#include "acquisition/device/simulator/SimulatedUsbBus.h"

#include "common/pipeline/BoundedRead.h"
#include "acquisition/config/ConfigFolder.h"
#include "acquisition/device/EEProm.h"
#include "acquisition/device/simulator/SimulatedAmplifierFactory.h"
#include "acquisition/device/simulator/SimulatedDescription.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

// Without a clock the bus makes and owns a wall clock, so clk is set in every case.
SimulatedUsbBus::SimulatedUsbBus(SimulatedClock *clock)
{
    if (!clock) {
        ownClock = std::make_unique<WallClock>();
        clock = ownClock.get();
    }
    clk = clock;
}

SimulatedUsbBus::~SimulatedUsbBus() = default;

void SimulatedUsbBus::plug(std::shared_ptr<SimulatedAmplifier> amplifier)
{
    // A null amplifier is ignored, and so is one already on the bus by pointer or by base serial,
    // which keeps base serials unique on the bus.
    if (!amplifier)
        return;
    pipelinesync::Locker lock(mutex);
    for (const auto &a : amps)
        if (a == amplifier || a->serial() == amplifier->serial())
            return;
    amps.push_back(std::move(amplifier));
}

bool SimulatedUsbBus::unplug(const QString &baseSerial)
{
    pipelinesync::Locker lock(mutex);
    // Only the first amplifier with that base serial is removed; an unknown serial returns false
    // and changes nothing.
    for (auto it = amps.begin(); it != amps.end(); ++it) {
        if ((*it)->serial() != baseSerial)
            continue;
        // The amplifier keeps sampling. Open handles stay in the table, dead:
        // calls fail until they are closed.
        for (auto h = handles.begin(); h != handles.end(); ++h)
            if (h->amplifier.lock() == *it)
                h->amplifier.reset();
        amps.erase(it);
        return true;
    }
    return false;
}

std::shared_ptr<SimulatedAmplifier> SimulatedUsbBus::amplifier(const QString &baseSerial) const
{
    pipelinesync::Locker lock(mutex);
    for (const auto &a : amps)
        if (a->serial() == baseSerial)
            return a;
    return nullptr;
}

QStringList SimulatedUsbBus::baseSerials() const
{
    pipelinesync::Locker lock(mutex);
    QStringList out;
    for (const auto &a : amps)
        out << a->serial();
    return out;
}

void SimulatedUsbBus::setCallLogging(bool on)
{
    pipelinesync::Locker lock(mutex);
    logging = on;
}

QStringList SimulatedUsbBus::callLog() const
{
    pipelinesync::Locker lock(mutex);
    return calls;
}

void SimulatedUsbBus::clearCallLog()
{
    pipelinesync::Locker lock(mutex);
    calls.clear();
}

// Callers already hold the mutex; nothing is kept while logging is off.
void SimulatedUsbBus::log(const QString &line)
{
    if (logging)
        calls << line;
}

// The caller holds the mutex. Checks run in order: unknown handle, then a dead amplifier, then an
// injected failure for this call. The letter is filled before the injected failure is taken.
UsbLink::Status SimulatedUsbBus::lookup(Handle handle, SimulatedAmplifier::Call call,
                                        std::shared_ptr<SimulatedAmplifier> *amp, QChar *letter)
{
    auto it = handles.constFind(handle);
    if (it == handles.constEnd())
        return InvalidHandle;
    *amp = it->amplifier.lock();
    if (!*amp)
        return IoError;           // unplugged under an open handle
    if (letter)
        *letter = it->letter;
    Status injected;
    if ((*amp)->takeFailure(call, &injected))
        return injected;
    return Ok;
}

UsbLink::Status SimulatedUsbBus::interfaceCount(quint32 *count)
{
    pipelinesync::Locker lock(mutex);
    log("count");
    *count = static_cast<quint32>(amps.size() * 2);
    return Ok;
}

UsbLink::Status SimulatedUsbBus::interfaceSerial(int index, QByteArray *serial)
{
    pipelinesync::Locker lock(mutex);
    log(QString("serial %1").arg(index));
    // Index i names amplifier i/2, with "A" for even and "B" for odd: index 3 gives the second
    // amplifier's serial followed by "B".
    if (index < 0 || static_cast<size_t>(index) >= amps.size() * 2)
        return NotFound;
    *serial = (amps[static_cast<size_t>(index / 2)]->serial() + (index % 2 ? "B" : "A")).toLatin1();
    return Ok;
}

UsbLink::Status SimulatedUsbBus::openBySerial(const QByteArray &serial, Handle *handle)
{
    pipelinesync::Locker lock(mutex);
    log("open " + QString::fromLatin1(serial));
    for (const auto &a : amps) {
        const QByteArray base = a->serial().toLatin1();
        // Only the base serial plus exactly one trailing letter matches: for "CMira0042",
        // "CMira0042A" is tried, while "CMira0042" and "CMira0042AB" are skipped.
        if (serial.size() != base.size() + 1 || !serial.startsWith(base))
            continue;
        const QChar letter = QLatin1Char(serial.back());
        if (letter != QLatin1Char('A') && letter != QLatin1Char('B'))
            continue;
        // An injected Open failure is taken before the already-open check, so it fires even when
        // the interface is already open.
        Status injected;
        if (a->takeFailure(SimulatedAmplifier::Call::Open, &injected))
            return injected;
        for (const auto &h : handles)
            if (h.amplifier.lock() == a && h.letter == letter)
                return AlreadyOpen;
        // Handles count up from 1, so a closed handle's number is not handed out again.
        const Handle h = nextHandle++;
        handles.insert(h, {a, letter});
        // Opening the data interface starts the amplifier's stream at the clock's current time;
        // opening the other interface starts nothing.
        if (letter == a->dataInterface())
            a->startStream(clk->nowNs());
        *handle = h;
        return Ok;
    }
    return NotFound;
}

UsbLink::Status SimulatedUsbBus::setLatencyTimer(Handle handle, quint8 ms)
{
    pipelinesync::Locker lock(mutex);
    log(QString("latency %1").arg(ms));
    std::shared_ptr<SimulatedAmplifier> a;
    return lookup(handle, SimulatedAmplifier::Call::Latency, &a, nullptr);
}

UsbLink::Status SimulatedUsbBus::setTransferSizes(Handle handle, quint32 inBytes, quint32 outBytes)
{
    pipelinesync::Locker lock(mutex);
    log(QString("transfer sizes %1 %2").arg(inBytes).arg(outBytes));
    std::shared_ptr<SimulatedAmplifier> a;
    return lookup(handle, SimulatedAmplifier::Call::TransferSizes, &a, nullptr);
}

UsbLink::Status SimulatedUsbBus::purge(Handle handle, quint32 what)
{
    pipelinesync::Locker lock(mutex);
    log(QString("purge %1").arg(what));
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    const Status s = lookup(handle, SimulatedAmplifier::Call::Purge, &a, &letter);
    // Only a receive purge on the data interface drops the amplifier's received bytes; any other
    // purge just returns the lookup status.
    if (s == Ok && (what & PurgeRx) && letter == a->dataInterface())
        a->purgeReceived();
    return s;
}

UsbLink::Status SimulatedUsbBus::queueStatus(Handle handle, quint32 *bytes)
{
    // The handle is resolved twice: first briefly, to find the amplifier to wait on; then again
    // after the wait, because it may have been closed or unplugged in the meantime.
    std::shared_ptr<SimulatedAmplifier> reader;
    {
        pipelinesync::Locker lock(mutex);
        auto it = handles.constFind(handle);
        if (it != handles.constEnd())
            reader = it->amplifier.lock();
    }
    // A held reader waits outside the bus's lock: the rest of the bus goes on.
    if (reader)
        reader->waitWhileReadsHeld();
    pipelinesync::Locker lock(mutex);
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    // This second lookup is the one that consumes an injected QueueStatus failure. On success, the
    // data interface reports what is queued at the current clock time and the other interface
    // reports zero.
    const Status s = lookup(handle, SimulatedAmplifier::Call::QueueStatus, &a, &letter);
    if (s != Ok)
        return s;
    *bytes = letter == a->dataInterface() ? a->queued(clk->nowNs()) : 0;
    return Ok;
}

UsbLink::Status SimulatedUsbBus::read(Handle handle, char *buffer, quint32 toRead, quint32 *got)
{
    pipelinesync::Locker lock(mutex);
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    *got = 0;
    // got was zeroed above, so every failing status comes with zero bytes. Read is not logged,
    // which keeps the call log free of polling.
    const Status s = lookup(handle, SimulatedAmplifier::Call::Read, &a, &letter);
    if (s != Ok)
        return s;
    // Only the data interface yields bytes; reading the other interface succeeds with got left at
    // zero.
    if (letter == a->dataInterface()) {
        a->readStarting();
        *got = a->take(buffer, toRead, clk->nowNs());
    }
    return Ok;
}

UsbLink::Status SimulatedUsbBus::write(Handle handle, const char *buffer, quint32 toWrite, quint32 *written)
{
    pipelinesync::Locker lock(mutex);
    log(QString("write %1").arg(toWrite));
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    *written = 0;
    const Status s = lookup(handle, SimulatedAmplifier::Call::Write, &a, &letter);
    if (s != Ok)
        return s;
    // Once the lookup succeeds, bytes on either interface go to the amplifier tagged with the
    // letter, and the whole buffer counts as written.
    a->receiveWrite(letter, QByteArray(buffer, static_cast<int>(toWrite)), clk->nowNs());
    *written = toWrite;
    return Ok;
}

UsbLink::Status SimulatedUsbBus::status(Handle handle, quint32 *rxBytes, quint32 *txBytes, quint32 *events)
{
    pipelinesync::Locker lock(mutex);
    log("status");
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    const Status s = lookup(handle, SimulatedAmplifier::Call::Status, &a, &letter);
    // Receive bytes mirror queueStatus for the data interface; transmit and event counts are zero.
    if (s != Ok)
        return s;
    *rxBytes = letter == a->dataInterface() ? a->queued(clk->nowNs()) : 0;
    *txBytes = 0;
    *events = 0;
    return Ok;
}

UsbLink::Status SimulatedUsbBus::close(Handle handle)
{
    pipelinesync::Locker lock(mutex);
    log("close");
    auto it = handles.find(handle);
    if (it == handles.end())
        return InvalidHandle;
    // A dead handle closes without a failure check. A live one may return an injected Close
    // failure, and then the handle stays in the table and its stream keeps running.
    auto a = it->amplifier.lock();
    if (a) {
        Status injected;
        if (a->takeFailure(SimulatedAmplifier::Call::Close, &injected))
            return injected;
        if (it->letter == a->dataInterface())
            a->stopStream();
    }
    handles.erase(it);
    return Ok;
}

UsbLink::Status SimulatedUsbBus::readMemoryWord(Handle handle, quint32 address, quint16 *value)
{
    pipelinesync::Locker lock(mutex);
    log(QString("memory %1").arg(address));
    std::shared_ptr<SimulatedAmplifier> a;
    QChar letter;
    const Status s = lookup(handle, SimulatedAmplifier::Call::MemoryRead, &a, &letter);
    if (s != Ok)
        return s;
    // Memory words are read only through interface A, whichever interface carries data. An address
    // at or past MemoryWords is refused before the memory is indexed.
    if (letter != QLatin1Char('A'))
        return NotSupported;
    if (address >= static_cast<quint32>(SimulatedAmplifier::MemoryWords))
        return InvalidArgument;
    *value = a->memory()[address];
    return Ok;
}

qint64 SimulatedUsbBus::bufferBytes(Handle handle) const
{
    pipelinesync::Locker lock(mutex);
    auto it = handles.constFind(handle);
    const std::shared_ptr<SimulatedAmplifier> a = it == handles.constEnd() ? nullptr : it->amplifier.lock();
    // An unknown or dead handle gets AmplifierBufferBytes instead of an error.
    return a ? a->backlogLimit() : AmplifierBufferBytes;
}

// --- amplifier descriptions

bool SimulatedUsbBus::loadDescription(const QString &path, QString *error)
{
    QByteArray bytes;
    // At most MaxTableFileBytes are read. TooLarge is reported as "too large", and any other
    // failure as "cannot be opened".
    const utils::BoundedRead read = utils::readBounded(path, utils::MaxTableFileBytes, &bytes);
    if (read != utils::BoundedRead::Ok) {
        *error = read == utils::BoundedRead::TooLarge ? "too large" : "cannot be opened";
        return false;
    }
    return loadDescriptionText(QString::fromUtf8(bytes), error);
}

bool SimulatedUsbBus::loadDescriptionText(const QString &text, QString *error)
{
    std::vector<std::shared_ptr<SimulatedAmplifier>> made;
    // Amplifiers parsed before a refused line are plugged anyway, and plug drops duplicates. The
    // result only says whether the whole text was used.
    const bool whole = simulated::readDescription(text, &made, error);
    for (auto &amp : made)
        plug(std::move(amp));
    return whole;
}

SimulatedUsbBus &SimulatedUsbBus::defaultBus()
{
    // The bus is created once, on the first call, and never deleted, so the reference stays valid
    // until the program ends.
    static SimulatedUsbBus *bus = [] {
        auto *b = new SimulatedUsbBus;
        b->plugDefaultAmplifiers();
        return b;
    }();
    return *bus;
}

void SimulatedUsbBus::plugDefaultAmplifiers()
{
    const QString named = qEnvironmentVariable(DescriptionVariable);
    QString path = named;
    // The variable's file comes first, then simulated.txt in the configuration folder if it
    // exists; with neither, the sample table is used.
    if (path.isEmpty() && QFile::exists(utils::getConfigDir() + SampleDescription))
        path = utils::getConfigDir() + SampleDescription;
    if (path.isEmpty()) {
        plugSampleAmplifiers();
        return;
    }
    QString error;
    // On success nothing is recorded, and refusal keeps its earlier value.
    if (loadDescription(path, &error))
        return;
    // The file the user edits, and how the program came to read it.
    const QString where = named.isEmpty() ? path : QString("%1 (named by %2)").arg(path, DescriptionVariable);
    const QString why = where + ": " + error;
    {
        // The refusal is stored under the mutex, like every other shared field, for
        // descriptionRefusal to return.
        pipelinesync::Locker lock(mutex);
        refusal = why;
    }
    // A warning, not a critical error: the description is the user's, not a fault to report.
    qWarning().noquote() << "Simulated amplifiers not plugged:" << why;
}

QString SimulatedUsbBus::descriptionRefusal() const
{
    pipelinesync::Locker lock(mutex);
    return refusal;
}

void SimulatedUsbBus::plugSampleAmplifiers()
{
    const QString dir = utils::getConfigDir();
    QByteArray bytes;
    // A table that is missing, unreadable or too large plugs nothing, without a message.
    if (utils::readBounded(dir + utils::deviceTableName, utils::MaxTableFileBytes, &bytes) != utils::BoundedRead::Ok)
        return;
    // Text after the first NUL byte is ignored.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    // Calibration file names are sorted by name, so the first match for a model is always the same
    // file.
    const QStringList calibrated = QDir(dir).entryList({"*.csv"}, QDir::Files, QDir::Name);
    const QString family{QLatin1Char(utils::serialFamilyLetter)};
    QStringList done;
    for (QString line : QString::fromLatin1(bytes).split('\n', Qt::SkipEmptyParts)) {
        // Spaces and carriage returns are stripped, so "a, b" and "a,b" read the same.
        line.remove('\r');
        line.remove(' ');
        const QStringList f = line.split(',');
        // Rows are skipped when they have fewer than four fields, no configuration name, or a
        // configuration already used, or when the first field is "notfound" in any case.
        if (f.size() < 4 || f[3].isEmpty() || done.contains(f[3]) || f[0].compare("notfound", Qt::CaseInsensitive) == 0)
            continue;
        // A row keyed by version gives the memory's identity; one keyed by a
        // serial prefix gives the serial and an empty identity.
        bool numeric = false;
        // A numeric second field marks a version row. Its first field is a version code or a
        // prefix of a version name, the second is the subversion and the third is the firmware.
        const int subversion = f[1].toInt(&numeric);
        QString model;
        int version = 0, firmware = 0;
        if (numeric) {
            bool isCode = false;
            version = f[0].toInt(&isCode);
            if (!isCode) {
                version = -1;
                for (int v : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 254})
                    if (!f[0].isEmpty()
                        && utils::DeviceVersionToString(DviDeviceVersion_t(v)).startsWith(f[0], Qt::CaseInsensitive)) {
                        version = v;
                        break;
                    }
                if (version < 0)
                    continue;
            }
            model = utils::DeviceVersionToString(DviDeviceVersion_t(version));
            firmware = f[2].toInt();
        } else {
            if (!f[0].startsWith(family, Qt::CaseInsensitive) || f[0].size() < 2)
                continue;
            // The family letter is dropped and the case normalised: a first field of the family
            // letter plus "mIRA" gives the model "Mira".
            model = f[0].mid(1, 1).toUpper() + f[0].mid(2).toLower();
        }
        if (!EEProm::isSafeSerial(model))
            continue;
        // The default serial is the family letter, the model and "0001". A calibration file named
        // with the family letter, the model, digits and ".csv" replaces it with the file name
        // minus ".csv".
        QString serial = family + model + "0001";
        const QRegularExpression own("^" + QRegularExpression::escape(family + model) + "[0-9]+\\.csv$");
        for (const QString &file : calibrated)
            if (own.match(file).hasMatch()) {
                serial = file.chopped(4);
                break;
            }
        const QString path = utils::fileInConfigFolder(dir, f[3]);
        // A configuration name the folder lookup cannot resolve skips the row without a message.
        if (path.isEmpty())
            continue;
        QString why;
        auto amp = simulated::amplifierForConfiguration(serial, path, &why);
        if (!amp) {
            qCritical().noquote() << "Simulated amplifier not made:" << why;
            continue;
        }
        // Only version rows write the identity into the amplifier's memory.
        if (numeric)
            amp->setIdentity(version, subversion, firmware);
        // The configuration is marked used only after an amplifier is made, so a row that failed
        // leaves the name free for a later row.
        done << f[3];
        plug(amp);
    }
}
