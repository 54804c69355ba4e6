/*
 * Polls the attached FTDI serials on a timer. An amplifier is identified only when it shows up in
 * a second poll. Identification reads its memory, selects and parses a configuration (falling back
 * on failure), builds the matching device, and opens and closes it as a check. Ownership then
 * passes out through deviceDetected. Serials that vanish are reported through deviceRemoved. The
 * exiting flag stops work early and sends messages to the log.
 */
#include "acquisition/device/DeviceDetector.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFolder.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/config/Converters.h"
#include "acquisition/device/AutoCalibratingFtdiDevice.h"
#include "acquisition/device/EEProm.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/MemoryLoader.h"
#include "common/pipeline/SeamClock.h"

#include <QDebug>
#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <memory>

DeviceDetector::DeviceDetector(QThread *thread)
{
    // Made before the move, so it stays on the calling thread.
    timer = new QTimer();
    timer->setInterval(PollIntervalMs);
    // The queued connection delivers each timeout to the detector's thread event loop.
    connect(timer, &QTimer::timeout, this, &DeviceDetector::onPollTimer, Qt::QueuedConnection);
    if (thread)
        moveToThread(thread);
}

DeviceDetector::~DeviceDetector()
{
    // This is set first, so a poll still running elsewhere stops at its next check.
    exiting.store(true);
    if (!timer)
        return;
    // A timer on this thread is stopped and deleted directly; otherwise the stop and the deletion
    // are queued to its own thread.
    if (timer->thread() == QThread::currentThread()) {
        timer->stop();
        delete timer;
    } else {
        // A timer is stopped on its own thread only.
        QMetaObject::invokeMethod(timer, "stop", Qt::QueuedConnection);
        timer->deleteLater();
    }
}

void DeviceDetector::startDetecting()
{
    if (exiting.load())
        return;
    // Polling starts only when the configs csv checks out; otherwise the failure is signalled.
    if (utils::checkValidConfigsCsv()) {
        detecting.store(true);
        timer->start();
    } else {
        emit wrongConfigsCsv();
    }
}

void DeviceDetector::stopDetecting()
{
    detecting.store(false);
    timer->stop();
}

void DeviceDetector::prepareExit()
{
    detecting.store(false);
    timer->stop();
    exiting.store(true);
}

void DeviceDetector::report(const QString &message)
{
    // Once exiting, messages go to the log instead of the signal.
    if (exiting.load()) {
        qInfo().noquote() << message;
        return;
    }
    emit onErrorMessage(message);
}

Config *DeviceDetector::loadConfig()
{
    // This parses whatever configurationPath identify last set, so it must run after the path is
    // chosen.
    ConfigParser parser(configurationPath);
    return parser.parse();
}

void DeviceDetector::onPollTimer()
{
    if (detecting.load())
        detectDevices();
}

void DeviceDetector::detectDevices()
{
    if (exiting.load())
        return;
    detectFtdiDevices();
}

void DeviceDetector::detectFtdiDevices()
{
    const QStringList serials = FtdiDevice::detectDevice();
    QStringList present;   // base serials listed in this poll
    QStringList seen;      // base serials handled in this poll
    const QChar family = QLatin1Char(utils::serialFamilyLetter);
    for (const QString &complete : serials) {
        if (exiting.load())
            return;
        // The base serial drops the final character of the complete serial, which differs between
        // an amplifier's two interfaces.
        const QString base = complete.left(complete.size() - 1);
        // Each amplifier lists two interfaces: its base serial counts once per poll.
        if (base.isEmpty() || seen.contains(base))
            continue;
        seen << base;
        present << base;
        // Serials skipped here still count as present, so a known device is not treated as
        // removed.
        if (!base.startsWith(family) || !EEProm::isSafeSerial(base) || known.contains(base))
            continue;
        // The first sighting only marks the serial as pending; the next poll that still lists it
        // identifies it.
        if (!pending.contains(base)) {
            pending << base;
            qInfo().noquote() << "Complete serial:" << complete;
            continue;
        }
        qInfo().noquote() << "Complete serial:" << complete;
        // The serial becomes known before identification. A failed open removes it again, but
        // other failures leave it known until it disappears.
        known << base;
        pending.removeAll(base);
        qInfo().noquote() << "Serial:" << base;
        identify(base, &present);
    }

    // This iterates a copy, because the loop removes entries from known.
    const QStringList knownCopy = known;
    for (const QString &base : knownCopy) {
        if (present.contains(base))
            continue;
        qInfo().noquote() << "Device removed:" << base;
        known.removeAll(base);
        emit deviceRemoved(base);
        if (!exiting.load())
            SeamClock::instance().sleepMs(RemovalPauseMs);
    }
}

void DeviceDetector::identify(const QString &base, QStringList *present)
{
    // The memory stays owned here until the device is handed over.
    std::unique_ptr<EEProm> memory(MemoryLoader::loadFromEEPromName(utils::selectEeprom(), base));
    if (!memory) {
        report("There is no E2PROM entry compatible with the serial " + base);
        return;
    }
    // The memory's errors go through report until the handover disconnects them.
    connect(memory.get(), &EEProm::onErrorMessage, this, [this](const QString &m) { report(m); });

    std::unique_ptr<Config> config;
    bool write = false;
    try {
        if (!memory->loadData())
            return;

        // For an amplifier without identity, the configuration is chosen by serial. The version
        // and subversion, as they stand after that call, are written back to the memory.
        if (carriesNoIdentity(memory->getDeviceVersion(), memory->getDeviceSubversion(), memory->getFirmwareVersion())) {
            DviDeviceVersion_t version = memory->getDeviceVersion();
            DviDeviceSubversion_t subversion = memory->getDeviceSubversion();
            configurationPath = utils::selectConfig(base, UnidentifiedSubversionName, version, subversion);
            memory->setDeviceVersion(version);
            memory->setDeviceSubversion(subversion);
        } else {
            configurationPath = utils::selectConfig(memory->getDeviceVersion(), memory->getDeviceSubversion(),
                                                    static_cast<int>(memory->getFirmwareVersion()));
        }
        // An empty path means the csv was not found. The bare configuration directory means no row
        // matched.
        if (configurationPath.isEmpty()) {
            report("configs.csv file not found");
            return;
        }
        if (configurationPath == utils::getConfigDir()) {
            report("Configuration: " + utils::DeviceVersionToString(memory->getDeviceVersion()) + ", "
                   + QString::number(memory->getDeviceSubversion()) + ", "
                   + QString::number(memory->getFirmwareVersion()) + " not found in configs.csv");
            return;
        }

        config.reset(loadConfig());
        // On success, the first open writes the configuration, and gains and offsets are loaded
        // from the file when one is configured.
        if (config->status == QLatin1String("SUCCESS")) {
            if (config->calibrationFile)
                memory->loadGainAndOffsetFromFile();
            write = true;
            emit enableConnectBtn(true);
        } else {
            emit enableConnectBtn(false);
            const QString firstStatus = config->status;
            DviDeviceVersion_t version = memory->getDeviceVersion();
            DviDeviceSubversion_t subversion = memory->getDeviceSubversion();
            // A failed parse falls back to the "notfound" configuration, and the first failure's
            // status is reported.
            configurationPath = utils::selectConfig("notfound", "notfound", version, subversion);
            config.reset(loadConfig());
            report(firstStatus);
            if (config->status != QLatin1String("SUCCESS")) {
                // Without a usable fallback there is nothing to list: the serial
                // stays known, as for any other identification that stopped.
                qCritical().noquote() << "Fallback configuration not usable:" << config->status;
                return;
            }
        }
    } catch (const EEPromException &e) {
        report(e.message());
        // On a memory error, the FTDI memory's connection is closed before giving up.
        if (auto *ftdi = qobject_cast<FtdiEEProm *>(memory.get()))
            ftdi->closeConnection();
        return;
    } catch (const utils::ConversionException &e) {
        report(e.message);
        return;
    }

    qInfo().noquote() << "Selecting device...";
    std::unique_ptr<FtdiDevice> device;
    if (config->autoCalibration)
        device = std::make_unique<AutoCalibratingFtdiDevice>(base, config.get(), memory.get());
    else
        device = std::make_unique<FtdiDevice>(base, config.get(), memory.get());
    qInfo().noquote() << "Device instanciated";
    config->configFilePath = configurationPath;

    qInfo().noquote() << "Device channel opening";
    // On a failed open, the serial leaves known and present, so no removal is signalled. The next
    // polls mark it pending and retry it.
    if (!onOpenCloseDeviceConnection(device.get(), write)) {
        qInfo().noquote() << "Device channel could not be opened";
        emit waitForDriver();
        known.removeAll(base);
        present->removeAll(base);
        // The device goes first: it refers to the configuration and the memory.
        device.reset();
        return;
    }
    // Returning here destroys the device, then the configuration, then the memory, in reverse
    // order of declaration.
    if (exiting.load())
        return;   // nobody takes it any more
    // The device keeps its configuration and memory for its whole life.
    disconnect(memory.get(), nullptr, this, nullptr);
    // The device becomes the Qt parent of its configuration and memory, so whoever receives
    // deviceDetected owns all three.
    config.release()->setParent(device.get());
    memory.release()->setParent(device.get());
    emit deviceDetected(device.release());
}

bool DeviceDetector::onOpenCloseDeviceConnection(Device *d, bool initialWriteFlag)
{
    if (!d)
        return false;
    // The write flag is passed to the open. A successful open is closed at once, since this is
    // only a check.
    const bool opened = d->openConnection(initialWriteFlag);
    if (opened) {
        qInfo().noquote() << "Data channel opened";
        d->closeConnection();
        qInfo().noquote() << "Data channel closed";
    }
    return opened;
}
