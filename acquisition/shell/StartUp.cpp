#include "acquisition/shell/StartUp.h"

#include "acquisition/config/Config.h"
#include "acquisition/device/UsbLink.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "acquisition/shell/LayoutMemory.h"
#include "acquisition/shell/RunLog.h"
#include "common/widgets/HeldLock.h"
#include "common/widgets/SettingsGuard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QList>
#include <QMetaType>
#include <QSettings>
#include <QVector>
#include <qwt_legend_data.h>

#include <iostream>
#include <vector>

namespace startup {

QString logsFolder()
{
    return QDir::homePath() + "/TWK/Logs/";
}

QString trialsFolder()
{
    return QDir::homePath() + "/TWK/Trials/";
}

namespace {

// The slot this process holds, from prepare() to finish().
struct Slot {
    int number = 0;
    HeldLock lock;
};
Slot &ownSlot()
{
    static Slot slot;
    return slot;
}

// "Log" for slot 0, "Log_2" for slot 1, ...
QString logName(int slot)
{
    return slot == 0 ? QStringLiteral("Log") : QStringLiteral("Log_%1").arg(slot + 1);
}

QString lockPath(int slot)
{
    return logsFolder() + "." + logName(slot) + ".lock";
}

// The lowest slot nobody holds. Should none be free (or the folder refuse the
// lock files) the run takes slot 0 unheld, as a lone program would.
void holdSlot()
{
    Slot &own = ownSlot();
    own.lock.release(); // an earlier run of this process
    own.number = 0;
    for (int slot = 0; slot < MaxInstances; ++slot) {
        if (own.lock.tryHold(lockPath(slot))) {
            own.number = slot;
            return;
        }
    }
}

// The crash copies of this slot's previous run and of the runs that died in
// slots nobody holds now; each of those is held while its flag is cleared,
// so that two starts never both report it. In slot order.
QStringList keepCrashedRuns(QSettings &settings)
{
    QStringList copies;
    for (int slot = 0; slot < MaxInstances; ++slot) {
        if (!settings.value(crashKey(slot), false).toBool())
            continue;
        if (slot == instanceSlot()) {
            copies << copyCrashFile(slot);
            continue;
        }
        HeldLock other;
        if (!other.tryHold(lockPath(slot)))
            continue; // a living run
        settings.sync(); // another start may have kept it meanwhile
        if (!settings.value(crashKey(slot), false).toBool())
            continue;
        copies << copyCrashFile(slot);
        settings.setValue(crashKey(slot), false);
        settings.sync();
    }
    return copies;
}

} // namespace

int instanceSlot()
{
    return ownSlot().number;
}

QString runLogPath()
{
    return runLogPath(instanceSlot());
}

QString runLogPath(int slot)
{
    return logsFolder() + logName(slot) + "." + "txt";
}

QString crashKey(int slot)
{
    return slot == 0 ? QStringLiteral("crash") : QStringLiteral("crash_%1").arg(slot + 1);
}

void chooseUsbLink()
{
    UsbLink::setDefault([]() -> UsbLink & { return SimulatedUsbBus::defaultBus(); });
}

Prepared prepare()
{
    chooseUsbLink();
    registerConfigMetaTypes();
    qRegisterMetaType<QList<QwtLegendData>>("QList<QwtLegendData>");
    qRegisterMetaType<std::vector<double>>("vector<double>");
    qRegisterMetaType<QVector<double>>("QVector<double>");

    std::ios::sync_with_stdio(false);

    QCoreApplication::setOrganizationName(OrganisationName);
    QCoreApplication::setOrganizationDomain(OrganisationDomain);
    QCoreApplication::setApplicationName(ApplicationName);

    Prepared p;
    checkSettings(p);
    // The slots' lock files live beside the logs.
    QDir().mkpath(logsFolder());
    holdSlot();
    {
        QSettings settings;
        settings.sync(); // what other running programs wrote meanwhile
        // Before the run log is emptied, so the copy holds the previous run.
        const QStringList copies = keepCrashedRuns(settings);
        p.previousRunCrashed = !copies.isEmpty();
        p.crashCopy = copies.join('\n');
        settings.setValue(crashKey(instanceSlot()), true);
        settings.setValue("version", VersionText);
        settings.sync();
    }

    QDir().mkpath(trialsFolder());

    runlog::open(runLogPath());
    runlog::writeLine(QString("TWK ") + VersionText);
    return p;
}

void checkSettings(Prepared &p)
{
    // Only names the file: nothing is parsed before the check.
    p.settings = settingsguard::checkAtStart(QSettings().fileName(), layoutmemory::storedStateDamage);
}

QString settingsNotice(const Prepared &p)
{
    return settingsguard::notice(p.settings, QSettings().fileName());
}

int finish(int loopResult)
{
    {
        QSettings settings;
        settings.setValue(crashKey(instanceSlot()), false);
        settings.setValue("labbook_active", true);
        settings.sync();
    }
    runlog::close();
    ownSlot().lock.release();
    return loopResult != 0 ? 1 : 0;
}

} // namespace startup

QString copyCrashFile(int slot)
{
    const QString folder = startup::logsFolder();
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    // The digits of a slot's number and of the time kept apart.
    const QString name = startup::logName(slot) + (slot == 0 ? "" : "_");
    const QString destination = folder + name + stamp + "." + "txt";
    QFile::copy(startup::runLogPath(slot), destination);
    return destination;
}
