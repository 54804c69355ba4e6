#pragma once

// Starts of a built program on the user's settings file with one value of the
// wrong kind or out of range for its key (a colour that is no colour, a
// thickness that is text, a format that names no format, ...): the start
// runs, nothing is moved aside or left beside the file, every other value of
// the user's stays as it was, and where the start reads that key one line
// names it. Each program's test gives its rows, its user's values, how it is
// started and when it is up.
#include "common/testsupport/SettingsStarts.h"

namespace unusablesettings {

inline void addColumns()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("readAtStart"); // then one line names the key
}

inline void runRow(const QString &home, const QString &fileName, const QVariantMap &values,
                   const settingsstarts::Start &start, const settingsstarts::IsUp &isUp)
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    QFETCH(bool, readAtStart);
    QVariantMap stored = values;
    stored.insert(key, value);
    // A texture brush under a key neither program reads: kept as it is too.
    const settingsstarts::UserFile file(home, fileName, settingsstarts::Place::Alone, stored, "Session/brush");
    QVERIFY(file.isReady());
    QByteArray said;
    QVERIFY2(settingsstarts::startAtOnceAndEnd(file, 1, start, isUp, said), said.constData());
    const QDir folder = QFileInfo(file.path()).dir();
    const QStringList besides = folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QVERIFY2(besides == QStringList{fileName}, qPrintable(besides.join(", ") + "\n" + QString::fromUtf8(said)));
    QSettings kept(file.path(), QSettings::IniFormat);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key() != key)
            QVERIFY2(kept.value(it.key()) == it.value(), qPrintable(it.key() + " holds " + kept.value(it.key()).toString()));
    }
    const QStringList lines = QString::fromUtf8(said).split('\n').filter("Setting \"");
    if (readAtStart)
        QVERIFY2(lines.size() == 1 && lines.first().contains("Setting \"" + key + "\" holds")
                     && lines.first().contains("its default in use"),
                 qPrintable(lines.join('\n')));
    else
        QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
}

} // namespace unusablesettings
