/*
 * Runs one USB-attached amplifier: it opens the link by serial number and interface letter, sets
 * latency, transfer sizes and a purge, loads calibration from the EEPROM and writes the
 * configuration bytes. After openConnection, addData runs one pass of the producing loop. Each
 * pass waits until enough bytes are queued, reads them into the decoder's spans and decodes
 * packets into the ring. It then settles losses into the instant timeline. A failed status or read
 * marks an outage, and the next open with writeConfiguration set counts it as a recovery.
 * handleMutex guards the handle, the open flag and the outage state, paramMutex guards the
 * ProtocolInfo snapshot, and the destructor stops the loop before closing.
 */
#include "acquisition/device/FtdiDevice.h"

#include "acquisition/config/FrameLayout.h"
#include "acquisition/device/EEProm.h"
#include "common/pipeline/SeamClock.h"

#include <QDebug>
#include <cmath>
#include <limits>

// The EEProm pointer may be null: firmware and version queries then give 0 or the undefined
// values, and every current channel is calibrated with gain 1 and offset 0.
FtdiDevice::FtdiDevice(QString serial, Config *config, EEProm *eeprom)
    : Device(std::move(serial))
{
    setConfig(config);
    this->eeprom = eeprom;
    setName(serialNumber);
}

FtdiDevice::~FtdiDevice()
{
    // The producing loop calls addData(): it must be over before this object goes.
    stop();
    // Besides closing an open link, this retries a handle that an earlier close failed to release.
    closeConnection();
}

// A failed count (-1) runs no iterations and gives an empty list; a serial that cannot be read is
// listed as an empty string.
QStringList FtdiDevice::detectDevice()
{
    QStringList serials;
    const int count = getDeviceCount();
    for (int i = 0; i < count; ++i)
        serials << getDeviceSerial(i);
    return serials;
}

int FtdiDevice::getDeviceCount()
{
    quint32 n = 0;
    if (UsbLink::instance().interfaceCount(&n) != UsbLink::Ok)
        return -1;
    // -1 means the query failed; a count above int's range is clamped rather than wrapped
    // negative.
    return static_cast<int>(std::min<quint32>(n, std::numeric_limits<int>::max()));
}

QString FtdiDevice::getDeviceSerial(int index)
{
    QByteArray serial;
    if (UsbLink::instance().interfaceSerial(index, &serial) != UsbLink::Ok)
        return QString();
    // The serial must fit the listing buffer with its terminator.
    const int nul = serial.indexOf('\0');
    // Bytes after an embedded NUL are dropped first, so a buffer holding "AB", NUL, "C" yields
    // "AB".
    if (nul >= 0)
        serial.truncate(nul);
    return QString::fromLatin1(serial.left(UsbLink::SerialBufferSize - 1));
}

QString FtdiDevice::undecodableReason(const ProtocolRecord &p)
{
    return framelayout::undecodableReason(p);
}

bool FtdiDevice::isOpen() const
{
    // Taken under handleMutex, so it cannot see the flag halfway through an open or close.
    pipelinesync::Locker lock(handleMutex);
    return linkOpen;
}

// Builds a ProtocolInfo snapshot from the active protocol and publishes it whole under paramMutex.
// It then sizes the channel counts, installs the decoder layout, resets the denoiser memory and
// recomputes pacing, all from that same protocol.
void FtdiDevice::getProtocolInfo()
{
    const ProtocolRecord p = config->getActiveProtocol();
    ProtocolInfo i;
    i.configByteCount = config->confBytesLength();
    i.minVal = p.minVal;
    i.maxVal = p.maxVal;
    i.syncEvery = p.syncEvery;
    i.packetSize = config->getPacketSize();
    // channelBytes is clamped to 0..8 before the shift: 2 bytes gives 2^16 = 65536 and a halfScale
    // of 32768, and 0 gives 1.
    i.fullScale = std::ldexp(1.0f, 8 * std::clamp(p.channelBytes, 0, 8));
    i.halfScale = i.fullScale * 0.5f;
    // Ranges are indexed from 0, so a maxRangeIndex of 2 means 3 ranges.
    i.rangesCount = config->maxRangeIndex + 1;
    i.debugPrint = config->debugPrint;
    {
        pipelinesync::Locker lock(paramMutex);
        info = i;
    }
    // Counts of a layout that cannot be decoded size nothing (they may be anything).
    const bool decodable = undecodableReason(p).isEmpty();
    currentChannels = decodable ? config->getCurrentChannelsCount() : 0;
    vcChannels = decodable ? config->getVcChannelsCount() : 0;
    noDitherChannels = decodable ? config->getNoDitheringChannelsCount() : 0;
    totalChannels = decodable ? config->getChannelsCount() : 0;
    frameDecoder.setLayout(FrameDecoder::Layout::fromProtocol(p));
    initializeFrontEndDenoiserMemory();
    updatePacing();
}

// Needs config. An already open link is not reopened and only gets the optional write. Otherwise
// the link is opened with retries and configured, the outage or fresh-start state is settled,
// calibration is loaded and dithering is computed. The configuration is written last when
// writeConfiguration is set. Returns false, with the link closed, on any failure.
bool FtdiDevice::openConnection(bool writeConfiguration)
{
    if (!config) {
        qDebug().noquote() << "Config not defined: can't establish device connection";
        return false;
    }
    if (isOpen()) {
        // Never a second driver open on top of the first.
        if (writeConfiguration)
            doWrite();
        return true;
    }
    // Every open starts from protocol 0, so the decodability check and all sizes below refer to
    // it.
    config->selectProtocol(0);
    // Checked before anything is sized from the layout: a file may declare any
    // channel count.
    const QString why = undecodableReason(config->getActiveProtocol());
    if (!why.isEmpty()) {
        qCritical().noquote() << "Configuration cannot be decoded:" << why;
        return false;
    }
    getProtocolInfo();
    bool reopenedInOutage = false;
    bool firstReopen = false;
    bool restartsStream = false;
    {
        pipelinesync::Locker lock(handleMutex);
        // The write buffer is cleared to configByteCount zero bytes before any write fills it.
        writeBuffer = QByteArray(info.configByteCount, '\0');
        // Interface 0 opens serialNumber + "A"; any other value opens serialNumber + "B".
        openName = serialNumber + (config->getDriver().ftdiInterface == 0 ? "A" : "B");

        UsbLink &link = UsbLink::instance();
        UsbLink::Status s = UsbLink::NotFound;
        UsbLink::Handle h = 0;
        // The pause comes before each attempt, the first included, and a stale handle is retried
        // each time before the next open.
        for (int attempt = 0; attempt < OpenAttempts; ++attempt) {
            SeamClock::instance().sleepMs(OpenRetryPauseMs);
            releaseStaleLocked(link);
            s = link.openBySerial(openName.toLatin1(), &h);
            if (s == UsbLink::Ok)
                break;
        }
        if (s != UsbLink::Ok) {
            qDebug().noquote() << "Error in device opening. Code:" << s;
            // With linkOpen still false this only clears the write buffer and retries the stale
            // handle, so it returns false.
            closeLocked();
            return false;
        }
        handle = h;
        linkOpen = true;
        // The driver's buffer size is what finishOutage compares purged bytes against to decide
        // whether the buffer overflowed.
        amplifierBuffer.store(link.bufferBytes(handle));

        const char *failure = nullptr;
        // What the purge drops: counted when this reopen ends an outage.
        quint32 queued = 0;
        // queueStatus runs before the purge so queued holds exactly what the purge discards.
        if (link.setLatencyTimer(handle, LatencyMs) != UsbLink::Ok)
            failure = "Unable to set FTDI latency";
        else if (link.setTransferSizes(handle, TransferSize, TransferSize) != UsbLink::Ok)
            failure = "Unable to set FTDI transfer sizes";
        else if (link.queueStatus(handle, &queued) != UsbLink::Ok
                 || link.purge(handle, UsbLink::PurgeRx | UsbLink::PurgeTx) != UsbLink::Ok)
            failure = "Unable to purge FTDI buffers";
        // The handle is closed here without checking the result, and all open state is reset as if
        // no open had happened.
        if (failure) {
            qDebug().noquote() << failure;
            link.close(handle);
            handle = 0;
            linkOpen = false;
            writeBuffer = QByteArray();
            return false;
        }
        if (!writeConfiguration) {
            // A fresh start of streaming: an outage that a stop interrupted is over.
            outage = false;
            outageNow.store(false);
            outageReopened = false;
            restartsStream = true;
        } else if (outage) {
            // The reopen of a recovery: what its purge dropped was lost.
            outagePurgedBytes += queued;
            // Only the first reopen of an outage marks where its discarded bytes start; later
            // reopens in the same outage keep that mark.
            firstReopen = !outageReopened;
            outageReopened = true;
            reopenedInOutage = true;
        }
    }
    // Done after handleMutex is released: this touches only the decoder and fields that the device
    // thread uses.
    if (reopenedInOutage) {
        // On the device thread, which owns the decoder. What it carries stops
        // where the outage began; the bytes after the purge do not continue it.
        if (firstReopen)
            outageDiscardedFrom = frameDecoder.discardedBytes();
        frameDecoder.restart();
        outageReopenKnown = true;
        // Packets decoded after this reopen land at the ring's put count plus those still staged,
        // which is where logOutage places the outage when no counter is available.
        outageReopenRing = getBuffer().putCount() + quint64(frameDecoder.stagedCount());
        outageReopenMs = SeamClock::instance().nowMs();
    } else if (restartsStream) {
        // The producing loop is not running: the counter's jump across a stop is no loss.
        frameDecoder.forgetCounter();
        frameDecoder.takeGaps();
        // A fresh stream starts the timeline, the found outage gaps and the reopen mark from
        // nothing.
        timeline.reset();
        outageFound.clear();
        outageReopenKnown = false;
    }

    // Calibration is reloaded at every open because the channel and range counts can change with
    // the protocol.
    takeCalibration();
    // Unless the calibration shows the checked pattern, vcOffsets is replaced with each channel's
    // value at index -1, in channel order.
    if (checkVcOffsetPattern()) {
        QVector<double> offsets;
        for (const Channel &c : calibration())
            offsets << c[-1];
        config->vcOffsets = offsets;
    }
    calculateDithering();
    if (writeConfiguration)
        doWrite();
    return true;
}

// Each channel needs a gain/offset pair (gain at even index, offset at odd) for each of 2 modes ×
// rangesCount. With 3 ranges, needed = 2·3·2 = 12 values. The table is cut or extended to
// currentChannels, and any channel added or short gets (1, 0) pairs.
void FtdiDevice::takeCalibration()
{
    // The memory may calibrate fewer channels (or fewer ranges) than the
    // configuration has: those get gain 1 and offset 0, said once per open.
    const int rangesCount = std::max(info.rangesCount, 1);
    const int needed = 2 * rangesCount * 2;
    std::vector<Channel> table;
    if (eeprom)
        table = *eeprom->getChannels();
    const size_t n = static_cast<size_t>(std::max(currentChannels, 0));
    if (table.size() > n)
        table.resize(n);
    QStringList padded;
    for (size_t c = 0; c < n; ++c) {
        if (c >= table.size())
            table.emplace_back();
        Channel &ch = table[c];
        if (ch.values.size() >= needed)
            continue;
        // Channels are reported numbered from 1.
        padded << QString::number(c + 1);
        // An odd length is rounded down, so a dangling gain is overwritten. Size 5 gives from = 4,
        // and pairs at 4, 6, 8 and 10 become (1, 0).
        const int from = ch.values.size() - ch.values.size() % 2;
        ch.values.resize(needed);
        for (int v = from; v < needed; v += 2) {
            ch.values[v] = 1.0f;
            ch.values[v + 1] = 0.0f;
        }
    }
    if (!padded.isEmpty())
        qCritical().noquote() << QString("No calibration for current channels %1 of %2: gain 1 and offset 0 used")
                                     .arg(padded.join(' '), serialNumber);
    setCalibration(std::move(table), rangesCount);
}

// Returns false only when the first channel's value at -1 is exactly -10 and channels 1 to n-2 all
// have 0 there; the last channel is not checked. A one-channel table needs only the first test,
// and an empty table returns true.
bool FtdiDevice::checkVcOffsetPattern() const
{
    const std::vector<Channel> table = calibration();
    const int n = static_cast<int>(table.size());
    if (n < 1 || table[0][-1] != -10.0f)
        return true;
    for (int c = 1; c <= n - 2; ++c)
        if (table[static_cast<size_t>(c)][-1] != 0.0f)
            return true;
    return false;
}

// Applies to the configuration each I-offset mask whose bit is set in offsetCode, then copies the
// working bytes and sends at most configByteCount of them. Nothing is sent when the link is closed
// or the copy is empty.
void FtdiDevice::doWrite()
{
    if (!config || !isOpen())
        return;
    const QList<CONF_MASK> masks = config->getIoffsetMasks();
    const quint32 code = static_cast<quint32>(offsetCode.load());
    // Mask i follows bit i % 32. A code of 5 (binary 101) applies masks 0 and 2, and with more
    // than 32 masks also 32 and 34.
    for (int i = 0; i < masks.size(); ++i)
        if ((code >> (i % 32)) & 1u)
            config->applySingleMask(masks[i]);
    const std::vector<unsigned char> bytes = config->copyWorkingBytes();
    const QByteArray out(reinterpret_cast<const char *>(bytes.data()),
                         static_cast<int>(std::min<size_t>(bytes.size(), static_cast<size_t>(info.configByteCount))));
    if (out.isEmpty())
        return;
    if (info.debugPrint) {
        QString dump;
        for (char b : out)
            dump += QString::asprintf("%02x ", static_cast<unsigned char>(b));
        qInfo().noquote() << "Writing:" << dump;
    }
    writeLocked(out);
}

// writeBuffer keeps the bytes for the duration of the driver call, all under handleMutex so no
// close can free the handle meanwhile.
void FtdiDevice::writeLocked(const QByteArray &bytes)
{
    pipelinesync::Locker lock(handleMutex);
    if (!linkOpen)
        return;
    writeBuffer = bytes;
    UsbLink &link = UsbLink::instance();
    quint32 written = 0;
    const UsbLink::Status s = link.write(handle, writeBuffer.constData(), static_cast<quint32>(writeBuffer.size()), &written);
    // A failed write purges the transmit queue so no partial configuration waits to be sent.
    if (s != UsbLink::Ok) {
        link.purge(handle, UsbLink::PurgeTx);
        qDebug().noquote() << "Error writing to FTDI:" << s;
    }
}

bool FtdiDevice::closeConnection()
{
    pipelinesync::Locker lock(handleMutex);
    return closeLocked();
}

// Callers must hold handleMutex. The write buffer is cleared and a stale handle retried even when
// the link is already closed, and that path returns false.
bool FtdiDevice::closeLocked()
{
    writeBuffer = QByteArray();
    UsbLink &link = UsbLink::instance();
    releaseStaleLocked(link);
    if (!linkOpen)
        return false;
    qInfo().noquote() << "Device channel closed";
    const UsbLink::Status s = link.close(handle);
    // The link counts as closed either way; a handle the driver did not let go
    // is closed again before the next open.
    if (s != UsbLink::Ok && s != UsbLink::InvalidHandle)
        staleHandle = handle;
    handle = 0;
    linkOpen = false;
    // True only on Ok: InvalidHandle still closes the link state but reports false without keeping
    // a stale handle.
    return s == UsbLink::Ok;
}

// Succeeds when nothing is stale or the driver now closes it (or no longer knows it); otherwise
// the handle is kept for the next try.
bool FtdiDevice::releaseStaleLocked(UsbLink &link)
{
    if (staleHandle == 0)
        return true;
    const UsbLink::Status s = link.close(staleHandle);
    if (s != UsbLink::Ok && s != UsbLink::InvalidHandle)
        return false;
    qDebug().noquote() << "Handle left by a failed close now closed";
    staleHandle = 0;
    return true;
}

// Only the first failure of an outage starts its bookkeeping: the timer, the reset purge count and
// the record of whether a counter was watched. Later failures in the same outage change nothing.
// It always returns false, which addData passes back as its own result.
bool FtdiDevice::linkFailed()
{
    pipelinesync::Locker lock(handleMutex);
    if (!outage) {
        outage = true;
        outageNow.store(true);
        outageReopened = false;
        outagePurgedBytes = 0;
        // Device thread, like the decoder: its counter was watched when the link went.
        outageByCounter = frameDecoder.hasCounter();
        outageTimer.start();
        outageFound.clear();
        outageReopenKnown = false;
        // What the timeline holds was found before the link went.
        otherLoss.fetch_add(static_cast<qint64>(timeline.suspend(gapLog)));
    }
    return false;
}

// Runs after each decode. Outside an outage the decoder's gaps go to the timeline. During one they
// are collected, and the outage ends only once a recovery reopen has happened and the decoder is
// back in sync. finishOutage and logOutage then count and place its loss.
void FtdiDevice::settleLosses(const BufferManager<DataPacket> &ring)
{
    const std::vector<FrameDecoder::Gap> found = frameDecoder.takeGaps();
    const quint64 gaps = frameDecoder.counterGaps();
    countsEveryInstant.store(frameDecoder.hasCounter());
    const quint64 ringNext = ring.putCount() + quint64(frameDecoder.stagedCount());
    quint64 purged = 0;
    bool inOutage = false;
    bool ends = false;
    {
        pipelinesync::Locker lock(handleMutex);
        if (outage) {
            inOutage = true;
            // Until the outage is over its gaps are its own.
            if (outageReopened && frameDecoder.inSync()) {
                purged = outagePurgedBytes;
                outage = false;
                outageNow.store(false);
                outageReopened = false;
                ends = true;
            }
        }
    }
    if (inOutage) {
        outageFound.insert(outageFound.end(), found.begin(), found.end());
        if (!ends)
            return;
        // Only counter gaps since the last settlement belong to this outage: a total of 120 with
        // 100 already settled gives 20.
        const OutageLoss loss = finishOutage(purged, gaps - counterGapsSettled);
        counterGapsSettled = gaps;
        logOutage(loss, ringNext);
        return;
    }
    counterGapsSettled = gaps;
    otherLoss.fetch_add(static_cast<qint64>(timeline.decoded(found, frameDecoder.streamRead(),
                                                             frameDecoder.packetsMade(), ringNext, timelineLayout(),
                                                             gapLog)));
    outageLoss.fetch_add(static_cast<qint64>(timeline.takeLinkResolved()));
}

// With a counter period and collected gaps, every gap but the last is logged with its own count,
// and the last gets the rest of the loss. A loss of 50 with earlier gaps of 10 and 15 leaves 25,
// floored at 0. Without them a single gap is placed at the reopen position, or at ringNext when
// none is recorded.
void FtdiDevice::logOutage(const OutageLoss &loss, quint64 ringNext)
{
    const quint64 period = outageByCounter && frameDecoder.hasCounter() ? frameDecoder.counterPeriod() : 0;
    const qint64 fromMs = outageReopenKnown ? outageReopenMs : SeamClock::instance().nowMs();
    StreamGapLog::Gap last;
    last.source = StreamGapLog::Gap::Link;
    if (period > 0 && !outageFound.empty()) {
        quint64 found = 0;
        for (size_t i = 0; i + 1 < outageFound.size(); ++i) {
            StreamGapLog::Gap g;
            g.source = StreamGapLog::Gap::Link;
            g.ringPosition = outageFound[i].ringPosition;
            g.instants = outageFound[i].instants;
            found += g.instants;
            timeline.lost(g, 0, fromMs, gapLog);
        }
        last.ringPosition = outageFound.back().ringPosition;
        last.instants = loss.packets > found ? loss.packets - found : 0;
    } else {
        // Without a counter the packets made after the reopen follow it.
        last.ringPosition = outageReopenKnown ? outageReopenRing : ringNext;
        last.instants = loss.packets;
    }
    last.exact = loss.exact;
    timeline.lost(last, period, fromMs, gapLog);
    outageFound.clear();
    outageReopenKnown = false;
}

InstantTimeline::Layout FtdiDevice::timelineLayout() const
{
    InstantTimeline::Layout layout;
    layout.packetSize = frameDecoder.layout().packetSize();
    layout.syncEvery = frameDecoder.layout().syncEvery;
    layout.counter = frameDecoder.hasCounter();
    layout.counterPeriod = frameDecoder.counterPeriod();
    return layout;
}

bool FtdiDevice::instantAnchor(InstantAnchor *out) const
{
    InstantTimeline::Anchor a;
    if (!timeline.anchor(&a))
        return false;
    out->ring = a.ring;
    out->instant = a.instant;
    out->logEnd = a.logEnd;
    // Packets the decoder still stages have no number yet: a full ring may
    // drop them, and their numbers go to later ones.
    out->settledRing = std::min(a.settledRing, getBuffer().putCount());
    return true;
}

// Copies the timeline's reading field by field; false when the timeline has none for that time.
bool FtdiDevice::readClock(qint64 ms, ClockReading *out) const
{
    InstantTimeline::Reading r;
    if (!timeline.read(ms, &r))
        return false;
    out->instant = r.instant;
    out->slack = r.slack;
    out->basis = r.basis;
    out->width = r.width;
    return true;
}

bool FtdiDevice::linkDown() const
{
    // Not under the link's lock: a read held up in the driver holds it.
    return outageNow.load();
}

// Estimates the outage's packets from the purged bytes plus the bytes the decoder discarded since
// the first reopen, rounded to whole frames and multiplied by syncEvery. With frame 100 and
// syncEvery 10, purged 1030 plus edges 20 gives (1050+50)/100 = 11 frames, so 110 packets.
FtdiDevice::OutageLoss FtdiDevice::finishOutage(quint64 purged, quint64 counterGaps)
{
    const quint64 edges = frameDecoder.discardedBytes() - outageDiscardedFrom;
    const quint64 frame = static_cast<quint64>(std::max(frameDecoder.layout().packetSize(), 1));
    const quint64 byBytes = (purged + edges + frame / 2) / frame
        * static_cast<quint64>(std::max(frameDecoder.layout().syncEvery, 1));
    // The purge took what the amplifier had stored; a full buffer dropped samples after it.
    const bool bufferFull = purged + frame + TransferSize >= static_cast<quint64>(amplifierBuffer.load());
    const bool byCounter = outageByCounter && frameDecoder.hasCounter();
    quint64 packets = byBytes;
    bool exact = !bufferFull;
    if (byCounter) {
        // Each gap is known modulo the counter's period; the bytes purged tell
        // how many whole periods the outage took (at least, when the buffer was full).
        const quint64 period = frameDecoder.counterPeriod();
        packets = counterGaps;
        if (byBytes > packets)
            packets += (byBytes - packets + period / 2) / period * period;
        // One more period fits only when the outage lasted long enough to sample it.
        const double most = (static_cast<double>(outageTimer.elapsed()) / 1000.0 + 1.0) * parameters().osrSamplingRate;
        // A full buffer still counts as exact when one more period would exceed what the sampling
        // rate could produce in the elapsed time plus one second.
        exact = !bufferFull || (rateKnown.load() && static_cast<double>(packets + period) > most);
    }
    outageLoss.fetch_add(static_cast<qint64>(packets));
    const QString source = !exact ? QStringLiteral("the amplifier's buffer was full; ")
                           : byCounter ? QStringLiteral("by the sample counter; ")
                                       : QString();
    qInfo().noquote() << QString("Packets lost in the outage: %1%2 (%3bytes purged at the reopen: %4, dropped at its edges: %5)")
                             .arg(exact ? QString() : QStringLiteral("at least "))
                             .arg(packets)
                             .arg(source)
                             .arg(purged)
                             .arg(edges);
    return {packets, exact};
}

// Turns channel 0's calibration offset for the current mode and range into a code. With offset
// 0.5, halfScale 32768 and rangeMax 10 that is round(1638.4) = 1638. An out-of-table slot or a
// zero rangeMax gives 0, a non-finite result gives 0, and the rest is clamped into int. doWrite
// reads the result as a mask bit pattern.
void FtdiDevice::computeOffsets()
{
    const Parameters p = parameters();
    float halfScale;
    int rangesCount;
    {
        pipelinesync::Locker lock(paramMutex);
        halfScale = info.halfScale;
        rangesCount = std::max(info.rangesCount, 1);
    }
    const int slot = p.mode * rangesCount + p.rangeIndex;
    const std::vector<Channel> table = calibration();
    double code = 0;
    if (!table.empty() && slot >= 0 && 2 * slot + 1 < table[0].values.size() && p.rangeMax != 0.0f)
        code = std::round(static_cast<double>(table[0].values[2 * slot + 1]) * halfScale / p.rangeMax);
    if (!std::isfinite(code))
        code = 0;
    offsetCode.store(static_cast<int>(std::clamp(code, double(std::numeric_limits<int>::min()),
                                                 double(std::numeric_limits<int>::max()))));
}

unsigned int FtdiDevice::getFirmwareVersion()
{
    // Without an EEProm these three queries give 0 or the undefined subversion and version.
    return eeprom ? eeprom->getFirmwareVersion() : 0;
}

DviDeviceSubversion_t FtdiDevice::getDeviceSubversion()
{
    return eeprom ? eeprom->getDeviceSubversion() : DviUndefinedSubversion;
}

DviDeviceVersion_t FtdiDevice::getDeviceVersion()
{
    return eeprom ? eeprom->getDeviceVersion() : DviUndefinedVersion;
}

void FtdiDevice::onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate)
{
    Device::onSamplingRateChanged(baseSamplingRate, osrSamplingRate);
    // The rate must be marked known before pacing is recomputed, or updatePacing would keep the
    // defaults.
    rateKnown.store(true);
    updatePacing();
}

void FtdiDevice::updatePacing()
{
    // Until a rate is known the defaults stand (10 frames, 2 ms).
    if (!rateKnown.load())
        return;
    int syncEvery, packetSize;
    {
        // syncEvery and packetSize are read together under paramMutex so they come from one
        // ProtocolInfo.
        pipelinesync::Locker lock(paramMutex);
        syncEvery = info.syncEvery;
        packetSize = info.packetSize;
    }
    const FrameDecoder::Pacing p = FrameDecoder::pacing(parameters().osrSamplingRate, syncEvery, packetSize);
    // Stored atomically: addData reads these each pass without a lock.
    pacingFrames.store(p.minimumFrames);
    pacingPause.store(p.pauseMs);
}

float FtdiDevice::codeScale(const Parameters &p) const
{
    // The span is taken in 64 bits so a range such as INT_MIN..INT_MAX does not overflow. With
    // 0..65535 and rangeMax 10 the scale is 10 / 32767.5 per code.
    const float span = static_cast<float>(static_cast<qint64>(info.maxVal) - info.minVal);
    return p.rangeMax / (span * 0.5f);
}

// A channel beyond the gain or offset vectors uses gain 1 and offset 0. The scale carries the
// gain, and the additive term shifts by the offset less rangeMax, scaled by gain, minus the
// open-input offset.
FrameDecoder::CurrentConversion FtdiDevice::currentConversion(const Parameters &p, int k) const
{
    const size_t i = static_cast<size_t>(k);
    const float gain = i < p.gain.size() ? p.gain[i] : 1.0f;
    const float offset = i < p.calibrationOffset.size() ? p.calibrationOffset[i] : 0.0f;
    const float openInput = static_cast<float>(p.openInputOffset(k, currentChannels));
    FrameDecoder::CurrentConversion c;
    c.minus = 0.0f;
    c.scale = codeScale(p) * gain;
    c.plus = (offset - p.rangeMax) * gain - openInput;
    return c;
}

// Index -2 returns raw and -1 a voltage. A current channel inside 0..currentChannels-1 gets its
// conversion, and any other index returns raw.
float FtdiDevice::calculateValue(float raw, int index)
{
    if (index == -2)
        return raw;
    if (index == -1)
        return FrameDecoder::voltage(raw, voltageFields());
    if (index < 0 || index >= currentChannels)
        return raw;
    return currentConversion(activeParameters(), index).apply(raw);
}

FrameDecoder::VoltageFields FtdiDevice::voltageFields()
{
    // Read at every frame: a protocol switch changes these from the next frame on.
    FrameDecoder::VoltageFields f;
    // Without a config the default fields are returned.
    if (!config)
        return f;
    const ProtocolRecord p = config->getActiveProtocol();
    f.vcPosition = p.vcPosition;
    f.vcLow = p.vcLow;
    f.vcHigh = p.vcHigh;
    f.vcScale = p.vcScale;
    f.noDitherPosition = p.noDitherPosition;
    return f;
}

// One pass of the producing loop. Returns true to keep going, including when it only waited for
// data. Returns false through linkFailed when the status, decodability or read fails.
bool FtdiDevice::addData(BufferManager<DataPacket> &buffer)
{
    if (takeWritePending())
        doWrite();
    refreshParameters();
    UsbLink &link = UsbLink::instance();
    UsbLink::Status s = UsbLink::InvalidHandle;
    quint32 queued = 0;
    // The times around the status query and the reads let the timeline bound when the queued bytes
    // existed.
    const qint64 statusFromMs = SeamClock::instance().nowMs();
    withLink([&](UsbLink::Handle h) { s = link.queueStatus(h, &queued); });
    const qint64 statusUntilMs = SeamClock::instance().nowMs();
    if (s != UsbLink::Ok) {
        qDebug().noquote() << "Couldn't get queue status" << s;
        return linkFailed();
    }
    if (!frameDecoder.isDecodable()) {
        // Refused at open; never divide by a frame size of 0 here either.
        qCritical().noquote() << "Configuration cannot be decoded:" << frameDecoder.layout().undecodableReason();
        return linkFailed();
    }
    const quint32 packetSize = static_cast<quint32>(frameDecoder.layout().packetSize());
    // With queued 3000 and packetSize 400 that is 7 frames; if pacingFrames is 10 the pass waits
    // pacingPause and reads nothing.
    if (queued / packetSize < static_cast<quint32>(pacingFrames.load())) {
        SeamClock::instance().waitMs(pacingPause.load());
        return true;
    }

    passReached(PassPoint::Looked);

    // At most what the ring can take; the rest stays queued for the next pass.
    FrameDecoder::Span first, second;
    frameDecoder.writeSpans(queued, &first, &second);
    quint32 got = 0;
    s = UsbLink::InvalidHandle;
    // The read makes room in a full buffer: its drop ends in this span.
    const qint64 readFromMs = SeamClock::instance().nowMs();
    qint64 secondFromMs = 0;
    qint64 secondUntilMs = 0;
    bool secondRead = false;
    passReached(PassPoint::Reading);
    withLink([&](UsbLink::Handle h) {
        quint32 n = 0;
        s = link.read(h, first.data, first.size, &n);
        got = n;
        // The second span is read only when the first was filled completely and the second is not
        // empty.
        if (s == UsbLink::Ok && n == first.size && second.size > 0) {
            // A read of its own: it makes room in a full buffer too.
            secondRead = true;
            secondFromMs = SeamClock::instance().nowMs();
            n = 0;
            s = link.read(h, second.data, second.size, &n);
            got += n;
            secondUntilMs = SeamClock::instance().nowMs();
        }
    });
    const qint64 readUntilMs = SeamClock::instance().nowMs();
    if (s != UsbLink::Ok) {
        qDebug().noquote() << "error in the read from the device";
        return linkFailed();
    }
    passReached(PassPoint::Read);

    // Conversions are rebuilt from the active parameters each pass, so gain or range changes apply
    // from this pass's frames on.
    const int conversionCount = std::max(currentChannels, 0);
    conversions.resize(static_cast<size_t>(conversionCount));
    for (int k = 0; k < conversionCount; ++k)
        conversions[static_cast<size_t>(k)] = currentConversion(activeParameters(), k);
    frameDecoder.setConversions(conversions);
    frameDecoder.setDenoising(activeParameters().denoiserActive());
    {
        pipelinesync::Locker lock(handleMutex);
        // During an outage the timeline gets no pass: the bytes read then are settled through the
        // outage instead.
        if (!outage) {
            timeline.setRate(rateKnown.load() ? activeParameters().osrSamplingRate : 0, statusFromMs);
            InstantTimeline::Pass pass;
            pass.lookFromMs = statusFromMs;
            pass.lookUntilMs = statusUntilMs;
            pass.readFromMs = readFromMs;
            pass.readUntilMs = readUntilMs;
            pass.readAt = frameDecoder.streamCommitted();
            pass.queued = queued;
            pass.buffer = quint64(amplifierBuffer.load());
            if (secondRead) {
                // The second read starts first.size bytes after the first in the stream.
                pass.secondAt = pass.readAt + first.size;
                pass.secondFromMs = secondFromMs;
                pass.secondUntilMs = secondUntilMs;
            }
            timeline.passed(pass, timelineLayout());
        }
    }
    // Only what the driver really gave is decoded.
    frameDecoder.commit(got);
    frameDecoder.decode(buffer);
    // Settled after decoding so the ring's put count already includes this pass's packets.
    settleLosses(buffer);
    return true;
}
