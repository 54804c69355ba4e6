#include "acquisition/shell/DeviceConfigModel.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/device/Device.h"
#include "acquisition/shell/ActMoment.h"
#include "acquisition/shell/AfterStop.h"
#include "common/widgets/Seam.h"
#include "common/pipeline/PacketHistory.h"
#include "common/pipeline/SeamClock.h"
#include "common/writers/DataWriter.h"

#include <QDateTime>
#include <QDebug>
#include <QTime>

#include <algorithm>
#include <cmath>

namespace {

// How long the manager keeps what it offered: as far back as an act's moment
// may lie, and the time it takes to list the writer.
constexpr qint64 HistoryMs = ActMoment::StampReachMs + 1000;

} // namespace

DeviceConfigModel::DeviceConfigModel(QObject *parent) : QObject(parent), pollTimer(new QTimer(this))
{
    pollTimer->setInterval(GapPollMs);
    connect(pollTimer, &QTimer::timeout, this, &DeviceConfigModel::poll);
}

DeviceConfigModel::~DeviceConfigModel()
{
    // Whoever listens may be half destroyed by now: end quietly.
    blockSignals(true);
    if (manager) {
        stopRecording();
        closeLink();
    }
    qDeleteAll(devices);
    // The replaced objects own the memory objects the listed ones used.
    qDeleteAll(replaced);
    qDeleteAll(loadedConfigs);
}

Device *DeviceConfigModel::getSelectedDevice() const
{
    return selectedIndex >= 0 && selectedIndex < devices.size() ? devices.at(selectedIndex) : nullptr;
}

Config *DeviceConfigModel::getConfig() const
{
    Device *d = getSelectedDevice();
    return d ? d->getConfig() : nullptr;
}

void DeviceConfigModel::addDevice(Device *device)
{
    devices.append(device);
    emit deviceDetected();
}

void DeviceConfigModel::setSelectedDeviceIndex(int index)
{
    // A list refilled while a link runs must not move the selection away from
    // the connected device: writes and teardown follow the selection.
    if (index == selectedIndex || state.load() != Idle)
        return;
    selectedIndex = index;
    emit onUpdate();
}

void DeviceConfigModel::setConfig(QString path)
{
    Device *device = getSelectedDevice();
    ConfigParser parser(path);
    Config *parsed = parser.parse();
    if (parsed->status != QLatin1String("SUCCESS") || !device) {
        if (device)
            Seam::instance().message(nullptr, QMessageBox::Warning, tr("TWK3 - Invalid config format!"),
                                     parsed->status, QMessageBox::Close, QMessageBox::Close);
        delete parsed;
        return;
    }
    config = parsed;
    loadedConfigs.append(parsed);
    device->setConfig(config);
    configFilePath = path;
    config->configFilePath = path;
    qInfo().noquote() << "Config file correctly parsed";
}

DeviceManager *DeviceConfigModel::connectDevice()
{
    Device *device = getSelectedDevice();
    if (!device) {
        qDebug().noquote() << "No device selected: Couldn't establish connection";
        throw DeviceConfigException("No device selected!");
    }
    // A manager that stopped by itself is still held until now.
    if (manager) {
        if (manager->isRunning())
            disconnectDevice();
        else
            destroyManager();
    }
    if (device->getConfig())
        configFilePath = device->getConfig()->configFilePath;

    auto *started = new DeviceManager(device);
    // A start the window comes to late still gets what was sampled since its act.
    started->keepHistory(std::make_unique<PacketHistory>(HistoryMs));
    bool ok = false;
    try {
        started->addListener(this);
        ok = started->start();
    } catch (const std::exception &) {
        ok = false;
    }
    if (!ok) {
        delete started;
        return nullptr;
    }
    state.store(Connected);
    emit onUpdate();
    manager = started;
    emit deviceConnected(manager);
    return manager;
}

void DeviceConfigModel::disconnectDevice()
{
    if (!manager)
        return;
    if (AfterStop::instance().deferWhileStopping(this, [this] { disconnectDevice(); }))
        return;
    stopRecording();
    closeLink();
}

bool DeviceConfigModel::stopDeviceWithin(int ms, const StopWait &wait)
{
    if (!manager)
        return true;
    // The recording first: its stop reads the device up to its act.
    stopRecording();
    return !manager || manager->stopProducerWithin(ms, wait);
}

void DeviceConfigModel::closeLink()
{
    if (!manager)
        return;
    setState(Disconnecting);
    // Tells the listeners (this model among them) while it stops.
    manager->stop();
    destroyManager();
    setState(Idle);
}

void DeviceConfigModel::destroyManager()
{
    DeviceManager *m = manager;
    manager = nullptr;
    delete m;
}

void DeviceConfigModel::onManagerDisconnect()
{
    emit deviceDisconnected();
    state.store(Idle);
    emit onUpdate();
}

void DeviceConfigModel::onDeviceManagerStopped()
{
    if (!manager)
        return;
    if (AfterStop::instance().deferWhileStopping(this, [this] { onDeviceManagerStopped(); }))
        return;
    stopRecording();
    destroyManager();
}

void DeviceConfigModel::setState(const DeviceConfigModel::State &newState)
{
    state.store(newState);
    emit onUpdate();
}

void DeviceConfigModel::removeDevice(QString name)
{
    if (AfterStop::instance().deferWhileStopping(this, [this, name] { removeDevice(name); }))
        return;
    int position = -1;
    for (int i = 0; i < devices.size(); ++i) {
        if (devices.at(i) && devices.at(i)->getName().contains(name)) {
            position = i;
            break;
        }
    }
    if (position < 0)
        return;

    if (position == selectedIndex) {
        // The link closes while the device is still the selected one, so the
        // teardown reaches this device and not another.
        if (manager) {
            stopRecording();
            closeLink();
        }
        selectedIndex = -1;
        emit onUpdate();
    } else if (position < selectedIndex) {
        --selectedIndex;
        emit onUpdate();
    }
    Device *gone = devices.takeAt(position);
    emit deviceRemoved();
    emit onUpdate();
    delete gone;
}

void DeviceConfigModel::replaceDevice(int index, Device *device)
{
    if (index < 0 || index >= devices.size())
        return;
    replaced.append(devices.at(index));
    devices[index] = device;
}

DeviceConfigModel::Act DeviceConfigModel::actNow() const
{
    // The act may lie before this moment (a signal caught, an input event
    // stamped, while this thread was busy elsewhere): both clocks go back by
    // as much (on the monotonic clock, which a test's seam may replace).
    const qint64 handled = SeamClock::steadyMs();
    const qint64 earlier = handled - ActMoment::take(handled);
    Act a;
    a.ms = SeamClock::instance().nowMs() - earlier;
    a.wallMs = QDateTime::currentMSecsSinceEpoch() - earlier;
    return a;
}

DeviceConfigModel::Act DeviceConfigModel::beginRecording(DataWriter *newWriter)
{
    if (!manager || !newWriter || begun || state.load() == Recording)
        return actNow();
    writer = newWriter;
    begun = true;
    Device *device = getSelectedDevice();
    recordDevice = device;
    const bool timed = device && device->followsAmplifierClock();
    // The act, however late this comes to it: what the manager offered
    // since is given to the writer first (an untimed recording begins with
    // what is put from here on).
    startAct = actNow();
    const qint64 lateMs = std::max<qint64>(0, SeamClock::instance().nowMs() - startAct.ms);
    // What it receives first may have been sampled before the start: held
    // until its files exist and the device tells where the start lies.
    writer->holdHead(std::size_t(std::max(4.0 * frequency, double(1 << 16)) + frequency * double(lateMs) / 1000.0));
    writer->setFollower([this] { followFromWriter(); });
    ContentConsumer<DataPacket> *consumer = writer;
    consumer->start();
    // The writer's first packet is no earlier than this.
    const quint64 lowestFrom = timed ? manager->lowestArrival() : manager->offeredPackets();
    // A timed recording reads the gaps that lie between its first packets
    // and the device's anchor; an untimed one only those found after the act.
    const quint64 cursor = !device ? 0
                           : timed ? RecordingTime::startCursor(device->streamGaps(), lowestFrom)
                                   : device->streamGaps().end();
    recordTime.start(cursor, lowestFrom, frequency, timed);
    // A set length ends exactly that long after the start by the
    // amplifier's clock: the writer writes only what is surely before it.
    if (timed && writer->isStopRequested() && writer->getStopLimit() > 0) {
        recordTime.setLength(double(writer->getStopLimit()));
        writer->holdTail();
    }
    // Listed without waiting for the manager: every packet offered from
    // the act's moment on reaches the writer.
    manager->addConsumerArriving(consumer, timed ? startAct.ms : DeviceManager::NoTime);
    filesFrom = lowestFrom;
    filesUntil = lowestFrom;
    stopPut = 0;
    headTold = false;
    lastReadingKnown = false;
    marks.clear();
    recordTime.setStartMark(manager->producedPackets());
    startReading = ActReading();
    if (!timed) {
        recordTime.setStart(0);
    } else {
        startReading.atTheAct = true;
        readStart(device);
        startReading.atTheAct = false;
    }
    follow();
    return startAct;
}

void DeviceConfigModel::abandonRecording()
{
    if (!begun || state.load() == Recording || !writer)
        return;
    if (manager)
        manager->removeConsumer(writer);
    else
        writer->stop();
    writer->waitForWorker();
    writer = nullptr;
    begun = false;
}

void DeviceConfigModel::startRecording(DataWriter *newWriter)
{
    if (!manager || !newWriter || state.load() == Recording)
        return;
    if (!begun || writer != newWriter) {
        abandonRecording();
        beginRecording(newWriter);
    }
    begun = false;
    leftOut = 0;
    leftOutAtLeast = false;
    setState(Recording);
    {
        // From now on the writer's thread follows the device too.
        const std::lock_guard<std::mutex> lock(timeMutex);
        following = true;
        followLocked();
        schedulePoll();
    }
    pollTimer->start();
    emit recordingStart();
}

RecordingTime::Anchor DeviceConfigModel::deviceAnchor(Device *device, quint64 *settledRing)
{
    RecordingTime::Anchor a;
    Device::InstantAnchor d;
    if (!device || !device->instantAnchor(&d))
        return a;
    a.known = true;
    a.ring = d.ring;
    a.instant = d.instant;
    a.logEnd = d.logEnd;
    if (settledRing)
        *settledRing = d.settledRing;
    return a;
}

bool DeviceConfigModel::instantAt(qint64 ms, double *instant)
{
    const double rate = recordTime.samplingRate();
    if (!recordTime.isTimed()) {
        // The computer's clock, since the start's act.
        *instant = rate * double(ms - startAct.ms) / 1000.0;
        return true;
    }
    Device *device = recordDevice;
    if (device && device->instantAt(ms, instant)) {
        const qint64 now = SeamClock::instance().nowMs();
        double current = 0;
        if (device->instantAt(now, &current)) {
            lastReadingKnown = true;
            lastReadingMs = now;
            lastReadingInstant = current;
        }
        return true;
    }
    if (!lastReadingKnown || !(rate > 0))
        return false;
    // The device lost its reference (an outage): the computer's clock from
    // its last reading on.
    *instant = lastReadingInstant + rate * double(ms - lastReadingMs) / 1000.0;
    return true;
}

quint64 DeviceConfigModel::follow()
{
    const std::lock_guard<std::mutex> lock(timeMutex);
    return followLocked();
}

void DeviceConfigModel::followFromWriter()
{
    // Never waits for the window: the next batch follows in its place.
    std::unique_lock<std::mutex> lock(timeMutex, std::try_to_lock);
    if (lock.owns_lock() && following)
        followLocked();
}

quint64 DeviceConfigModel::followLocked()
{
    Device *device = recordDevice;
    quint64 settledRing = ~quint64(0);
    if (!writer || !device)
        return settledRing;
    // The anchor before the gaps: every gap logged before it is then read.
    const RecordingTime::Anchor anchor = deviceAnchor(device, &settledRing);
    recordTime.setAnchor(anchor);
    if (!recordTime.fromKnown() && manager) {
        const quint64 first = manager->arrivalFrom();
        if (first != DeviceManager::NoNumber)
            recordTime.setFrom(first, manager->arrivedWhole());
    }
    recordTime.collect(device->streamGaps());
    // The act's moment by the device's clock, read again until the start is
    // placed: without a reading at the act (right after connecting), its
    // first may be a wide one, and a later reading of a moment counts as the
    // packets around it do.
    if (!recordTime.isOpened() && recordTime.isTimed()) {
        readStart(device);
        // A start the device cannot tell better by now is taken as it stands.
        if (SeamClock::instance().nowMs() - startAct.ms >= LooseStartMs)
            recordTime.acceptLooseStart();
    }
    if (!recordTime.isOpened() && !recordTime.decideOpening(settledRing, false)) {
        // What is surely before the start need not wait in memory.
        writer->skipHeadAtLeast(recordTime.surelyBefore(settledRing));
        return settledRing;
    }
    tellHead();
    if (recordTime.hasLength() && !stopping)
        writer->keepAtLeast(recordTime.surelyInside(settledRing));
    return settledRing;
}

bool DeviceConfigModel::ActReading::take(Device *device, qint64 ms, Device::ClockReading *out)
{
    Device::ClockReading r;
    if (!device || !device->readClock(ms, &r))
        return false;
    // Read at the act, and again while a later reading tells that moment
    // better (the first may be a wide one: no reading at the act, a clock
    // not measured yet, a rate just taken), or once the device counts it
    // on another basis (a loss it knows only as its least lay before it).
    const double width = r.slack + r.width;
    if (taken != NotYet && r.basis == basis && width >= tightest)
        return false;
    if (taken == NotYet)
        taken = atTheAct ? AtTheAct : Later;
    basis = r.basis;
    tightest = width;
    *out = r;
    return true;
}

void DeviceConfigModel::readStart(Device *device)
{
    Device::ClockReading r;
    if (!startReading.take(device, startAct.ms, &r))
        return;
    recordTime.setStart(r.instant, r.slack, r.basis);
    // A later, tighter reading may yet place it earlier by as much: what
    // surely lies before S stays clear of it.
    recordTime.setStartDoubt(r.width + r.slack);
}

bool DeviceConfigModel::readStop(Device *device)
{
    Device::ClockReading r;
    if (!stopReading.take(device, stopAct.ms, &r))
        return recordTime.stopKnown();
    recordTime.setStop(r.instant, r.slack, r.basis);
    return true;
}

void DeviceConfigModel::tellHead()
{
    if (headTold || !recordTime.isOpened() || !recordTime.fromKnown())
        return;
    headTold = true;
    const quint64 first = recordTime.firstReceived();
    filesFrom = filesUntil = recordTime.opening();
    writer->openHead(recordTime.opening() - first, recordTime.laterStartMs());
}

void DeviceConfigModel::schedulePoll()
{
    // Fast while the start or an entry waits for the device; with a set
    // length the writer holds what is not surely before its end until told,
    // no longer than a batch waits for its file.
    const bool waiting = !recordTime.isOpened() || !marks.empty();
    pollTimer->setInterval(waiting                  ? OpeningPollMs
                           : recordTime.hasLength() ? int(DataWriter::MaxBatchAgeMs)
                                                    : GapPollMs);
}

void DeviceConfigModel::poll()
{
    if (!writer || stopping || state.load() != Recording)
        return;
    std::vector<GapTold> gaps;
    std::vector<Placed> placed;
    bool lengthReached = false;
    {
        const std::lock_guard<std::mutex> lock(timeMutex);
        const quint64 settledRing = followLocked();
        gaps = describeGaps(recordTime.settled(writer->getWrittenSamples(), settledRing));
        placed = placeMarks(settledRing, false);
        // The set length reached, by the amplifier's clock: the act is that moment.
        lengthReached = recordTime.hasLength() && recordTime.endSettled(settledRing);
        if (lengthReached)
            recordTime.stopAtLength();
        else
            schedulePoll();
    }
    tellGaps(gaps);
    tellPlaced(placed);
    if (lengthReached)
        stopRecording();
}

quint64 DeviceConfigModel::markEntry(qint64 *provisionalMs)
{
    if (provisionalMs)
        *provisionalMs = -1;
    if (state.load() != Recording || stopping || !writer)
        return 0;
    const std::lock_guard<std::mutex> lock(timeMutex);
    const Mark m{nextMark++, SeamClock::instance().nowMs()};
    double instant = 0;
    const double rate = recordTime.samplingRate();
    if (provisionalMs && rate > 0 && recordTime.isOpened() && recordTime.startKnown() && instantAt(m.ms, &instant))
        *provisionalMs = qint64(double(recordTime.sampleAt(instant - recordTime.startOfRecording())) * 1000.0 / rate);
    marks.push_back(m);
    schedulePoll();
    return m.id;
}

std::vector<DeviceConfigModel::Placed> DeviceConfigModel::placeMarks(quint64 settledRing, bool final)
{
    std::vector<Placed> out;
    const double rate = recordTime.samplingRate();
    while (!marks.empty()) {
        const Mark m = marks.front();
        double instant = 0;
        const bool known = recordTime.startKnown() && instantAt(m.ms, &instant);
        if (!final && (!known || !recordTime.isSettled(instant, settledRing)))
            break;
        qint64 fileMs = 0;
        if (known && rate > 0) {
            // Samples the files never got, at their end: it stands there.
            const quint64 sample = recordTime.sampleAt(instant - recordTime.startOfRecording(),
                                                       final && writer ? writer->getWrittenSamples() : ~quint64(0));
            fileMs = qint64(double(sample) * 1000.0 / rate);
        } else {
            fileMs = std::max<qint64>(0, m.ms - startAct.ms);
        }
        marks.pop_front();
        out.push_back({m.id, fileMs});
    }
    return out;
}

void DeviceConfigModel::tellPlaced(const std::vector<Placed> &placed)
{
    for (const Placed &p : placed)
        emit entryPlaced(p.mark, p.fileMs);
}

std::vector<DeviceConfigModel::GapTold> DeviceConfigModel::describeGaps(const QVector<RecordingTime::Entry> &entries) const
{
    std::vector<GapTold> out;
    const double rate = recordTime.samplingRate();
    for (const RecordingTime::Entry &e : entries) {
        GapTold t;
        t.fileMs = rate > 0 ? qint64(double(e.sample) * 1000.0 / rate) : 0;
        t.sinceStartMs = rate > 0 ? qint64(std::max(0.0, recordTime.sinceStart(e.sample)) * 1000.0 / rate) : 0;
        t.text = RecordingTime::entryText(e, rate);
        out.push_back(t);
    }
    return out;
}

void DeviceConfigModel::tellGaps(const std::vector<GapTold> &told)
{
    const QString folder = writer ? writer->getSavePath() : QString();
    for (const GapTold &t : told) {
        qWarning().noquote() << QString("Recording \"%1\": %2 (at %3 of its files)")
                                    .arg(folder, t.text,
                                         QTime(0, 0).addMSecs(int(t.fileMs % 86400000)).toString("hh:mm:ss.zzz"));
        emit recordingGap(t.fileMs, t.sinceStartMs, t.text);
    }
}

void DeviceConfigModel::settleTheEnd()
{
    struct Waiting {
        bool &flag;
        explicit Waiting(bool &f) : flag(f) { flag = true; }
        ~Waiting() { flag = false; }
    } waiting(waitingForAmplifier);
    Device *device = recordDevice;
    qint64 lastMove = SeamClock::steadyMs();
    quint64 lastAnchorRing = 0;
    bool anchored = false;
    for (;;) {
        const quint64 settledRing = follow();
        const RecordingTime::Anchor anchor = deviceAnchor(device);
        // Read again until the end is placed: a later reading of the moment
        // counts as the packets around it do.
        if (recordTime.isTimed())
            readStop(device);
        const quint64 put = manager ? manager->producedPackets() : 0;
        const quint64 lastRing = anchor.known ? std::min(anchor.ring, put) : put;
        if (recordTime.decideEnd(settledRing, lastRing, false))
            break;
        // What is surely the recording's need not wait in memory.
        writer->keepAtLeast(recordTime.surelyInside(settledRing));
        if (anchor.known && (!anchored || anchor.ring != lastAnchorRing)) {
            anchored = true;
            lastAnchorRing = anchor.ring;
            lastMove = SeamClock::steadyMs();
        }
        // The device no longer moves (its link is gone, it is held): what it
        // made goes, the rest is said missing.
        const bool gone = !device || !manager || !manager->isRunning();
        if (gone || SeamClock::steadyMs() - lastMove >= StopSettleMs) {
            double instant = 0;
            if (!recordTime.stopKnown() && recordTime.isTimed() && instantAt(stopAct.ms, &instant))
                recordTime.setStop(instant);
            recordTime.decideEnd(settledRing, lastRing, true);
            break;
        }
        if (stopWait)
            stopWait();
        else
            SeamClock::instance().waitMs(5);
    }
}

void DeviceConfigModel::stopRecording()
{
    // A stop reached again while it waits (its wait answers events) is the same stop.
    if (state.load() != Recording || !writer || stopping)
        return;
    {
        // The writer's thread follows the device no more: the stop decides.
        const std::lock_guard<std::mutex> lock(timeMutex);
        following = false;
        stopping = true;
    }
    takeTheStopAct();
    pollTimer->stop();
    const AfterStop::Stopping stop;
    // A note still pending belongs to the recording; after it, nothing does.
    writer->beginStop();
    emit recordingStopping();
    // The device reaches the act: what the amplifier sampled before it is
    // the recording's, however late it comes.
    settleTheEnd();
    const quint64 missing = finishTheFiles();
    tellTheFigure();
    // What the files hold.
    filesFrom = recordTime.opening();
    filesUntil = std::max(recordTime.end(), filesFrom.load());
    writer = nullptr;
    recordDevice = nullptr;
    stopping = false;
    // Unless the manager ended by itself meanwhile (the link is gone).
    State recording = Recording;
    state.compare_exchange_strong(recording, RecordingStopped);
    emit onUpdate();
    emit recordingStop();
    if (missing > 0)
        qWarning().noquote() << "Recording stopped without its last" << missing
                             << "packets: the data stream did not reach the writer in time";
    if (leftOut > 0)
        qWarning().noquote() << leftOutText(leftOut, frequency, leftOutAtLeast);
}

void DeviceConfigModel::takeTheStopAct()
{
    // Before the act is read: nothing the writer writes from now on unless
    // the device tells it was sampled before the act.
    writer->holdTail();
    stopAct = actNow();
    Device *device = recordDevice;
    stopReading = ActReading();
    if (recordTime.isTimed()) {
        stopReading.atTheAct = true;
        readStop(device);
        stopReading.atTheAct = false;
    }
    // The writer holds all of its set length (it writes nothing surely past
    // its end): the act is the length's end, however the moment it was
    // handled reads (a reading a little off may place it before).
    if (writer->hasStoppedItself())
        recordTime.stopAtLength();
    if (recordTime.endsAtLength() && frequency > 0) {
        // The act is the set length's end, not the moment it was handled.
        const qint64 lengthMs = qint64(std::llround(double(writer->getStopLimit()) * 1000.0 / frequency));
        stopAct.wallMs = startAct.wallMs + lengthMs;
        stopAct.ms = startAct.ms + lengthMs;
    }
    stopLinkDown = device && device->linkDown();
    stopPut = manager ? manager->producedPackets() : filesUntil.load();
    recordTime.setStopPut(stopPut, device ? device->streamGaps().end() : 0);
}

quint64 DeviceConfigModel::finishTheFiles()
{
    // Every packet up to the end reaches the writer, however far behind the
    // manager is; the writer's first one is known by then.
    quint64 missing = 0;
    if (manager) {
        // Nothing later goes to it (the writer's cut keeps it out in any case).
        manager->closeConsumerAt(writer, recordTime.end(), stopWait);
        missing = manager->waitForOffered(recordTime.end(), StopStallMs, stopWait);
    }
    follow();
    recordTime.decideOpening(0, true);
    tellHead();
    const quint64 first = recordTime.fromKnown() ? recordTime.firstReceived() : recordTime.opening();
    if (!headTold)
        writer->openHead(0);
    writer->cutAt(recordTime.end() > first ? recordTime.end() - first : 0);
    // Returns once the writer has written what it received (and taken back
    // what it wrote past the cut).
    writer->stopSaving(stopWait);
    // The files begin where the writer opened them: by itself, when it held
    // more than it may before the start was placed.
    const qint64 skipped = writer->headOpening();
    if (skipped >= 0 && recordTime.fromKnown() && first + quint64(skipped) != recordTime.opening()) {
        qWarning().noquote() << "The recording's files begin" << skipped << "packets after the first the writer received,"
                             << "not where its start was placed";
        recordTime.openedAt(first + quint64(skipped));
    }
    if (manager)
        manager->removeConsumer(writer, stopWait);
    return missing;
}

void DeviceConfigModel::tellTheFigure()
{
    Device *device = recordDevice;
    const quint64 settledRing = follow();
    const std::vector<Placed> placed = placeMarks(settledRing, true);
    double elapsed = 0;
    double slack = 0;
    if (device && device->instantsBetween(startAct.ms, stopAct.ms, &elapsed, &slack))
        recordTime.setElapsed(elapsed, slack);
    if (writer->hasWriteFailed())
        recordTime.setWriteFailed();
    RecordingTime::Figure figure;
    stopLinkDown = stopLinkDown || (device && device->linkDown());
    const QVector<RecordingTime::Entry> gaps =
        recordTime.finish(writer->getWrittenSamples(), writer->hasStoppedItself(), device && device->countsInstants(),
                          stopLinkDown, &figure);
    leftOut = figure.instants;
    leftOutAtLeast = figure.atLeast;
    tellPlaced(placed);
    tellGaps(describeGaps(gaps));
}

QString DeviceConfigModel::leftOutText(quint64 instants, double samplingRate, bool atLeast)
{
    return QString("%1%2 s of the data stream (%3 samples) made during the recording were left out.")
        .arg(atLeast ? QStringLiteral("At least ") : QString())
        .arg(RecordingTime::secondsText(instants, samplingRate))
        .arg(instants);
}

quint64 DeviceConfigModel::stopInstantsLeft()
{
    if (!stopping || !writer)
        return 0;
    // Until the end is decided: the packets put before the stop's act.
    const quint64 until = recordTime.isEnded() ? recordTime.end() : stopPut;
    const quint64 offered = manager ? manager->offeredPackets() : until;
    return (until > offered ? until - offered : 0) + writer->instantsToWrite();
}

void DeviceConfigModel::onSamplingRateChanged(double, double osrSamplingRate)
{
    frequency = osrSamplingRate;
}
