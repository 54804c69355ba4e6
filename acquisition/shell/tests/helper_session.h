#pragma once

// A session of the real main window on the simulated amplifiers: a copy of the
// build's sample configuration folder that also lists an amplifier running the
// fallback configuration ("CQuil0005": one channel, no temperature control, no
// denoiser), a home folder and settings store of the test's own, and helpers
// to connect an amplifier as a user would.
#include "acquisition/device/Device.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "acquisition/shell/DeviceConfigModel.h"
#include "acquisition/shell/MainWindow.h"
#include "acquisition/shell/StartUp.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace session {

inline const QString FallbackSerial = QStringLiteral("CQuil0005");

// Call once, from initTestCase, before any window or bus exists.
class Folder
{
public:
    void setUp()
    {
        qunsetenv("CORVIDA_INSTALL");
        qunsetenv(SimulatedUsbBus::DescriptionVariable);
        startup::chooseUsbLink();
        QVERIFY(root.isValid() && home.isValid());
        const QString configs = root.path() + "/configs/";
        QDir().mkpath(configs);
        const QDir sample(QString(BUILD_ROOT) + "/configs");
        for (const QString &name : sample.entryList(QDir::Files))
            QVERIFY(QFile::copy(sample.filePath(name), configs + name));
        append(configs + "configs.csv", "quil,1,1,notfound.ccf2,\n");
        append(configs + "simulated.txt", (FallbackSerial + " config=notfound.ccf2 version=4 subversion=1 firmware=1\n").toUtf8());

        qputenv("HOME", home.path().toLocal8Bit());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path() + "/settings");
        QCoreApplication::setOrganizationName("Corvida S.R.L.");
        QCoreApplication::setApplicationName("Corvida Data Reader");
        savedCwd = QDir::currentPath();
        QDir::setCurrent(root.path());
    }
    void tearDown() { QDir::setCurrent(savedCwd); }
    QString homePath() const { return home.path(); }

private:
    static void append(const QString &path, const QByteArray &line)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write(line);
    }

    QTemporaryDir root;
    QTemporaryDir home;
    QString savedCwd;
};

inline QStringList listed(MainWindow &w)
{
    auto *list = w.getDeviceView()->findChild<QComboBox *>("deviceListComboBox");
    QStringList entries;
    for (int i = 0; i < list->count(); ++i)
        entries << list->itemText(i);
    return entries;
}

inline int indexOf(MainWindow &w, const QString &serial)
{
    const QList<Device *> devices = w.getModel()->getDevices();
    for (int i = 0; i < devices.size(); ++i)
        if (devices[i] && devices[i]->getName() == serial)
            return i;
    return -1;
}

// Waits until the amplifier is listed and selects it.
inline bool select(MainWindow &w, const QString &serial)
{
    if (!QTest::qWaitFor([&] { return indexOf(w, serial) >= 0; }, 60000))
        return false;
    auto *list = w.getDeviceView()->findChild<QComboBox *>("deviceListComboBox");
    list->setCurrentIndex(indexOf(w, serial));
    w.getModel()->setSelectedDeviceIndex(indexOf(w, serial));
    return w.getModel()->getSelectedDeviceIndex() == indexOf(w, serial);
}

inline QPushButton *connectButton(MainWindow &w)
{
    return w.getDeviceView()->findChild<QPushButton *>("connectBtn");
}

// Selects and connects the amplifier as the dock's button does.
inline bool connectTo(MainWindow &w, const QString &serial)
{
    if (!select(w, serial))
        return false;
    connectButton(w)->click();
    return w.getConnection() != nullptr;
}

inline void disconnect(MainWindow &w)
{
    if (w.getModel()->getManager())
        connectButton(w)->click();
}

inline std::shared_ptr<SimulatedAmplifier> amplifier(const QString &serial)
{
    return SimulatedUsbBus::defaultBus().amplifier(serial);
}

inline QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The newest session lab book under home.
inline QString sessionLabBook(const QString &home)
{
    const QDir dir(home + "/TWK/Labbook");
    const QStringList books = dir.entryList({"labs_*.txt"}, QDir::Files, QDir::Time);
    return books.isEmpty() ? QString() : readAll(dir.filePath(books.first()));
}

inline void clearLabBooks(const QString &home)
{
    QDir(home + "/TWK/Labbook").removeRecursively();
}

} // namespace session
