#pragma once

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

// Makes the temporary folder the home and the place of the settings store,
// for tests that export or remember folders. Call before any QSettings exists.
inline bool useTemporaryHome(const QTemporaryDir &home, const QString &application)
{
    if (!home.isValid())
        return false;
    qputenv("HOME", home.path().toLocal8Bit());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/settings");
    QCoreApplication::setOrganizationName(QStringLiteral("Corvida S.R.L."));
    QCoreApplication::setApplicationName(application);
    return true;
}
