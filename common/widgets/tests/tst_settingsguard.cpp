// The check of a settings file before its first read, on small files written
// as the toolkit stores them, the move of a damaged one, and the texture
// brushes taken out of one.
#include "common/widgets/SettingsGuard.h"

#include <QBrush>
#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QRect>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

} // namespace

class TestSettingsGuard : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void damage_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("why");   // a part of the reason; empty: usable
        QTest::newRow("plain values") << QByteArray("[General]\ncrash=false\nname=Data\n\n[plot]\n0=#102030\n") << "";
        QTest::newRow("stored colour")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\n\\n\\x14\\x14\\x1e\\x1e\\0\\0)\n") << "";
        QTest::newRow("stored invalid colour")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)\n") << "";
        // The loader asks for more memory than there is, whatever key is read first.
        QTest::newRow("list of 2^28 values")
            << QByteArray("[General]\ncrash=false\nunread=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n") << "reading it";
        QTest::newRow("colour spec 30")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\x1e\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "\"plot/0\" holds a colour of spec 30";
        // The spec is a signed byte: its upper half counts as damage too.
        QTest::newRow("colour spec 0x80")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\x80\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "\"plot/0\" holds a colour of spec 128";
        QTest::newRow("colour spec 0xff")
            << QByteArray("[plot]\n0=@Variant(\\0\\0\\0\\x43\\xff\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "\"plot/0\" holds a colour of spec 255";
        QTest::newRow("colour spec 30 in a list")
            << QByteArray("[General]\nl=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x1\\0\\0\\0\\x43\\x1e\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "holds a colour of spec 30";
        // A brush is converted to its colour where a colour is read.
        QTest::newRow("brush colour spec 30")
            << QByteArray("[x]\nb=@Variant(\\0\\0\\0\\x42\\x1\\x1e\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)\n")
            << "\"x/b\" holds a brush of spec 30";
        QTest::newRow("stored brush")
            << QByteArray("[x]\nb=@Variant(\\0\\0\\0\\x42\\x1\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)\n") << "";
        QTest::newRow("text and garbage lines") << QByteArray("no section\n\x01\x02=\xff\n[x\ny=\"unclosed\n") << "";
        QTest::newRow("empty file") << QByteArray() << "";
    }
    void damage()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, why);
        const QString path = dir.filePath(QTest::currentDataTag() + QStringLiteral(".conf"));
        writeFile(path, text);
        const QString found = settingsguard::damage(path);
        if (why.isEmpty())
            QVERIFY2(found.isEmpty(), qPrintable(found));
        else
            QVERIFY2(found.contains(why), qPrintable(found));
        // The check reads nothing into this process: the file is as it was.
        QCOMPARE(readAll(path), text);
    }

    void programCheckOfValues()
    {
        const QString path = dir.filePath("checked.conf");
        writeFile(path, "[Preferences]\nUI\\w\\state=@ByteArray(abc)\nUI\\w\\geometry=@Rect(1 2 3 4)\n");
        QStringList seen;
        const QString why = settingsguard::damage(path, [&](const QString &key, const QVariant &value) {
            seen << key; // in the child: gone with it
            return key.endsWith("state") ? "the state " + value.toString() : QString();
        });
        QCOMPARE(why, QString("\"Preferences/UI/w/state\" holds the state abc"));
        QVERIFY(seen.isEmpty());
        QVERIFY(settingsguard::damage(path, [](const QString &, const QVariant &) { return QString(); }).isEmpty());
    }

    void noFileNoDamage()
    {
        QVERIFY(settingsguard::damage(dir.filePath("absent.conf")).isEmpty());
        QVERIFY(settingsguard::damage(dir.path()).isEmpty());
    }

    void movedAsideWithTheTime()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        const QByteArray bytes("[General]\nunread=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n");
        const QDateTime when(QDate(2024, 3, 5), QTime(7, 8, 9));
        writeFile(path, bytes);
        const QString first = settingsguard::moveAside(path, when);
        QCOMPARE(first, folder.filePath("Corvida Data Reader.damaged-20240305-070809.conf"));
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(readAll(first), bytes);
        // A second one in the same second never replaces the first.
        writeFile(path, "second");
        const QString second = settingsguard::moveAside(path, when);
        QCOMPARE(second, folder.filePath("Corvida Data Reader.damaged-20240305-070809-2.conf"));
        QCOMPARE(readAll(first), bytes);
        QCOMPARE(readAll(second), QByteArray("second"));
        QVERIFY(settingsguard::moveAside(path, when).isEmpty());
    }

    // At the start, a texture brush at a colour key (the loader reads one only
    // once the application exists, and both programs read their file before)
    // is taken out by its line when the rest then reads whole and as before,
    // the file rewritten in place; anything else it cannot read is moved aside.
    void startTakesOutTextureBrushes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QByteArray>("kept"); // the file after; empty: moved aside as it was
        const QByteArray texture = "@Variant(\\0\\0\\0\\x42\\x18\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)";
        const QByteArray head = "[General]\nname=Run 7\n\n[plot]\npensize=2\n";
        const QByteArray colour = "0=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\n\\n\\x14\\x14\\x1e\\x1e\\0\\0)\n";
        QTest::newRow("at a colour key") << head + "1=" + texture + "\n" + colour << QStringList{"plot/1"} << head + colour;
        QTest::newRow("at two, quoted, CRLF")
            << QByteArray(head + "1=" + texture + "\n" + colour + "darkmode\\vc=\"" + texture + "\"\n").replace("\n", "\r\n")
            << QStringList{"plot/1", "plot/darkmode/vc"} << QByteArray(head + colour).replace("\n", "\r\n");
        QTest::newRow("at another key") << head + colour + "[x]\nb=" + texture + "\n" << QStringList() << QByteArray();
        QTest::newRow("with other damage")
            << head + "1=" + texture + "\n" + QByteArray(colour).replace("\\x43\\x1", "\\x43\\x1e") << QStringList() << QByteArray();
        // Its line alone is not the whole value: taken out, it would change the next key.
        QTest::newRow("over two lines") << head + "1=\"" + texture.chopped(1) + "\n)\"\n" + colour << QStringList() << QByteArray();
        // Taken out, an earlier line of the key would stand in for its default.
        QTest::newRow("the key twice") << head + "1=#102030\n1=" + texture + "\n" << QStringList() << QByteArray();
    }
    void startTakesOutTextureBrushes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, removed);
        QFETCH(QByteArray, kept);
        QTemporaryDir folder;
        const QString path = folder.filePath("Corvida Data Reader.conf");
        writeFile(path, text);
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        const QFile::Permissions permissions = QFile::permissions(path);
        const settingsguard::StartCheck outcome = settingsguard::checkAtStart(
            path, {}, [](const QString &key) { return key.startsWith("plot/") && key != "plot/pensize"; });
        QCOMPARE(outcome.removed, removed);
        const QStringList files = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);
        if (kept.isEmpty()) {
            QVERIFY(!outcome.damage.isEmpty());
            QCOMPARE(files, QStringList{QFileInfo(outcome.movedTo).fileName()});
            QCOMPARE(readAll(outcome.movedTo), text);
            return;
        }
        QVERIFY2(outcome.damage.isEmpty() && outcome.movedTo.isEmpty(), qPrintable(outcome.damage));
        QCOMPARE(files, QStringList{"Corvida Data Reader.conf"});
        QCOMPARE(readAll(path), kept);
        QCOMPARE(QFile::permissions(path), permissions);
        QCOMPARE(settingsguard::notice(outcome, path),
                 "Texture brush at \"" + removed.join("\", \"") + "\" removed from settings file \"" + path
                     + "\" (it cannot be read before the program starts): default colour in use");
    }

    // What a key read as a colour may hold.
    void colourValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("why"); // empty: a colour
        QTest::newRow("colour") << QVariant(QColor(1, 2, 3)) << "";
        QTest::newRow("hsv colour") << QVariant(QColor::fromHsv(10, 20, 30)) << "";
        // One that gives no colour reads as the key's default (colourValue):
        // no reason to lose the rest of the file.
        QTest::newRow("invalid colour") << QVariant(QColor()) << "";
        QTest::newRow("brush") << QVariant(QBrush(QColor(1, 2, 3))) << "";
        QTest::newRow("brush of an invalid colour") << QVariant(QBrush(QColor())) << "";
        QTest::newRow("patterned brush") << QVariant(QBrush(QColor(1, 2, 3), Qt::Dense1Pattern)) << "";
        QTest::newRow("hex text") << QVariant("#102030") << "";
        QTest::newRow("name") << QVariant("darkred") << "";
        QTest::newRow("other text") << QVariant("7") << "no colour (\"7\")";
        QTest::newRow("empty text") << QVariant("") << "no colour (\"\")";
        QTest::newRow("number") << QVariant(7) << "no colour (int)";
        QTest::newRow("rectangle") << QVariant(QRect(1, 2, 3, 4)) << "no colour (QRect)";
        QTest::newRow("nothing") << QVariant() << "no colour (nothing)";
    }
    void colourValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, why);
        QCOMPARE(settingsguard::colourValueDamage(value), why);
    }

    // What a program draws for a value at a colour key whose default is `fallback`.
    void colourValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QColor>("colour");
        const QColor c(1, 2, 3);
        const QColor fallback(Qt::red);
        QTest::newRow("colour") << QVariant(c) << c;
        QTest::newRow("solid brush") << QVariant(QBrush(c)) << c;
        QTest::newRow("colour name") << QVariant("darkred") << QColor("darkred");
        QTest::newRow("text of no colour") << QVariant("7") << QColor();
        QTest::newRow("invalid colour") << QVariant(QColor()) << fallback;
        QTest::newRow("brush of an invalid colour") << QVariant(QBrush(QColor())) << fallback;
        // The toolkit gives a brush's colour only when it is solid.
        QTest::newRow("NoBrush") << QVariant(QBrush(Qt::NoBrush)) << fallback;
        QTest::newRow("Dense1Pattern") << QVariant(QBrush(c, Qt::Dense1Pattern)) << fallback;
        QTest::newRow("DiagCrossPattern") << QVariant(QBrush(c, Qt::DiagCrossPattern)) << fallback;
        QLinearGradient gradient(0, 0, 1, 1);
        gradient.setColorAt(0, c);
        QTest::newRow("LinearGradientPattern") << QVariant(QBrush(gradient)) << fallback;
        QImage texture(2, 2, QImage::Format_RGB32);
        texture.fill(c);
        QTest::newRow("TexturePattern") << QVariant(QBrush(texture)) << fallback;
        QTest::newRow("unknown style") << QVariant(QBrush(c, Qt::BrushStyle(200))) << fallback;
    }
    void colourValue()
    {
        QFETCH(QVariant, value);
        QFETCH(QColor, colour);
        QCOMPARE(settingsguard::colourValue(value, QColor(Qt::red)), colour);
    }

    void colourSpecWithoutCopy()
    {
        QCOMPARE(settingsguard::storedColourSpec(QColor(1, 2, 3)), int(QColor::Rgb));
        QCOMPARE(settingsguard::storedColourSpec(QColor::fromHsv(10, 20, 30)), int(QColor::Hsv));
        QCOMPARE(settingsguard::storedColourSpec(QColor()), int(QColor::Invalid));
        QCOMPARE(settingsguard::storedColourSpec(QVariant("#102030")), -1);
        QCOMPARE(settingsguard::storedColourSpec(QVariant()), -1);
        QCOMPARE(settingsguard::storedColourSpec(QBrush(Qt::red)), -1);
        QCOMPARE(settingsguard::storedBrushColourSpec(QBrush(QColor::fromHsv(10, 20, 30))), int(QColor::Hsv));
        QCOMPARE(settingsguard::storedBrushColourSpec(QColor(1, 2, 3)), -1);
        QVERIFY(settingsguard::isKnownColourSpec(QColor::ExtendedRgb));
        QVERIFY(!settingsguard::isKnownColourSpec(30));
        QVERIFY(!settingsguard::isKnownColourSpec(-3));
    }
};

// No application object: both programs check their file before they make theirs.
QTEST_APPLESS_MAIN(TestSettingsGuard)
#include "tst_settingsguard.moc"
