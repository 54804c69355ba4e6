#include "acquisition/shell/StartUp.h"

#include "acquisition/config/Config.h"
#include "acquisition/device/UsbLink.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "acquisition/shell/LayoutMemory.h"
#include "acquisition/shell/RunLog.h"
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

QString runLogPath()
{
    return logsFolder() + "Log" + "." + "txt";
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
    {
        QSettings settings;
        p.previousRunCrashed = settings.value("crash", false).toBool();
        settings.setValue("crash", true);
        settings.setValue("version", VersionText);
        settings.sync();
    }
    // Before the run log is emptied, so the copy holds the previous run.
    if (p.previousRunCrashed)
        p.crashCopy = copyCrashFile();

    QDir().mkpath(logsFolder());
    QDir().mkpath(trialsFolder());

    runlog::open(runLogPath());
    runlog::writeLine(QString("TWK ") + VersionText);
    return p;
}

void checkSettings(Prepared &p)
{
    // Only names the file: nothing is parsed before the check.
    const QString path = QSettings().fileName();
    p.settingsDamage = settingsguard::damage(path, layoutmemory::storedStateDamage);
    if (!p.settingsDamage.isEmpty())
        p.settingsMovedTo = settingsguard::moveAside(path);
}

QString settingsNotice(const Prepared &p)
{
    if (p.settingsDamage.isEmpty())
        return QString();
    if (p.settingsMovedTo.isEmpty())
        return QStringLiteral("Damaged settings file \"%1\" (%2) could not be moved aside")
            .arg(QSettings().fileName(), p.settingsDamage);
    return QStringLiteral("Damaged settings file (%1) moved to \"%2\": default settings in use")
        .arg(p.settingsDamage, p.settingsMovedTo);
}

int finish(int loopResult)
{
    {
        QSettings settings;
        settings.setValue("crash", false);
        settings.setValue("labbook_active", true);
        settings.sync();
    }
    runlog::close();
    return loopResult != 0 ? 1 : 0;
}

} // namespace startup

QString copyCrashFile()
{
    const QString folder = startup::logsFolder();
    const QString stamp = QDateTime::currentDateTime().toString("yyyyMMddhhmmss");
    const QString destination = folder + "Log" + stamp + "." + "txt";
    QFile::copy(startup::runLogPath(), destination);
    return destination;
}
