#include "acquisition/shell/DeviceConfigModel.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/device/Device.h"
#include "acquisition/shell/AfterStop.h"
#include "common/widgets/Seam.h"
#include "common/pipeline/SeamClock.h"
#include "common/writers/DataWriter.h"

#include <QDebug>
#include <QTime>

#include <algorithm>

DeviceConfigModel::DeviceConfigModel(QObject *parent)
    : QObject(parent), gapPoll(new QTimer(this)), openingPoll(new QTimer(this))
{
    gapPoll->setInterval(GapPollMs);
    connect(gapPoll, &QTimer::timeout, this, &DeviceConfigModel::pollGaps);
    openingPoll->setInterval(OpeningPollMs);
    connect(openingPoll, &QTimer::timeout, this, &DeviceConfigModel::pollOpening);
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

void DeviceConfigModel::startRecording(DataWriter *newWriter)
{
    if (!manager || !newWriter)
        return;
    writer = newWriter;
    ContentConsumer<DataPacket> *consumer = writer;
    // What it receives first may have been sampled before the start: held
    // until the opening is known (at once, unless the device is behind).
    writer->holdHead(std::size_t(std::max(4.0 * frequency, double(1 << 16))));
    consumer->start();
    Device *device = getSelectedDevice();
    const quint64 logEnd = device ? device->streamGaps().end() : 0;
    lastReadingKnown = false;
    const qint64 startMs = SeamClock::instance().nowMs();
    double instant = 0;
    deviceClock = device && device->instantAt(startMs, &instant);
    const RecordingTime::Anchor anchor = deviceClock ? deviceAnchor() : RecordingTime::Anchor();
    deviceClock = deviceClock && anchor.known;
    const RecordingTime::ClockReading clock = amplifierClock(startMs);
    // Packets still in the ring were made before the request: not this recording's.
    markFrom = markUntil = manager->addConsumerFromNow(consumer);
    recordTime.start(markFrom, RecordingTime::startCursor(logEnd, anchor), frequency, clock, anchor);
    if (recordTime.isOpened())
        writer->openHead(0);
    else
        openingPoll->start();
    leftOut = 0;
    leftOutAtLeast = false;
    gapPoll->start();
    setState(Recording);
    emit recordingStart();
}

RecordingTime::Anchor DeviceConfigModel::deviceAnchor(quint64 *settledRing) const
{
    RecordingTime::Anchor a;
    Device *device = getSelectedDevice();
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

RecordingTime::ClockReading DeviceConfigModel::amplifierClock(qint64 ms)
{
    RecordingTime::ClockReading r;
    const double rate = recordTime.isStarted() ? recordTime.samplingRate() : frequency;
    Device *device = getSelectedDevice();
    double instant = 0;
    if (deviceClock && device && device->instantAt(ms, &instant)) {
        lastReadingKnown = true;
        lastReadingMs = ms;
        lastReadingInstant = instant;
        r.known = true;
        r.instant = instant;
    } else if (deviceClock && lastReadingKnown) {
        // The device lost its reference (an outage): the computer's clock
        // from its last reading on.
        r.known = rate > 0;
        r.instant = lastReadingInstant + rate * double(ms - lastReadingMs) / 1000.0;
    } else if (!deviceClock) {
        // A device that cannot tell: the recording's rate on the computer's clock.
        r.known = rate > 0;
        r.instant = rate * double(ms) / 1000.0;
    }
    return r;
}

void DeviceConfigModel::pollOpening()
{
    Device *device = getSelectedDevice();
    if (!writer || !device || stopping || recordTime.isOpened()) {
        openingPoll->stop();
        return;
    }
    // The anchor before the gaps: every gap logged before it is then read.
    quint64 settledRing = 0;
    const bool anchored = deviceAnchor(&settledRing).known;
    recordTime.collect(device->streamGaps());
    if (!anchored)
        return;
    if (!recordTime.decideOpening(settledRing, false)) {
        // What is surely before the start need not wait in memory.
        writer->skipHeadAtLeast(recordTime.surelyBefore(settledRing));
        return;
    }
    openingPoll->stop();
    writer->openHead(recordTime.opening() - markFrom, recordTime.laterStartMs());
}

qint64 DeviceConfigModel::recordingPlaceMs()
{
    Device *device = getSelectedDevice();
    if (state.load() != Recording || stopping || !writer || !device || !recordTime.isStarted())
        return -1;
    const RecordingTime::ClockReading now = amplifierClock(SeamClock::instance().nowMs());
    const RecordingTime::ClockReading start = recordTime.startReading();
    const double rate = recordTime.samplingRate();
    if (!now.known || !start.known || !(rate > 0))
        return -1;
    recordTime.collect(device->streamGaps());
    return qint64(double(recordTime.sampleAt(now.instant - start.instant)) * 1000.0 / rate);
}

void DeviceConfigModel::pollGaps()
{
    Device *device = getSelectedDevice();
    if (!writer || !device || stopping)
        return;
    quint64 settledRing = ~quint64(0);
    deviceAnchor(&settledRing);
    recordTime.collect(device->streamGaps());
    tellGaps(recordTime.settled(writer->getWrittenSamples(), settledRing));
}

void DeviceConfigModel::tellGaps(const QVector<RecordingTime::Entry> &entries)
{
    const QString folder = writer ? writer->getSavePath() : QString();
    const double rate = recordTime.samplingRate();
    for (const RecordingTime::Entry &e : entries) {
        const qint64 fileMs = rate > 0 ? qint64(double(e.sample) * 1000.0 / rate) : 0;
        const qint64 sinceStartMs = rate > 0 ? qint64(std::max(0.0, recordTime.sinceStart(e.sample)) * 1000.0 / rate) : 0;
        const QString text = RecordingTime::entryText(e, rate);
        qWarning().noquote() << QString("Recording \"%1\": %2 (at %3 of its files)")
                                    .arg(folder, text, QTime(0, 0).addMSecs(int(fileMs % 86400000)).toString("hh:mm:ss.zzz"));
        emit recordingGap(fileMs, sinceStartMs, text);
    }
}

void DeviceConfigModel::stopRecording()
{
    // A stop reached again while it waits (its wait answers events) is the same stop.
    if (state.load() != Recording || !writer || stopping)
        return;
    stopping = true;
    gapPoll->stop();
    openingPoll->stop();
    const AfterStop::Stopping stop;
    // A note still pending belongs to the recording; after it, nothing does.
    writer->beginStop();
    emit recordingStopping();
    quint64 missing = 0;
    RecordingTime::ClockReading atStop;
    if (manager) {
        // Every packet made before the stop is the recording's, also those the
        // manager has not offered yet (it lags behind the device when the
        // machine is busy or the disk slow): the writer takes them first.
        markUntil = manager->closeConsumerNow(writer);
        atStop = amplifierClock(SeamClock::instance().nowMs());
        if (Device *device = getSelectedDevice())
            recordTime.markStop(device->streamGaps().end(), markUntil - markFrom);
        missing = manager->waitForOffered(markUntil, StopStallMs, stopWait);
    }
    if (Device *device = getSelectedDevice())
        recordTime.collect(device->streamGaps());
    // What it knows now decides where the files begin.
    recordTime.decideOpening(0, true);
    writer->openHead(recordTime.opening() - markFrom, recordTime.laterStartMs());
    // Returns once the writer has written what it received.
    writer->stopSaving(stopWait);
    if (manager)
        manager->removeConsumer(writer);
    Device *device = getSelectedDevice();
    if (device) {
        waitForSettledGaps(markUntil);
        recordTime.collect(device->streamGaps());
    }
    RecordingTime::Figure figure;
    const QVector<RecordingTime::Entry> gaps =
        recordTime.finish(writer->getWrittenSamples(), writer->hasStoppedItself(), atStop, device && device->countsInstants(),
                    &figure);
    leftOut = figure.instants;
    leftOutAtLeast = figure.atLeast;
    tellGaps(gaps);
    // What the files hold.
    markFrom = std::min(recordTime.opening(), markUntil);
    writer = nullptr;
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

void DeviceConfigModel::waitForSettledGaps(quint64 ring)
{
    // A gap of the amplifier's buffer the device found before the mark is
    // logged once it has looked at the queue after it: on a busy machine
    // that may come after the writer is done, and the gap is the files'.
    const qint64 from = SeamClock::steadyMs();
    quint64 settledRing = 0;
    while (deviceAnchor(&settledRing).known && settledRing < ring && SeamClock::steadyMs() - from < StopSettleMs) {
        if (stopWait)
            stopWait();
        else
            SeamClock::instance().waitMs(5);
    }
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
    const quint64 offered = manager ? manager->offeredPackets() : markUntil;
    return (markUntil > offered ? markUntil - offered : 0) + writer->instantsToWrite();
}

void DeviceConfigModel::onSamplingRateChanged(double, double osrSamplingRate)
{
    frequency = osrSamplingRate;
}
