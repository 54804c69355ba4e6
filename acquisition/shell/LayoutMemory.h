#pragma once

#include <QString>

class QMainWindow;
class QSettings;
class QWidget;

// The window-layout keys: "Preferences/UI/" + object name + "/geometry" (a
// rectangle) and "Preferences/UI/" + object name + "/state".
namespace layoutmemory {

// The main window's object name and the version of the state it stores.
constexpr const char *MainWindowName = "mainWindow";
constexpr int StateVersion = 0;

QString geometryKey(const QString &objectName);
QString stateKey(const QString &objectName);

void saveGeometry(QSettings &settings, const QWidget *widget);
// A missing key leaves the geometry as it is; a stored value that is not a
// rectangle gives an empty geometry.
void restoreGeometry(const QSettings &settings, QWidget *widget);

// Restores the window's state from its key when the stored bytes have the
// structure a window writes (the toolkit reads them unchecked); a state that
// has not, or that the window refuses, is logged and removed, so it is never
// tried again. A missing key restores nothing.
void restoreState(QSettings &settings, QMainWindow *window, int version);

} // namespace layoutmemory
