#include "acquisition/shell/StartUp.h"

#include "acquisition/config/Config.h"
#include "acquisition/device/UsbLink.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "acquisition/display/PlotPreferences.h"
#include "acquisition/shell/RunLog.h"
#include "common/widgets/HeldLock.h"
#include "common/widgets/SettingsGuard.h"
#include "common/widgets/StoredSetting.h"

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
    QString ownLog; // the run log of a run that holds no slot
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

// The lowest slot nobody holds; a slot whose lock cannot be made is passed
// over. With none held (no lock can be made at all: a full disk, a file
// system without locks) the run cannot tell a living program from one that
// died: it writes a log of its own and no crash flag. What was passed over,
// and why, for the run log; empty when the lowest free slot was held.
QString holdSlot()
{
    Slot &own = ownSlot();
    own.lock.release(); // an earlier run of this process
    own.number = 0;
    own.ownLog.clear();
    QString failure;
    for (int slot = 0; slot < MaxInstances; ++slot) {
        const HeldLock::Outcome outcome = own.lock.tryHold(lockPath(slot));
        if (outcome == HeldLock::Outcome::Held) {
            own.number = slot;
            return failure.isEmpty() ? QString() : QStringLiteral("Run slot passed over: %1").arg(failure);
        }
        if (outcome == HeldLock::Outcome::CannotLock && failure.isEmpty())
            failure = own.lock.failure();
    }
    own.ownLog = logsFolder() + "Log_pid" + QString::number(QCoreApplication::applicationPid()) + ".txt";
    return QStringLiteral("No run slot held (%1): this run writes its own log \"%2\" and keeps no crash flag, "
                          "so no crash of it is reported at the next start, nor one of another run at this start")
        .arg(failure.isEmpty() ? QStringLiteral("every slot in use") : failure, own.ownLog);
}

// The crash copies of this slot's previous run and of the runs that died in
// slots nobody holds now; each of those is held while its flag is cleared,
// so that two starts never both report it. In slot order.
QStringList keepCrashedRuns(QSettings &settings)
{
    QStringList copies;
    for (int slot = 0; slot < MaxInstances; ++slot) {
        if (!storedsetting::flag(settings, crashKey(slot), false))
            continue;
        if (slot == instanceSlot()) {
            copies << copyCrashFile(slot);
            continue;
        }
        HeldLock other;
        if (other.tryHold(lockPath(slot)) != HeldLock::Outcome::Held)
            continue; // a living run, or one nobody can tell
        settings.sync(); // another start may have kept it meanwhile
        if (!storedsetting::flag(settings, crashKey(slot), false))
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

bool holdsSlot()
{
    return ownSlot().lock.isHeld();
}

QString runLogPath()
{
    const Slot &own = ownSlot();
    return own.ownLog.isEmpty() ? runLogPath(own.number) : own.ownLog;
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

QString amplifiersRefusal()
{
    const auto *bus = dynamic_cast<const SimulatedUsbBus *>(&UsbLink::instance());
    return bus ? bus->descriptionRefusal() : QString();
}

settingsguard::StartCheck prepareIdentity()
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

    return checkSettings();
}

Prepared prepare(const settingsguard::StartCheck &settingsCheck)
{
    Prepared p;
    p.settings = settingsCheck;
    // The slots' lock files live beside the logs.
    QDir().mkpath(logsFolder());
    p.slotNotice = holdSlot();
    {
        QSettings settings;
        settings.sync(); // what other running programs wrote meanwhile
        if (holdsSlot()) {
            // Before the run log is emptied, so the copy holds the previous run.
            const QStringList copies = keepCrashedRuns(settings);
            p.previousRunCrashed = !copies.isEmpty();
            p.crashCopy = copies.join('\n');
            settings.setValue(crashKey(instanceSlot()), true);
        }
        settings.setValue("version", VersionText);
        settings.sync();
    }

    QDir().mkpath(trialsFolder());

    runlog::open(runLogPath());
    runlog::writeLine(QString("TWK ") + VersionText);
    return p;
}

Prepared prepare()
{
    return prepare(prepareIdentity());
}

settingsguard::StartCheck checkSettings()
{
    // Only names the file: nothing is parsed before the check. A stored
    // window state loads and writes back whatever its bytes: the window's
    // own read refuses a damaged one and drops that key alone (layoutmemory).
    return settingsguard::checkAtStart(QSettings().fileName(), PlotPreferences::storedValueDamage);
}

QString settingsNotice(const Prepared &p)
{
    return settingsguard::notice(p.settings);
}

int finish(int loopResult)
{
    {
        QSettings settings;
        if (holdsSlot())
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
