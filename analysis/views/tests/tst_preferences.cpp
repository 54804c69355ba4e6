/*
 * Tests that Preferences fills the settings store with defaults on a first start, reads stored
 * values, writes them back, and replaces unusable ones with their key's default and one info line.
 * The tests also cover setters that write and signal once, and loadDefaults, which restores
 * silently. Each test starts from an emptied store, and the helpers read it back either through
 * QSettings or as the raw file text. One test reruns this binary with a separate home directory to
 * show that a settings file is left alone before main.
 */
#include "analysis/views/Preferences.h"

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The analysis program's store, named as the program names it.
struct Store : QSettings
{
    // Each Store opened here reaches the same store the tests check, so values it writes are the
    // ones a new Preferences reads.
    Store() : QSettings("Corvida S.R.L.", "Corvida Data Analyzer") {}
};

QString channelKey(int i)
{
    // Pads the index to two digits: channelKey(3) gives "…/Channel03" and channelKey(15) gives
    // "…/Channel15".
    return QString("Plot Preferences/Colors/Current/Channel%1").arg(i, 2, 10, QLatin1Char('0'));
}

void emptyStore()
{
    // Clearing alone only changes this object; sync pushes the empty state to disk before a
    // Preferences reads it.
    Store s;
    s.clear();
    s.sync();
}

// The expected default of each channel 0 to 15 by index; entry 0 is also the voltage default and
// the answer for indices past 15.
const QVector<QColor> Palette = {QColor(0, 0, 255),     QColor(255, 0, 0),     QColor(0, 255, 0),
                                 QColor(204, 102, 0),   QColor(160, 160, 164), QColor(0, 255, 255),
                                 QColor(255, 0, 255),   QColor(255, 255, 0),   QColor(0, 0, 128),
                                 QColor(128, 0, 0),     QColor(0, 128, 0),     QColor(128, 0, 128),
                                 QColor(0, 128, 128),   QColor(128, 128, 0),   QColor(128, 128, 128),
                                 QColor(0, 204, 102)};

// The thickness as the store's file holds it, or "missing".
QString storedThickness()
{
    QFile file(Store().fileName());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return "missing";
    // On disk the group path is written as a section header, and the rest of the key as
    // "Thickness\MainSweep". The text after '=' is what the value was written as, such as "1.5" or
    // an "@Variant(" form.
    const QByteArray key = "Thickness\\MainSweep=";
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(key))
            return QString::fromLatin1(line.mid(key.size()));
    return "missing";
}

void checkDefaultsStored()
{
    Store s;
    // 16 channel keys plus cursor, voltage and thickness make the 19 keys counted by
    // anEmptyStoreGetsEveryDefault.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(s.value(channelKey(i)).value<QColor>(), Palette[i]);
    QCOMPARE(s.value("Plot Preferences/Colors/Cursors").value<QColor>(), QColor("black"));
    QCOMPARE(s.value("Plot Preferences/Colors/Voltage").value<QColor>(), QColor(0, 0, 255));
    QCOMPARE(s.value("Plot Preferences/Thickness/MainSweep").toFloat(), 1.5f);
    // Reading through QSettings would accept a binary float too; the raw text proves it was stored
    // as a plain number.
    QCOMPARE(storedThickness(), QString("1.5"));
}

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every test row, so each Preferences built in a test starts from no keys at all.
    void init() { emptyStore(); }

    void theGlobalInstanceExists()
    {
        QVERIFY(PREFERENCES);
        // A parentless global is owned by no QObject tree.
        QVERIFY(!PREFERENCES->parent());
    }

    // A program that links the plot preferences but is not the analysis
    // program (this test, a tool) reads nothing of the user's settings file
    // before its main and moves nothing aside: that is the program's start.
    void settingsFileUntouchedBeforeMain()
    {
        QTemporaryDir home;
        // A temporary home keeps the child process away from the user's real settings file.
        const QString config = home.path() + "/.config/Corvida S.R.L./";
        QVERIFY(QDir().mkpath(config));
        // A file the check at a start would move aside.
        const QByteArray damaged = "[General]\nunread=@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)\n";
        QFile file(config + "Corvida Data Analyzer.conf");
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(damaged), qint64(damaged.size()));
        file.close();
        QProcess self;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        // QSettings on Unix looks under XDG_CONFIG_HOME, so both variables point into the
        // temporary directory.
        env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
        self.setProcessEnvironment(env);
        self.setStandardOutputFile(QProcess::nullDevice());
        // Lists this test's data tags and ends: its static initialisers run, nothing else.
        self.start(QCoreApplication::applicationFilePath(), {"-datatags"});
        // The child only lists tags, so a minute is ample; a hang fails here instead of blocking
        // the run.
        QVERIFY(self.waitForFinished(60000));
        QCOMPARE(self.exitCode(), 0);
        // A single file, under its own name, shows that no copy was made and nothing was renamed.
        QCOMPARE(QDir(config).entryList(QDir::Files), QStringList{"Corvida Data Analyzer.conf"});
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), damaged);
    }

    void anEmptyStoreGetsEveryDefault()
    {
        Preferences p;
        Store s;
        // 19 is every key checkDefaultsStored reads, and nothing more.
        QCOMPARE(s.allKeys().size(), 19);
        checkDefaultsStored();
        for (int i = 0; i < 16; ++i)
            QCOMPARE(p.getChannelColor(i), Palette[i]);
        QCOMPARE(p.getCursorColor(), QColor("black"));
        QCOMPARE(p.getVoltageColor(), QColor(0, 0, 255));
        QCOMPARE(p.getMainThickness(), 1.5f);
    }

    void storedValuesAreRead_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QColor>("voltage");
        QTest::addColumn<QColor>("cursor");
        QTest::addColumn<float>("thickness");
        // Each row stores one value under key and gives the three values Preferences must then
        // report.
        QTest::addColumn<bool>("usable"); // else one line names the key
        // The voltage colour follows the channel-0 colour read when it has no key of its own.
        QTest::newRow("red channel 0, no voltage key")
            << channelKey(0) << QVariant(QColor(Qt::red)) << QColor(Qt::red) << QColor("black") << 1.5f << true;
        QTest::newRow("colour written as a name") << "Plot Preferences/Colors/Cursors" << QVariant("#00ff00")
                                                  << QColor(Qt::blue) << QColor(0, 255, 0) << 1.5f << true;
        QTest::newRow("thickness as text") << "Plot Preferences/Thickness/MainSweep" << QVariant("2.5")
                                           << QColor(Qt::blue) << QColor("black") << 2.5f << true;
        // A value of the wrong kind or out of range costs its key only: the
        // key's default, said in one line.
        QTest::newRow("text naming no colour") << "Plot Preferences/Colors/Cursors" << QVariant("no colour")
                                               << QColor(Qt::blue) << QColor("black") << 1.5f << false;
        QTest::newRow("five hex digits") << "Plot Preferences/Colors/Cursors" << QVariant("#12345")
                                         << QColor(Qt::blue) << QColor("black") << 1.5f << false;
        QTest::newRow("a rectangle") << "Plot Preferences/Colors/Voltage" << QVariant(QRect(1, 2, 3, 4))
                                     << QColor(Qt::blue) << QColor("black") << 1.5f << false;
        QTest::newRow("unreadable thickness") << "Plot Preferences/Thickness/MainSweep" << QVariant("thick")
                                              << QColor(Qt::blue) << QColor("black") << 1.5f << false;
        // Only a positive thickness is used; 0 and -2 fall back to 1.5.
        QTest::newRow("thickness 0") << "Plot Preferences/Thickness/MainSweep" << QVariant("0") << QColor(Qt::blue)
                                     << QColor("black") << 1.5f << false;
        QTest::newRow("negative thickness") << "Plot Preferences/Thickness/MainSweep" << QVariant("-2")
                                            << QColor(Qt::blue) << QColor("black") << 1.5f << false;
    }

    void storedValuesAreRead()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QColor, voltage);
        QFETCH(QColor, cursor);
        QFETCH(float, thickness);
        QFETCH(bool, usable);
        {
            Store s;
            // The scope ends before Preferences is built, so this Store's destructor has written
            // the value out first.
            s.setValue(key, stored);
        }
        if (!usable)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Setting \"" + key + "\" holds .*: its default in use$"));
        Preferences p;
        QCOMPARE(p.getVoltageColor(), voltage);
        QCOMPARE(p.getCursorColor(), cursor);
        QCOMPARE(p.getMainThickness(), thickness);
        // What was read is written back (a key's default for a value it could
        // not use), so the next start reads the same, and says nothing.
        Preferences again;
        QCOMPARE(again.getVoltageColor(), voltage);
        QCOMPARE(again.getCursorColor(), cursor);
        QCOMPARE(again.getMainThickness(), thickness);
        // In the first row the voltage key was never stored, yet it must now hold red, the
        // channel-0 colour read.
        QCOMPARE(Store().value("Plot Preferences/Colors/Voltage").value<QColor>(), voltage);
    }

    void indicesPastTheChannelsGiveTheFirstDefault_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("16") << 16;
        QTest::newRow("17") << 17;
        QTest::newRow("1000") << 1000;
    }

    void indicesPastTheChannelsGiveTheFirstDefault()
    {
        QFETCH(int, index);
        Preferences p;
        // Channel 0 is red, so a blue answer for index 16 proves the palette default is given, not
        // channel 0's current colour.
        p.setChannelColor(0, Qt::red);
        QCOMPARE(p.getChannelColor(0), QColor(Qt::red));
        QCOMPARE(p.getChannelColor(index), QColor(0, 0, 255));
    }

    void settersWriteSyncAndAnnounce_data()
    {
        // 0 picks the channel-3 setter, 1 the cursor setter and 2 the voltage setter.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("key");
        QTest::newRow("channel 3") << 0 << channelKey(3);
        QTest::newRow("cursor") << 1 << "Plot Preferences/Colors/Cursors";
        QTest::newRow("voltage") << 2 << "Plot Preferences/Colors/Voltage";
    }

    void settersWriteSyncAndAnnounce()
    {
        QFETCH(int, which);
        QFETCH(QString, key);
        Preferences p;
        // The spy catches every emission of onPreferencesChanged, so a setter that emitted twice
        // would fail the count below.
        QSignalSpy changed(&p, &Preferences::onPreferencesChanged);
        const QColor colour(12, 34, 56);
        if (which == 0)
            p.setChannelColor(3, colour);
        else if (which == 1)
            p.setCursorColor(colour);
        else
            p.setVoltageColor(colour);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(Store().value(key).value<QColor>(), colour);
        // A fresh instance reads channel 3 from the store: the new colour after the channel
        // setter, Palette[3] after the others, which shows the others leave it alone.
        QCOMPARE(Preferences().getChannelColor(3), which == 0 ? colour : Palette[3]);
    }

    void thicknessIsWrittenAsAFloat()
    {
        Preferences p;
        QSignalSpy changed(&p, &Preferences::onPreferencesChanged);
        p.setMainThickness(3.25f);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(p.getMainThickness(), 3.25f);
        QCOMPARE(Preferences().getMainThickness(), 3.25f);
    }

    // Kept as a plain number; the earlier binary form of a float is read and
    // then kept plain.
    void thicknessIsStoredAsAPlainNumber_data()
    {
        QTest::addColumn<QVariant>("stored");
        // A set value of 0 means no setter is called, so the row tests reading alone.
        QTest::addColumn<float>("set"); // 0: none
        QTest::addColumn<float>("thickness");
        QTest::addColumn<QString>("text");
        QTest::newRow("first start") << QVariant() << 0.0f << 1.5f << "1.5";
        QTest::newRow("binary float") << QVariant(2.5f) << 0.0f << 2.5f << "2.5";
        QTest::newRow("set") << QVariant() << 3.25f << 3.25f << "3.25";
        // 0.1f widened to double has many more digits; the file must still read "0.1".
        QTest::newRow("a tenth") << QVariant() << 0.1f << 0.1f << "0.1";
        // A whole value is written without a decimal point.
        QTest::newRow("whole") << QVariant() << 2.0f << 2.0f << "2";
    }
    void thicknessIsStoredAsAPlainNumber()
    {
        QFETCH(QVariant, stored);
        QFETCH(float, set);
        QFETCH(float, thickness);
        QFETCH(QString, text);
        if (stored.isValid()) {
            Store s;
            s.setValue("Plot Preferences/Thickness/MainSweep", stored);
            s.sync();
            QVERIFY(storedThickness().startsWith("@Variant("));
        }
        Preferences p;
        if (set != 0)
            p.setMainThickness(set);
        QCOMPARE(p.getMainThickness(), thickness);
        QCOMPARE(storedThickness(), text);
        QCOMPARE(Preferences().getMainThickness(), thickness);
    }

    void aChannelPastTheSlotsWritesNothingButAnnounces()
    {
        Preferences p;
        const QStringList before = Store().allKeys();
        QSignalSpy changed(&p, &Preferences::onPreferencesChanged);
        // Index 16 is past the sixteen slots, so no key is added, yet the signal still fires once.
        p.setChannelColor(16, Qt::red);
        QCOMPARE(changed.count(), 1);
        // The key list is unchanged, so no Channel16 entry was created.
        QCOMPARE(Store().allKeys(), before);
        checkDefaultsStored();
        QCOMPARE(p.getChannelColor(16), QColor(0, 0, 255));
    }

    void defaultsAreRestoredSilently()
    {
        Preferences p;
        p.setChannelColor(0, Qt::red);
        p.setChannelColor(15, Qt::black);
        p.setCursorColor(Qt::green);
        p.setVoltageColor(Qt::yellow);
        p.setMainThickness(4.0f);
        QSignalSpy changed(&p, &Preferences::onPreferencesChanged);
        // The spy is attached after the setters, so it counts only what loadDefaults emits, and
        // that must be nothing.
        p.loadDefaults();
        QCOMPARE(changed.count(), 0);
        checkDefaultsStored();
        QCOMPARE(p.getChannelColor(0), Palette[0]);
        QCOMPARE(p.getChannelColor(15), Palette[15]);
        QCOMPARE(p.getVoltageColor(), QColor(0, 0, 255));
        QCOMPARE(p.getCursorColor(), QColor("black"));
        QCOMPARE(p.getMainThickness(), 1.5f);
    }
};

// QTEST_MAIN builds the application object and parses options such as the -datatags used by
// settingsFileUntouchedBeforeMain.
QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
