// Damaged settings files: the built program starts on each kept example with
// default settings and says where the old file went; every reader of the
// settings (start-up keys, save dialog, plot colours, export dialog, window
// layout) gets through cut, random and mutated files; and a value of the
// wrong kind or out of range costs its key only.
#include "acquisition/display/PlotPreferences.h"
#include "acquisition/recording/SaveDialog.h"
#include "acquisition/shell/LayoutMemory.h"
#include "acquisition/shell/RunLog.h"
#include "acquisition/shell/StartUp.h"
#include "common/analysis/AnalysisExportDialog.h"
#include "common/testsupport/SettingsStarts.h"
#include "common/testsupport/UnusableSettings.h"
#include "helper_home.h"

#include <QColor>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

const QStringList DockNames = {"configView", "configDialog", "labBookDock", "analysisTab", "stDocWidget"};

using testhome::readBytes;

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The program's window with the docks whose layout it keeps.
struct LayoutWindow {
    QMainWindow window;
    QWidget plotTab;
    QList<QDockWidget *> docks;

    LayoutWindow()
    {
        window.setObjectName(layoutmemory::MainWindowName);
        plotTab.setObjectName("plotTab");
        window.setCentralWidget(&plotTab);
        for (const QString &name : DockNames) {
            auto *d = new QDockWidget(name, &window);
            d->setObjectName(name);
            window.addDockWidget(docks.size() % 2 ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, d);
            docks << d;
        }
        window.tabifyDockWidget(docks[3], docks[4]);
        window.resize(900, 700);
    }
    ~LayoutWindow() { window.takeCentralWidget(); }
};

// A settings file holding every key the program reads, written by the toolkit.
QByteArray fullFile(const QString &folder)
{
    const QString path = folder + "/full.conf";
    {
        LayoutWindow w;
        w.window.show();
        QCoreApplication::processEvents();
        QSettings s(path, QSettings::IniFormat);
        s.setValue("crash", false);
        s.setValue("version", "3.8.23");
        s.setValue("labbook_active", true);
        s.setValue("frontEndResetDenoiser", true);
        s.setValue("name", "Run 7");
        s.setValue("dirPath", "/data/TWK/");
        s.setValue("format", 2);
        s.setValue("chkSplit", false);
        s.setValue("chkStopAfter", true);
        s.setValue("sbSplitMinutes", 7);
        s.setValue("sbStopMinutes", 30);
        s.setValue("analysisPath", "/data/analyses");
        s.setValue("analysisSeparator", 1);
        for (int n = 0; n < 4; ++n)
            s.setValue("plot/" + QString::number(n), QColor::fromHsv(40 * n, 200, 200));
        s.setValue("plot/darkmode/0", QColor(250, 240, 10));
        s.setValue("plot/vc", "#102030");
        s.setValue("plot/pensize", 2);
        s.setValue("recent", QVariantMap{{"k", QVariantList{1, QColor(1, 2, 3), 2.5}}});
        layoutmemory::saveGeometry(s, &w.plotTab);
        for (QDockWidget *d : w.docks)
            layoutmemory::saveGeometry(s, d);
        s.setValue(layoutmemory::stateKey(w.window.objectName()), w.window.saveState(layoutmemory::StateVersion));
    }
    return readBytes(path);
}

// Every reader of the settings, as the program uses them.
void readEverything()
{
    {
        QSettings s;
        s.value("version").toString();
        s.value("labbook_active").toBool();
        s.value("frontEndResetDenoiser").toBool();
    }
    {
        SaveDialog d;
        d.getDirPath();
        d.getFileName();
        d.getFileType();
        d.splitMinutes();
        d.stopMinutes();
    }
    for (unsigned n = 0; n < 18; ++n) {
        PlotPreferences::getPlotColor(n);
        PlotPreferences::getDarkModeColor(n);
    }
    PlotPreferences::getVcPlotColor();
    PlotPreferences::getVcDarkModeColor();
    PlotPreferences::getPenSize();
    {
        AnalysisExportDialog e("result", "Export", "/TWK/", "TWK - select directory");
        e.dirPath();
        e.getSeparator();
    }
    {
        LayoutWindow w;
        QSettings s;
        for (QDockWidget *d : w.docks)
            layoutmemory::restoreGeometry(s, d);
        layoutmemory::restoreGeometry(s, &w.plotTab);
        layoutmemory::restoreState(s, &w.window, layoutmemory::StateVersion);
    }
}

// Starts the built program on the home and ends it once its main window's
// event loop runs (it announces the amplifiers); false when it did not get there.
// The run log of an earlier start goes first: it announced them too.
bool runsUntilItsEventLoop(const QString &homePath)
{
    const QString log = homePath + "/TWK/Logs/Log.txt";
    QFile::remove(log);
    QProcess program;
    testhome::startProgram(program, homePath);
    if (!program.waitForStarted())
        return false;
    const bool running = testhome::waitFor([&] {
        return readBytes(log).contains("Device detected: \"CTessa0107\"") || program.state() != QProcess::Running;
    }, 60000);
    const bool alive = program.state() == QProcess::Running;
    program.kill();
    program.waitForFinished();
    return running && alive;
}

// A temporary home whose settings store is the program's.
struct Home : testhome::TemporaryHome {
    Home()
    {
        QCoreApplication::setOrganizationName(startup::OrganisationName);
        QCoreApplication::setApplicationName(startup::ApplicationName);
    }
    QString settingsPath() const { return dir.path() + "/.config/Corvida S.R.L./Corvida Data Reader.conf"; }
};


// The user's values around the one that the rows below make unusable.
const QVariantMap UsersValues{{"name", "Run 7"},
                              {"dirPath", "/data/TWK/"},
                              {"format", "1"},
                              {"chkSplit", "false"},
                              {"sbStopMinutes", "30"},
                              {"plot/0", QColor(0x10, 0x20, 0x30)},
                              {"plot/vc", QColor(0x40, 0x50, 0x60)},
                              {"plot/pensize", "2"},
                              {"analysisPath", "/data/analyses"},
                              {"analysisSeparator", "1"},
                              {"Session/note", "kept, @Variant( and all"}};

// A value of the wrong kind or out of range at each kind of key the program reads.
void addUnusableRows()
{
    unusablesettings::addColumns();
    // A plain start reads none of them: the plot's keys are read once a device is connected.
    QTest::newRow("colour: no colour's name") << "plot/vc" << QVariant("notacolour") << false;
    QTest::newRow("colour: five hex digits") << "plot/2" << QVariant("#12345") << false;
    QTest::newRow("colour: a rectangle") << "plot/darkmode/0" << QVariant(QRect(1, 2, 3, 4)) << false;
    QTest::newRow("pen size: text") << "plot/pensize" << QVariant("thick") << false;
    QTest::newRow("pen size: -3") << "plot/pensize" << QVariant("-3") << false;
    QTest::newRow("format: 7") << "format" << QVariant("7") << false;
    QTest::newRow("format: text") << "format" << QVariant("csv") << false;
    QTest::newRow("check box: maybe") << "chkSplit" << QVariant("maybe") << false;
    QTest::newRow("minutes: text") << "sbStopMinutes" << QVariant("soon") << false;
    QTest::newRow("folder: a rectangle") << "dirPath" << QVariant(QRect(1, 2, 3, 4)) << false;
    QTest::newRow("name: no plain name") << "name" << QVariant("../x") << false;
    QTest::newRow("separator: 9") << "analysisSeparator" << QVariant("9") << false;
    QTest::newRow("geometry: text") << layoutmemory::geometryKey("plotTab") << QVariant("wide") << false;
}

// What every reader of the settings gives, as the program uses them.
QVariantMap whatReadersGive()
{
    QVariantMap given;
    {
        SaveDialog d;
        given["dirPath"] = d.getDirPath();
        given["name"] = d.getFileName();
        given["format"] = d.getFileType();
        given["split"] = QVariantList{d.requestSplitting(), d.splitMinutes()};
        given["stop"] = QVariantList{d.requestStopping(), d.stopMinutes()};
    }
    for (unsigned n = 0; n < 18; ++n)
        given["plot " + QString::number(n)] = QVariantList{PlotPreferences::getPlotColor(n), PlotPreferences::getDarkModeColor(n)};
    given["vc"] = QVariantList{PlotPreferences::getVcPlotColor(), PlotPreferences::getVcDarkModeColor()};
    given["pensize"] = PlotPreferences::getPenSize();
    {
        AnalysisExportDialog e("result", "Export", "/TWK/", "TWK - select directory");
        given["analysis"] = QVariantList{e.dirPath(), e.getSeparator()};
    }
    {
        LayoutWindow w;
        const QRect before = w.plotTab.geometry();
        layoutmemory::restoreGeometry(QSettings(), &w.plotTab);
        given["plotTab"] = w.plotTab.geometry() == before;
    }
    return given;
}

QStringList loggedLines;

void keepLine(QtMsgType, const QMessageLogContext &, const QString &text)
{
    loggedLines << text;
}

} // namespace

class TestSettingsFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir scratch;

private slots:
    void damagedFileStartsTheProgramWithDefaults_data()
    {
        QTest::addColumn<QByteArray>("damaged");
        QTest::addColumn<QString>("why");
        QTest::addColumn<QByteArray>("gone");   // a line of the damaged file the new one lacks
        const QString data = QString(TEST_DATA_DIR) + "/";
        QTest::newRow("value under an unread key") << readBytes(data + "damaged-variant.conf") << "reading it"
                                                   << QByteArray("unread=");
        QTest::newRow("plot colour spec 30") << readBytes(data + "damaged-plot-colour.conf")
                                             << "\"plot/0\" holds a colour of spec 30" << QByteArray("pensize=2");
        QTest::newRow("a sound file") << settingsstarts::soundFile() << "no settings text" << QByteArray("WAVE");
    }
    void damagedFileStartsTheProgramWithDefaults()
    {
        QFETCH(QByteArray, damaged);
        QFETCH(QString, why);
        QFETCH(QByteArray, gone);
        QTemporaryDir home;
        const QString config = home.path() + "/.config/Corvida S.R.L./";
        QVERIFY(!damaged.isEmpty());
        writeFile(config + "Corvida Data Reader.conf", damaged);

        const QString log = home.path() + "/TWK/Logs/Log.txt";
        QVERIFY2(runsUntilItsEventLoop(home.path()), readBytes(log).constData());

        const QStringList moved = QDir(config).entryList({"Corvida Data Reader.damaged-*.conf"}, QDir::Files);
        QCOMPARE(moved.size(), 1);
        QVERIFY(QRegularExpression("^Corvida Data Reader\\.damaged-\\d{8}-\\d{6}\\.conf$").match(moved.first()).hasMatch());
        const QString movedPath = config + moved.first();
        QCOMPARE(readBytes(movedPath), damaged);
        const QStringList lines = QString::fromUtf8(readBytes(log)).split('\n').filter(movedPath);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(why) && lines.first().contains("default settings in use"), qPrintable(lines.first()));
        // The new store holds the defaults the start wrote, nothing of the old one.
        const QByteArray fresh = readBytes(config + "Corvida Data Reader.conf");
        QVERIFY(fresh.contains("crash=true"));
        QVERIFY(!fresh.contains(gone));
    }

    void readersGetThroughDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("damaged");   // -1: either way
        const QByteArray full = fullFile(scratch.path());
        QVERIFY(full.contains("@Variant(") && full.contains("@ByteArray(") && full.contains("@Rect("));
        QTest::newRow("whole") << full << 0;
        // The stored list's count, and a colour in it, made what the loader cannot take.
        const QByteArray list = "\\0\\0\\0\\t\\0\\0\\0\\x3";
        QVERIFY(full.contains(list));
        for (const char *count : {"\\x10\\0\\0\\0", "\\x7f\\xff\\xff\\xff", "\\x1f\\xff\\xff\\xff"})
            QTest::addRow("list count %s", count) << QByteArray(full).replace(list, "\\0\\0\\0\\t" + QByteArray(count)) << 1;
        const QByteArray colour = "\\x43\\x1\\xff\\xff";
        QVERIFY(full.contains(colour));
        QTest::newRow("colour spec 30 in a list") << QByteArray(full).replace(colour, "\\x43\\x1e\\xff\\xff") << 1;
        for (int i = 1; i <= 30; ++i) {
            const int n = full.size() * i / 31;
            QTest::addRow("cut at %d", n) << full.left(n) << -1;
        }
        QRandomGenerator random(20240611);
        for (int i = 0; i < 20; ++i) {
            QByteArray b(int(random.bounded(1, 2000)), '\0');
            for (char &c : b)
                c = char(random.bounded(256));
            QTest::addRow("random %d", i) << b << -1;
        }
        // Lines the loader takes apart: sections, keys, escapes and stored values of random content.
        const QList<QByteArray> pieces = {"[General]\n", "[plot]\n", "[Preferences]\n", "crash=", "name=",
                                          "0=", "UI\\mainWindow\\state=", "@Variant(", "@ByteArray(",
                                          "@Rect(", ")", "\\0", "\\x", "\\xff", "\\t", "\"", ",", "\n", "\\"};
        for (int i = 0; i < 30; ++i) {
            QByteArray b;
            const int count = int(random.bounded(5, 80));
            for (int k = 0; k < count; ++k)
                b += random.bounded(3) ? pieces[int(random.bounded(pieces.size()))]
                                       : QByteArray(1, char(random.bounded(256)));
            QTest::addRow("random lines %d", i) << b << -1;
        }
        // Changes inside the stored values most of all.
        QList<int> stored;
        for (const QByteArray &marker : {QByteArray("@Variant("), QByteArray("@ByteArray(")})
            for (int at = full.indexOf(marker); at >= 0; at = full.indexOf(marker, at + 1))
                stored << at + marker.size();
        for (int i = 0; i < 80; ++i) {
            QByteArray b = full;
            const int changes = int(random.bounded(1, 7));
            for (int c = 0; c < changes; ++c) {
                const int at = i % 2 ? int(random.bounded(b.size()))
                                     : qMin(b.size() - 1, stored[int(random.bounded(stored.size()))] + int(random.bounded(60)));
                switch (random.bounded(3)) {
                case 0:
                    b[at] = char(random.bounded(256));
                    break;
                case 1:
                    b.insert(at, QByteArray("\\xff\\xff\\xff"));
                    break;
                default:
                    b.remove(at, int(random.bounded(1, 12)));
                    break;
                }
            }
            QTest::addRow("mutated %d", i) << b << -1;
        }
    }
    void readersGetThroughDamagedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, damaged);
        Home home;
        writeFile(home.settingsPath(), bytes);
        const startup::Prepared p = startup::prepare();
        if (damaged >= 0)
            QCOMPARE(!p.settings.damage.isEmpty(), bool(damaged));
        if (!p.settings.damage.isEmpty()) {
            QVERIFY2(!p.settings.movedTo.isEmpty(), qPrintable(p.settings.damage));
            QCOMPARE(readBytes(p.settings.movedTo), bytes);
            QVERIFY(!startup::settingsNotice(p).isEmpty());
        }
        readEverything();
        QCOMPARE(QSettings().value("crash").toBool(), true);
    }

    // A colour or brush whose colour has a spec outside the enumeration (one
    // changed byte of a stored colour) at a colour key is damage, loaded as
    // no colour can be: the start then reads the default colours. Any other
    // value that gives no colour is read as the key's default
    // (noColourReadsAsDefault, unusableValueReadsAsItsDefault).
    void colourKeysHoldColours_data()
    {
        QTest::addColumn<QByteArray>("lines"); // under [plot]
        QTest::addColumn<QString>("why");      // a part of the reason; empty: a sound file
        const QByteArray brush = "@Variant(\\0\\0\\0\\x42\\x1\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)";
        // Of the wrong kind: read as the key's default (unusableValueReadsAsItsDefault).
        QTest::newRow("a number") << QByteArray("1=7\n") << "";
        QTest::newRow("a rectangle") << QByteArray("darkmode\\0=@Rect(1 2 3 4)\n") << "";
        QTest::newRow("a brush of spec 30") << "darkmode\\vc=" + QByteArray(brush).replace("\\x1\\x1\\xff", "\\x1\\x1e\\xff") + "\n"
                                            << "\"plot/darkmode/vc\" holds a brush of spec 30";
        const QByteArray invalid = "\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)";
        QTest::newRow("an invalid colour") << "1=@Variant(\\0\\0\\0\\x43" + invalid + "\n" << "";
        QTest::newRow("a brush of an invalid colour") << "darkmode\\1=@Variant(\\0\\0\\0\\x42\\x1" + invalid + "\n" << "";
        QTest::newRow("a brush") << "vc=" + brush + "\n" << "";
        QTest::newRow("a colour") << QByteArray("0=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\n\\n\\x14\\x14\\x1e\\x1e\\0\\0)\n") << "";
        QTest::newRow("a colour name") << QByteArray("vc=#102030\n2=darkred\n") << "";
        QTest::newRow("the pen size") << QByteArray("pensize=3\n") << "";
    }
    void colourKeysHoldColours()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, why);
        Home home;
        writeFile(home.settingsPath(), "[plot]\n" + lines);
        const startup::Prepared p = startup::prepare();
        if (why.isEmpty()) {
            QVERIFY2(p.settings.damage.isEmpty(), qPrintable(p.settings.damage));
            readEverything();
            return;
        }
        QVERIFY2(p.settings.damage.contains(why), qPrintable(p.settings.damage));
        QVERIFY(!p.settings.movedTo.isEmpty());
        readEverything();
        const QColor light = PlotPreferences::getChannelColor(1);
        QCOMPARE(PlotPreferences::getPlotColor(1), light);
        QCOMPARE(PlotPreferences::getDarkModeColor(1), PlotPreferences::getOppositeColor(light));
    }

    // A colour or brush at a colour key that gives no colour (an invalid
    // colour, as an earlier start of either program could leave; a brush of
    // any style but solid, a texture (24) too) is read as the key's default,
    // and the user's settings stay as they are, start after start.
    void noColourReadsAsDefault_data()
    {
        QTest::addColumn<QByteArray>("stored");
        const auto brush = [](const QByteArray &style) {
            return "@Variant(\\0\\0\\0\\x42" + style + "\\x1\\xff\\xff\\x1\\x1\\x2\\x2\\x3\\x3\\0\\0)";
        };
        QTest::newRow("an invalid colour") << QByteArray("@Variant(\\0\\0\\0\\x43\\0\\xff\\xff\\0\\0\\0\\0\\0\\0\\0\\0)");
        QTest::newRow("NoBrush") << brush("\\0");
        QTest::newRow("Dense1Pattern") << brush("\\x2");
        QTest::newRow("style 14") << brush("\\xe");
        QTest::newRow("style 15") << brush("\\xf");
        QTest::newRow("style 24") << brush("\\x18");
        QTest::newRow("unknown style 200") << brush("\\xc8");
    }
    void noColourReadsAsDefault()
    {
        QFETCH(QByteArray, stored);
        Home home;
        const QString config = home.dir.path() + "/.config/Corvida S.R.L./";
        const QString log = home.dir.path() + "/TWK/Logs/Log.txt";
        writeFile(home.settingsPath(), "[General]\nname=Run 7\nformat=2\n\n[plot]\npensize=2\n0=#102030\n1=" + stored + "\n");
        for (int start = 1; start <= 2; ++start) {
            QVERIFY2(runsUntilItsEventLoop(home.dir.path()), readBytes(log).constData());
            QVERIFY(QDir(config).entryList({"Corvida Data Reader.damaged-*.conf"}, QDir::Files).isEmpty());
            QVERIFY(!readBytes(log).contains("settings file"));
        }
        QSettings s;
        s.sync();
        QCOMPARE(s.value("name").toString(), QString("Run 7"));
        QCOMPARE(s.value("format").toInt(), 2);
        QCOMPARE(PlotPreferences::getPenSize(), 2);
        QCOMPARE(PlotPreferences::getPlotColor(0), QColor("#102030"));
        QCOMPARE(PlotPreferences::getPlotColor(1), QColor("#ff0000"));
        QCOMPARE(PlotPreferences::getDarkModeColor(1), QColor("#00ffff"));
        QVERIFY(s.contains("plot/1"));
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
        const QVariantMap values{{"name", "Run 7"},
                                 {"format", "2"},
                                 {"recent", QVariantMap{{"k", QVariantList{1, QColor(1, 2, 3), 2.5}}}},
                                 {"plot/0", QColor(0x10, 0x20, 0x30)},
                                 {"plot/pensize", "2"},
                                 {"Session/note", "kept, @Variant( and all"}};
        settingsstarts::runRow(
            home.path(), "Corvida Data Reader.conf", values, "plot/1",
            [&](QProcess &program) { testhome::startIn(program, home.path(), TWK3_PATH, QStringList()); },
            [](const QProcess &, const QByteArray &said) { return said.contains("Device detected: \"CTessa0107\""); });
        // A file kept away from the run is named in the run log as well.
        QFETCH(int, place);
        if (place == int(settingsstarts::Place::DamagedWhileLocked) && !QTest::currentTestFailed())
            QVERIFY(readBytes(home.path() + "/TWK/Logs/Log.txt").contains("left where it is"));
    }

    // One value of the wrong kind or out of range costs its key only: the
    // start runs on the user's file, nothing is moved aside, every other
    // value stays.
    void unusableValueCostsItsKeyOnly_data()
    {
        addUnusableRows();
        // Loaded and written back as it is; the window's own read at a
        // connect drops it with its line (refusedWindowStateIsForgotten).
        QByteArray state;
        {
            LayoutWindow w;
            state = w.window.saveState(layoutmemory::StateVersion);
        }
        state[15] = char(1);
        state[16] = char(120);
        QTest::newRow("window state: dock area 376") << layoutmemory::stateKey(layoutmemory::MainWindowName)
                                                     << QVariant(state) << false;
    }
    void unusableValueCostsItsKeyOnly()
    {
        QTemporaryDir home;
        unusablesettings::runRow(
            home.path(), "Corvida Data Reader.conf", UsersValues,
            [&](QProcess &program) { testhome::startIn(program, home.path(), TWK3_PATH, QStringList()); },
            [](const QProcess &, const QByteArray &said) { return said.contains("Device detected: \"CTessa0107\""); });
    }

    // Read, that value gives what an absent key gives (the key's default),
    // with one line that names the key.
    void unusableValueReadsAsItsDefault_data()
    {
        addUnusableRows();
    }
    void unusableValueReadsAsItsDefault()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        Home home;
        {
            QSettings s;
            for (auto it = UsersValues.cbegin(); it != UsersValues.cend(); ++it)
                s.setValue(it.key(), it.value());
            s.setValue(key, value);
        }
        const startup::Prepared p = startup::prepare();
        QVERIFY2(p.settings.damage.isEmpty(), qPrintable(p.settings.damage));
        loggedLines.clear();
        const QtMessageHandler before = qInstallMessageHandler(keepLine);
        const QVariantMap given = whatReadersGive();
        qInstallMessageHandler(before);
        const QStringList lines = loggedLines.filter("Setting \"");
        QVERIFY2(lines.size() == 1 && lines.first().startsWith("Setting \"" + key + "\" holds ")
                     && lines.first().endsWith(": its default in use"),
                 qPrintable(loggedLines.join('\n')));
        QSettings().remove(key);
        QCOMPARE(given, whatReadersGive());
        for (auto it = UsersValues.cbegin(); it != UsersValues.cend(); ++it) {
            if (it.key() != key)
                QCOMPARE(QSettings().value(it.key()), it.value());
        }
    }

    // A stored window state the check refuses, or the window refuses, is never tried again.
    void refusedWindowStateIsForgotten_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QString>("logged");
        QByteArray state;
        {
            LayoutWindow w;
            state = w.window.saveState(layoutmemory::StateVersion);
        }
        QByteArray area = state;
        area[16] = char(77);
        QTest::newRow("dock area 77") << area << "dock area 77";
        area[15] = char(1);
        area[16] = char(120);
        QTest::newRow("dock area 376") << area << "dock area 376";
        QByteArray version = state;
        version[7] = char(1);
        QTest::newRow("another version") << version << "version 1";
        QTest::newRow("no state") << QByteArray("abc") << "too short";
    }
    void refusedWindowStateIsForgotten()
    {
        QFETCH(QByteArray, state);
        QFETCH(QString, logged);
        Home home;
        const QString key = layoutmemory::stateKey(layoutmemory::MainWindowName);
        QSettings s;
        s.setValue(key, state);
        LayoutWindow w;
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Stored window layout not restored \\(.*" + logged
                                                           + ".*\\): the default layout stays$"));
        layoutmemory::restoreState(s, &w.window, layoutmemory::StateVersion);
        QVERIFY(!s.contains(key));
        layoutmemory::restoreState(s, &w.window, layoutmemory::StateVersion);
    }
};

QTEST_MAIN(TestSettingsFiles)
#include "tst_settingsfiles.moc"
