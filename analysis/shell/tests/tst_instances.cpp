// The built PNQ as child processes, each test with a home of its own: programs
// running at once keep each other's filtered copies, a killed one's go at the
// next start; Ctrl+C and SIGTERM end it as closing its window does, also when
// what read its output has ended; a damaged settings file is moved aside at
// start, the program going on with defaults and saying so in one line; and a
// value of the wrong kind or out of range costs its key only.
#include "common/testsupport/ChildProgram.h"
#include "common/testsupport/OutputPipe.h"
#include "common/testsupport/SettingsStarts.h"
#include "common/testsupport/UnusableSettings.h"

#include <QColor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>

namespace {

// Starts and sanitizer builds take their time on a loaded machine.
constexpr int StartMs = 120000;

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A PNQ in home; what it says on standard error goes to errors when given.
struct Pnq {
    QProcess process;
    QString home;

    // Its standard error goes to errors when given; both outputs go to
    // output (a file or a pipe) when that is given instead.
    Pnq(const QString &homePath, const QString &errors = QString(), const QString &output = QString())
        : home(homePath)
    {
        QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel;
        if (!errors.isEmpty()) {
            process.setStandardErrorFile(errors);
            channels = QProcess::SeparateChannels;
        }
        process.setStandardOutputFile(output.isEmpty() ? QProcess::nullDevice() : output);
        if (!output.isEmpty())
            channels = QProcess::MergedChannels;
        startChildProgram(process, home, PNQ_PATH, {}, home, channels);
    }
    ~Pnq()
    {
        process.kill();
        process.waitForFinished();
    }
    // Its own folder of filtered copies, made by its main window.
    QString runFolder() const
    {
        return home + "/PNQ/.temp/run-" + QString::number(process.processId()) + "/";
    }
    bool waitForMainWindow()
    {
        if (!process.waitForStarted())
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo(runFolder()).isDir()) {
            if (process.state() != QProcess::Running || clock.elapsed() > StartMs)
                return false;
            process.waitForFinished(50);
        }
        return true;
    }
};

QString configFolder(const QString &home)
{
    return home + "/.config/Corvida S.R.L./";
}

// A stored value written as the toolkit writes it, the line as it stands in the file.
QByteArray storedLine(const QString &folder, const QString &key, const QVariant &value)
{
    const QString path = folder + "/stored.conf";
    QFile::remove(path);
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue(key, value);
    }
    return readBytes(path);
}

} // namespace

class TestInstances : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;

private slots:
    void copiesOfRunningAndKilledPrograms()
    {
        QTemporaryDir home;
        auto first = std::make_unique<Pnq>(home.path());
        QVERIFY2(first->waitForMainWindow(), "the first PNQ made no folder of its own");
        // The lab book of a filtered copy the first one has open.
        const QString firstCopy = first->runFolder() + "000/000_lab_book.txt";
        QVERIFY(writeFile(firstCopy, "_Lab book notes:\n"));

        Pnq second(home.path());
        QVERIFY(second.waitForMainWindow());
        QVERIFY2(QFileInfo(firstCopy).isFile(), "the second start removed the first one's copy");
        const QString secondCopy = second.runFolder() + "000/000_lab_book.txt";
        QVERIFY(writeFile(secondCopy, "_Lab book notes:\n"));

        // Killed, the first cleans nothing up; the next start removes its copies, not the second's.
        const QString firstFolder = first->runFolder();
        first->process.kill();
        QVERIFY(first->process.waitForFinished());
        QCOMPARE(first->process.exitStatus(), QProcess::CrashExit);
        QVERIFY(QFileInfo(firstCopy).isFile());
        Pnq third(home.path());
        QVERIFY(third.waitForMainWindow());
        QVERIFY(!QFileInfo::exists(firstFolder));
        QVERIFY(!QFileInfo::exists(firstFolder.chopped(1) + ".lock"));
        QVERIFY(QFileInfo(secondCopy).isFile());
    }

    // Ctrl+C and SIGTERM end it as closing its window does: its folder of
    // copies goes and the exit is a normal one; also with its output closed
    // (a pipe through "tee" that the same Ctrl+C ended).
    void endsAsClosing_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("outputClosed");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false;
        QTest::newRow("Ctrl+C") << int(SIGINT) << false;
        QTest::newRow("Ctrl+C, output closed") << int(SIGINT) << true;
    }
    void endsAsClosing()
    {
        QFETCH(int, signal);
        QFETCH(bool, outputClosed);
        QTemporaryDir home;
        OutputPipe output(home.path());
        QVERIFY(output.readEnd >= 0);
        Pnq pnq(home.path(), QString(), outputClosed ? output.fifo : QString());
        QVERIFY(pnq.waitForMainWindow());
        const QString copy = pnq.runFolder() + "000/000_lab_book.txt";
        QVERIFY(writeFile(copy, "_Lab book notes:\n"));
        output.close();
        ::kill(pid_t(pnq.process.processId()), signal);
        QVERIFY(pnq.process.waitForFinished(StartMs));
        QCOMPARE(pnq.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(pnq.process.exitCode(), 0);
        QVERIFY(!QFileInfo::exists(pnq.runFolder()));
        QVERIFY(!QFileInfo::exists(pnq.runFolder().chopped(1) + ".lock"));
    }

    void damagedSettingsStartWithDefaults_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("why"); // a part of the logged reason; empty: a sound file
        // The loader asks for more memory than there is, in whichever group it stands.
        const QByteArray list = "unread=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n";
        QTest::newRow("list under General") << "[General]\nname=Data\n" + list << "reading it";
        QTest::newRow("list under Export Preferences")
            << "[Export%20Preferences]\nname=Data\nformat=2\n" + list << "reading it";
        QTest::newRow("list under Plot Preferences") << "[Plot%20Preferences]\n" + list << "reading it";
        QTest::newRow("a sound file") << settingsstarts::soundFile() << "no settings text";
        QTest::newRow("cursor colour of spec 30")
            << QByteArray("[Plot%20Preferences]\nColors\\Cursors=@Variant(\\0\\0\\0\\x43\\x1e\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "\"Plot Preferences/Colors/Cursors\" holds a colour of spec 30";
        QTest::newRow("voltage colour of spec 0x80")
            << QByteArray("[Plot%20Preferences]\nColors\\Voltage=@Variant(\\0\\0\\0\\x43\\x80\\xff\\xff\\0\\0\\0\\0\\xff\\xff\\0\\0)\n")
            << "\"Plot Preferences/Colors/Voltage\" holds a colour of spec 128";
        // Anything else at a colour key that gives no colour costs that key
        // only: read as its default (noColourReadsAsDefault,
        // unusableValueCostsItsKeyOnly).
        const QByteArray thickness = "Thickness\\MainSweep=2.5\n";
        QTest::newRow("channel 1 a number") << "[Plot%20Preferences]\n" + thickness + "Colors\\Current\\Channel01=7\n"
                                            << "";
        QTest::newRow("voltage a rectangle") << "[Plot%20Preferences]\n" + thickness + "Colors\\Voltage=@Rect(1 2 3 4)\n"
                                             << "";
        // As an earlier start wrote back a value it could not read.
        QTest::newRow("channel 1 an invalid colour")
            << "[Plot%20Preferences]\n" + thickness
                   + "Colors\\Current\\Channel01=@Variant(\\0\\0\\0\\x43\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)\n"
            << "";
        QTest::newRow("voltage a brush of an invalid colour")
            << "[Plot%20Preferences]\n" + thickness
                   + "Colors\\Voltage=@Variant(\\0\\0\\0\\x42\\x1\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)\n"
            << "";
        QTest::newRow("cursor a brush of spec 30")
            << "[Plot%20Preferences]\n" + thickness
                   + "Colors\\Cursors=@Variant(\\0\\0\\0\\x42\\x1\\x1e\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)\n"
            << "\"Plot Preferences/Colors/Cursors\" holds a brush of spec 30";
        QTest::newRow("cursor a brush") << "[Plot%20Preferences]\n" + thickness
                                               + "Colors\\Cursors=@Variant(\\0\\0\\0\\x42\\x1\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)\n"
                                        << "";
        QTest::newRow("channel 1 a colour") << "[Plot%20Preferences]\n" + thickness
                                                   + "Colors\\Current\\Channel01=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)\n"
                                            << "";
        QTest::newRow("channel 1 a colour name") << "[Plot%20Preferences]\n" + thickness + "Colors\\Current\\Channel01=#102030\n"
                                                 << "";
        // The sweep thickness in both of the forms it is stored in.
        QTest::newRow("thickness as a stored float")
            << storedLine(scratch.path(), "Plot Preferences/Thickness/MainSweep", QVariant(2.5f)) << "";
        QTest::newRow("thickness as a plain number") << QByteArray("[Plot%20Preferences]\nThickness\\MainSweep=2.5\n")
                                                     << "";
    }
    void damagedSettingsStartWithDefaults()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, why);
        QTemporaryDir home;
        const QString config = configFolder(home.path());
        const QString store = config + "Corvida Data Analyzer.conf";
        QVERIFY(writeFile(store, file));
        const QString errors = home.path() + "/errors.txt";
        {
            Pnq pnq(home.path(), errors);
            QVERIFY2(pnq.waitForMainWindow(), readBytes(errors).constData());
            QCOMPARE(pnq.process.state(), QProcess::Running);
        }
        const QStringList moved = QDir(config).entryList({"Corvida Data Analyzer.damaged-*.conf"}, QDir::Files);
        const QStringList notices = QString::fromUtf8(readBytes(errors)).split('\n').filter("Damaged settings file");
        if (why.isEmpty()) {
            QVERIFY2(moved.isEmpty() && notices.isEmpty(), qPrintable(notices.join('\n')));
            QCOMPARE(QSettings(store, QSettings::IniFormat).value("Plot Preferences/Thickness/MainSweep").toDouble(),
                     2.5);
            return;
        }
        QCOMPARE(moved.size(), 1);
        QVERIFY(QRegularExpression("^Corvida Data Analyzer\\.damaged-\\d{8}-\\d{6}\\.conf$").match(moved.first()).hasMatch());
        QCOMPARE(readBytes(config + moved.first()), file);
        QCOMPARE(notices.size(), 1);
        QVERIFY2(notices.first().contains(config + moved.first()) && notices.first().contains(why)
                     && notices.first().contains("default settings in use"),
                 qPrintable(notices.first()));
        // The new store holds the defaults the start wrote, nothing of the old one.
        const QByteArray fresh = readBytes(store);
        QVERIFY(fresh.contains("Thickness\\MainSweep"));
        QVERIFY(!fresh.contains("unread=") && !fresh.contains("\\x1e\\xff") && !fresh.contains("\\x80\\xff")
                && !fresh.contains("WAVE"));
    }

    // The user's settings file, with a texture brush at a colour key, in each
    // place it may stand: every start runs, the user's other values stay as
    // they were, nothing is moved aside or left beside the file, and a link
    // stays a link. A value the toolkit cannot write back is damage: the
    // file is moved aside and the start says so; while another program holds
    // the file's lock past the start's wait, the file stays as it is, the
    // run neither reads nor writes it, and the start says so.
    void startKeepsTheUsersSettings_data()
    {
        settingsstarts::addRows();
    }
    void startKeepsTheUsersSettings()
    {
        QTemporaryDir home;
        const QVariantMap values{{"Export Preferences/name", "Run 7"},
                                 {"Export Preferences/format", "2"},
                                 {"Plot Preferences/Colors/Current/Channel00", QColor(0x10, 0x20, 0x30)},
                                 {"Plot Preferences/Thickness/MainSweep", "2.5"},
                                 {"Session/note", "kept, @Variant( and all"}};
        const QString runs = home.path() + "/PNQ/.temp/run-";
        settingsstarts::runRow(
            home.path(), "Corvida Data Analyzer.conf", values, "Plot Preferences/Colors/Current/Channel01",
            [&](QProcess &program) {
                startChildProgram(program, home.path(), PNQ_PATH, {}, home.path(), QProcess::MergedChannels);
            },
            // Its main window makes its own folder of filtered copies.
            [&](const QProcess &program, const QByteArray &) {
                return QFileInfo(runs + QString::number(program.processId())).isDir();
            });
    }

    // One value of the wrong kind or out of range at each kind of key the
    // program reads costs that key only: the start runs on the user's file,
    // nothing is moved aside, every other value stays, and a key read at
    // start (the plot's) is named in one line.
    void unusableValueCostsItsKeyOnly_data()
    {
        unusablesettings::addColumns();
        const QString plot = "Plot Preferences/";
        const QString exports = "Export Preferences/";
        QTest::newRow("cursor colour: no colour's name") << plot + "Colors/Cursors" << QVariant("notacolour") << true;
        QTest::newRow("channel colour: five hex digits") << plot + "Colors/Current/Channel02" << QVariant("#12345") << true;
        QTest::newRow("voltage colour: a rectangle") << plot + "Colors/Voltage" << QVariant(QRect(1, 2, 3, 4)) << true;
        QTest::newRow("thickness: text") << plot + "Thickness/MainSweep" << QVariant("thick") << true;
        QTest::newRow("thickness: 0") << plot + "Thickness/MainSweep" << QVariant("0") << true;
        QTest::newRow("format: 7") << exports + "format" << QVariant("7") << false;
        QTest::newRow("format: text") << exports + "format" << QVariant("csv") << false;
        QTest::newRow("check box: maybe") << exports + "chkSplit" << QVariant("maybe") << false;
        QTest::newRow("minutes: text") << exports + "sbSplitMinutes" << QVariant("soon") << false;
        QTest::newRow("folder: a rectangle") << exports + "dirPath" << QVariant(QRect(1, 2, 3, 4)) << false;
        QTest::newRow("open folder: a list") << "Open Project Preferences/dirPath" << QVariant(QStringList{"/a", "b/"})
                                             << false;
        QTest::newRow("separator: 9") << "analysisSeparator" << QVariant("9") << false;
    }
    void unusableValueCostsItsKeyOnly()
    {
        QTemporaryDir home;
        const QVariantMap values{{"Export Preferences/name", "Run 7"},
                                 {"Export Preferences/format", "1"},
                                 {"Export Preferences/dirPath", "/data/exports/"},
                                 {"Export Preferences/chkSplit", "true"},
                                 {"Export Preferences/sbSplitMinutes", "7"},
                                 {"Plot Preferences/Colors/Current/Channel00", QColor(0x10, 0x20, 0x30)},
                                 {"Plot Preferences/Colors/Cursors", QColor(0x40, 0x50, 0x60)},
                                 {"Plot Preferences/Thickness/MainSweep", "2.5"},
                                 {"Open Project Preferences/dirPath", "/data/recordings/"},
                                 {"Session/note", "kept, @Variant( and all"}};
        const QString runs = home.path() + "/PNQ/.temp/run-";
        unusablesettings::runRow(
            home.path(), "Corvida Data Analyzer.conf", values,
            [&](QProcess &program) {
                startChildProgram(program, home.path(), PNQ_PATH, {}, home.path(), QProcess::MergedChannels);
            },
            [&](const QProcess &program, const QByteArray &) {
                return QFileInfo(runs + QString::number(program.processId())).isDir();
            });
    }

    // A colour or brush at a colour key that gives no colour (an invalid
    // colour, as an earlier start could write back; a brush of any style but
    // solid, a texture (24) too) is read as the key's default, which the
    // start writes back, and the user's other settings stay, start after start.
    void noColourReadsAsDefault_data()
    {
        QTest::addColumn<QString>("key");      // under Plot Preferences/Colors/
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QColor>("colour");    // drawn and written back
        const auto brush = [](const QByteArray &style) {
            return "@Variant(\\0\\0\\0\\x42" + style + "\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)";
        };
        const QColor red(Qt::red);
        QTest::newRow("an invalid colour") << "Cursors" << QByteArray("@Variant(\\0\\0\\0\\x43\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)")
                                           << QColor(Qt::black);
        QTest::newRow("NoBrush") << "Current/Channel01" << brush("\\0") << red;
        QTest::newRow("Dense1Pattern") << "Cursors" << brush("\\x2") << QColor(Qt::black);
        QTest::newRow("style 14") << "Current/Channel01" << brush("\\xe") << red;
        // The voltage's default is channel 0's colour as read.
        QTest::newRow("style 15") << "Voltage" << brush("\\xf") << QColor(0x10, 0x20, 0x30);
        QTest::newRow("style 24") << "Current/Channel01" << brush("\\x18") << red;
        QTest::newRow("unknown style 200") << "Current/Channel01" << brush("\\xc8") << red;
    }
    void noColourReadsAsDefault()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, stored);
        QFETCH(QColor, colour);
        QTemporaryDir home;
        const QString config = configFolder(home.path());
        const QString store = config + "Corvida Data Analyzer.conf";
        QVERIFY(writeFile(store, "[Export%20Preferences]\nname=Run 7\n\n[Plot%20Preferences]\nThickness\\MainSweep=2.5\n"
                                 "Colors\\Current\\Channel00=#102030\n"
                                 "Colors\\" + key.toLatin1().replace('/', "\\") + "=" + stored + "\n"));
        const QString errors = home.path() + "/errors.txt";
        for (int start = 1; start <= 2; ++start) {
            {
                Pnq pnq(home.path(), errors);
                QVERIFY2(pnq.waitForMainWindow(), readBytes(errors).constData());
            }
            QVERIFY(QDir(config).entryList({"Corvida Data Analyzer.damaged-*.conf"}, QDir::Files).isEmpty());
            QVERIFY(!readBytes(errors).contains("settings file"));
        }
        QSettings s(store, QSettings::IniFormat);
        QCOMPARE(s.value("Export Preferences/name").toString(), QString("Run 7"));
        QCOMPARE(s.value("Plot Preferences/Thickness/MainSweep").toDouble(), 2.5);
        QCOMPARE(s.value("Plot Preferences/Colors/Current/Channel00").value<QColor>(), QColor(0x10, 0x20, 0x30));
        QCOMPARE(s.value("Plot Preferences/Colors/" + key).value<QColor>(), colour);
    }
};

// A GUI application: the settings a start leaves may hold a pixmap.
QTEST_MAIN(TestInstances)
#include "tst_instances.moc"
