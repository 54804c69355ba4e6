#include "acquisition/shell/DeviceConfigModel.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/device/Device.h"
#include "acquisition/shell/AfterStop.h"
#include "common/widgets/Seam.h"
#include "common/writers/DataWriter.h"

#include <QDebug>

DeviceConfigModel::DeviceConfigModel(QObject *parent) : QObject(parent) {}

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
    consumer->start();
    // Packets still in the ring were made before the request: not this recording's.
    markFrom = markUntil = manager->producedPackets();
    droppedAtStart = manager->droppedPackets();
    leftOut = 0;
    manager->addConsumerFrom(consumer, markFrom);
    setState(Recording);
    emit recordingStart();
}

void DeviceConfigModel::stopRecording()
{
    // A stop reached again while it waits (its wait answers events) is the same stop.
    if (state.load() != Recording || !writer || stopping)
        return;
    stopping = true;
    const AfterStop::Stopping stop;
    // A note still pending belongs to the recording; after it, nothing does.
    writer->beginStop();
    emit recordingStopping();
    quint64 missing = 0;
    quint64 dropped = 0;
    if (manager) {
        // Every packet made before the stop is the recording's, also those the
        // manager has not offered yet (it lags behind the device when the
        // machine is busy or the disk slow): the writer takes them first.
        markUntil = manager->producedPackets();
        // Made before the stop and dropped at the full ring: those the device
        // drops while the stop waits were made after it.
        dropped = manager->droppedPackets() - droppedAtStart;
        manager->closeConsumerAt(writer, markUntil);
        missing = manager->waitForOffered(markUntil, StopStallMs, stopWait);
    }
    leftOut = dropped + missing;
    // Returns once the writer has written what it received.
    writer->stopSaving(stopWait);
    if (manager)
        manager->removeConsumer(writer);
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
        qWarning().noquote() << leftOutText(leftOut, frequency);
}

QString DeviceConfigModel::leftOutText(quint64 instants, double samplingRate)
{
    // Tenths of a second, or two digits when less than that is left out.
    const double s = samplingRate > 0 ? double(instants) / samplingRate : 0;
    const QString seconds = !(samplingRate > 0) ? QStringLiteral("?")
                            : s >= 0.1          ? QString::number(s, 'f', 1)
                                                : QString::number(s, 'g', 2);
    return QString("%1 s of the data stream (%2 samples) made during the recording were left out.")
        .arg(seconds)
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
