/*
 * Stores and restores window layout under per-object settings keys. Two widgets with the same
 * object name share one entry. Geometry is a plain rectangle; a main window's state is checked
 * with windowstate::damage before restoreState may read it.
 */
#include "acquisition/shell/LayoutMemory.h"

#include "common/widgets/StoredSetting.h"
#include "common/widgets/WindowStateCheck.h"

#include <QDebug>
#include <QMainWindow>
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
    // With no key, the widget keeps its present geometry.
    if (settings.contains(key))
        widget->setGeometry(storedsetting::rect(settings, key, widget->geometry()));
}

void restoreState(QSettings &settings, QMainWindow *window, int version)
{
    const QString key = stateKey(window->objectName());
    if (!settings.contains(key))
        return;
    const QByteArray state = settings.value(key).toByteArray();
    // damage gives an empty reason for well-formed bytes; thanks to the &&, the window only sees
    // bytes that passed.
    QString why = windowstate::damage(state, version);
    if (why.isEmpty() && !window->restoreState(state, version))
        why = QStringLiteral("refused by the window");
    if (why.isEmpty())
        return;
    qInfo().noquote() << QStringLiteral("Stored window layout not restored (%1): the default layout stays").arg(why);
    // Removed after logging, so the next start uses the default layout without trying again.
    settings.remove(key);
}

} // namespace layoutmemory
