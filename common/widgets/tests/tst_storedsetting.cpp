// A stored value of the wrong kind or out of range for its key reads as the
// key's default, said once in a line that names the key (in its group); a
// usable value reads as itself, an absent key as the default silently.
#include "common/widgets/StoredSetting.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Collects every message text logged while keepLine is installed; each row clears it before its
// two reads.
QStringList said;

// Type and context are ignored, so a warning, a debug line or any other kind of message counts
// alike.
void keepLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    said << text;
}

} // namespace

class TestStoredSetting : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void unusableValueReadsAsDefault_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("stored"); // the value as it stands in the file; empty: no key
        QTest::addColumn<QVariant>("read");
        QTest::addColumn<QString>("why");       // what the line says the key holds; empty: no line
        const QColor fallback(Qt::red);
        // An absent key gives the default and no line, unlike a key that is present but unusable.
        QTest::newRow("colour: absent") << "colour" << QByteArray() << QVariant(fallback) << "";
        QTest::newRow("colour: #rrggbb") << "colour" << QByteArray("#102030") << QVariant(QColor(0x10, 0x20, 0x30)) << "";
        QTest::newRow("colour: a name") << "colour" << QByteArray("darkred") << QVariant(QColor("darkred")) << "";
        QTest::newRow("colour: a stored colour") << "colour"
                                                 << QByteArray("@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)")
                                                 << QVariant(QColor(1, 2, 3)) << "";
        QTest::newRow("colour: no colour's name") << "colour" << QByteArray("notacolour") << QVariant(fallback)
                                                  << "no colour (\"notacolour\")";
        // Five hex digits fit none of the #rgb, #rrggbb forms, so the text names no colour.
        QTest::newRow("colour: five hex digits") << "colour" << QByteArray("#12345") << QVariant(fallback)
                                                 << "no colour (\"#12345\")";
        // QSettings turns this text into a QRect, so the line names the type instead of quoting
        // the text.
        QTest::newRow("colour: a rectangle") << "colour" << QByteArray("@Rect(1 2 3 4)") << QVariant(fallback)
                                             << "no colour (QRect)";
        QTest::newRow("colour: an invalid colour")
            << "colour" << QByteArray("@Variant(\\0\\0\\0\\x43\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)") << QVariant(fallback)
            << "an invalid colour";
        QTest::newRow("colour: a patterned brush")
            << "colour" << QByteArray("@Variant(\\0\\0\\0\\x42\\x2\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)")
            << QVariant(fallback) << "a brush that gives no colour";
        QTest::newRow("integer: absent") << "integer" << QByteArray() << QVariant(0) << "";
        QTest::newRow("integer: 1") << "integer" << QByteArray("1") << QVariant(1) << "";
        // The range 0 to 2 comes from the last two arguments in readIt below; 7 lies above it.
        QTest::newRow("integer: 7") << "integer" << QByteArray("7") << QVariant(0) << "7, not from 0 to 2";
        QTest::newRow("integer: -1") << "integer" << QByteArray("-1") << QVariant(0) << "-1, not from 0 to 2";
        QTest::newRow("integer: text") << "integer" << QByteArray("csv") << QVariant(0) << "no whole number (\"csv\")";
        QTest::newRow("integer: 1.5") << "integer" << QByteArray("1.5") << QVariant(0) << "no whole number (\"1.5\")";
        // An empty QByteArray is not null, so the file gets "key=" with nothing after it, and this
        // counts as present but unusable.
        QTest::newRow("integer: empty") << "integer" << QByteArray("") << QVariant(0) << "no whole number (\"\")";
        QTest::newRow("number: 2.5") << "number" << QByteArray("2.5") << QVariant(2.5) << "";
        QTest::newRow("number: text") << "number" << QByteArray("thick") << QVariant(1.5) << "no number (\"thick\")";
        // 0 lies below the lower bound of 0.1, so the range line is used rather than the no-number
        // line.
        QTest::newRow("number: 0") << "number" << QByteArray("0") << QVariant(1.5) << "0, not from 0.1 to 99.99";
        QTest::newRow("number: nan") << "number" << QByteArray("nan") << QVariant(1.5) << "no number (\"nan\")";
        // 1e400 is beyond the range of a double, so it reads as no number rather than as infinity.
        QTest::newRow("number: 1e400") << "number" << QByteArray("1e400") << QVariant(1.5) << "no number (\"1e400\")";
        QTest::newRow("flag: true") << "flag" << QByteArray("true") << QVariant(true) << "";
        QTest::newRow("flag: 1") << "flag" << QByteArray("1") << QVariant(true) << "";
        QTest::newRow("flag: maybe") << "flag" << QByteArray("maybe") << QVariant(false) << "no true or false (\"maybe\")";
        // "1" is accepted as true above, but "2" is not accepted as a flag.
        QTest::newRow("flag: a number") << "flag" << QByteArray("2") << QVariant(false) << "no true or false (\"2\")";
        // Said on one line, whatever the value holds.
        QTest::newRow("flag: an escaped NUL") << "flag" << QByteArray("yes\\0no") << QVariant(false)
                                              << "no true or false (\"yes\\0no\")";
        QTest::newRow("integer: a newline") << "integer" << QByteArray("1\\n2\\r\\t") << QVariant(0)
                                            << "no whole number (\"1\\n2\\r\\t\")";
        QTest::newRow("text: text") << "text" << QByteArray("/data/") << QVariant("/data/") << "";
        // The unquoted comma makes QSettings read a QStringList, so text reading rejects it by its
        // type.
        QTest::newRow("text: a list") << "text" << QByteArray("/data/a, b/") << QVariant("default")
                                      << "no text (QStringList)";
        QTest::newRow("text: a rectangle") << "text" << QByteArray("@Rect(1 2 3 4)") << QVariant("default")
                                           << "no text (QRect)";
        QTest::newRow("rectangle: a rectangle") << "rect" << QByteArray("@Rect(1 2 3 4)") << QVariant(QRect(1, 2, 3, 4))
                                                << "";
        // The fallback rectangle differs from the stored one, so each row shows which of the two
        // was returned.
        QTest::newRow("rectangle: text") << "rect" << QByteArray("wide") << QVariant(QRect(5, 6, 7, 8))
                                         << "no rectangle (\"wide\")";
    }
    void unusableValueReadsAsDefault()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, stored);
        QFETCH(QVariant, read);
        QFETCH(QString, why);
        // Each row writes its own file in the temporary folder, named from its data tag; ':' is
        // replaced because it cannot be used in file names on all platforms.
        const QString path = dir.filePath(QString(QTest::currentDataTag()).replace(':', '_') + ".conf");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The group name is written as "Some%20Group" because an INI file written by QSettings
            // keeps a space in a key or group name that way. The untouched "other" key is read
            // back at the end.
            file.write("[General]\nother=kept\n\n[Some%20Group]\n" + (stored.isNull() ? QByteArray() : "key=" + stored + "\n"));
        }
        QSettings settings(path, QSettings::IniFormat);
        settings.beginGroup("Some Group");
        // The defaults and ranges here must match the "read" and "why" columns of the data rows.
        const auto readIt = [&]() -> QVariant {
            if (kind == "colour")
                return storedsetting::colour(settings, "key", QColor(Qt::red));
            if (kind == "integer")
                return storedsetting::integer(settings, "key", 0, 0, 2);
            if (kind == "number")
                return storedsetting::number(settings, "key", 1.5, 0.1, 99.99);
            if (kind == "flag")
                return storedsetting::flag(settings, "key", false);
            if (kind == "text")
                return storedsetting::text(settings, "key", "default");
            return storedsetting::rect(settings, "key", QRect(5, 6, 7, 8));
        };
        said.clear();
        // The handler is installed only around the two reads, so QTest's own output never lands in
        // said.
        const QtMessageHandler before = qInstallMessageHandler(keepLine);
        const QVariant first = readIt();
        // A second read of the same key must return the same value without adding a second line.
        const QVariant second = readIt();
        qInstallMessageHandler(before);
        QCOMPARE(first, read);
        QCOMPARE(second, read);
        // Once in a run: the live plot reads its colours at every redraw of its pens.
        const QStringList lines =
            why.isEmpty() ? QStringList() : QStringList{"Setting \"Some Group/key\" holds " + why + ": its default in use"};
        QCOMPARE(said, lines);
        settings.endGroup();
        // After endGroup, "other" resolves in [General], so reading a bad key inside the group
        // left the rest of the file readable.
        QCOMPARE(settings.value("other").toString(), QString("kept"));
    }
};

QTEST_GUILESS_MAIN(TestStoredSetting)
#include "tst_storedsetting.moc"
