#pragma once

#include <QString>

class QSettings;
class QWidget;

// The window-layout keys: "Preferences/UI/" + object name + "/geometry" (a
// rectangle) and "Preferences/UI/" + object name + "/state".
namespace layoutmemory {

QString geometryKey(const QString &objectName);
QString stateKey(const QString &objectName);

void saveGeometry(QSettings &settings, const QWidget *widget);
// A missing key leaves the geometry as it is; a stored value that is not a
// rectangle gives an empty geometry.
void restoreGeometry(const QSettings &settings, QWidget *widget);

} // namespace layoutmemory
