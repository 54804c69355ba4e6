#include "acquisition/shell/LayoutMemory.h"

#include <QRect>
#include <QSettings>
#include <QWidget>

namespace layoutmemory {

QString geometryKey(const QString &objectName)
{
    return "Preferences/UI/" + objectName + "/geometry";
}

QString stateKey(const QString &objectName)
{
    return "Preferences/UI/" + objectName + "/state";
}

void saveGeometry(QSettings &settings, const QWidget *widget)
{
    settings.setValue(geometryKey(widget->objectName()), widget->geometry());
}

void restoreGeometry(const QSettings &settings, QWidget *widget)
{
    const QString key = geometryKey(widget->objectName());
    if (settings.contains(key))
        widget->setGeometry(settings.value(key).toRect());
}

} // namespace layoutmemory
