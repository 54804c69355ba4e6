#pragma once

#include <QSettings>
#include <QTemporaryDir>

// A settings store of the test's own, empty at start and gone at the end.
class TemporarySettings
{
public:
    TemporarySettings()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        QSettings().clear();
    }

private:
    QTemporaryDir dir;
};
