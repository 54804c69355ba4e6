/*
 * Tests that a simulated amplifier built from a scrambled configuration file follows that file.
 * The scenarios are: parsing the fixture; reading the frame layout and rules; changing rate and
 * holding voltage when configuration bytes arrive over the simulated USB bus; refusing bad files
 * with a path-prefixed reason; and plugging one amplifier per distinct file listed in a configs
 * folder's CSV index. configText builds the fixture and writeScrambled encodes it the way the
 * factory expects to read it. Every bus-based test drives a ManualClock, so timing is set
 * explicitly and not taken from wall time.
 */
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/device/simulator/SimulatedAmplifierFactory.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"

#include <QTemporaryDir>
#include <QtTest>

using Amp = SimulatedAmplifier;

namespace {
// A small amplifier: rate choices in byte 1, oversampling x4 at bit 4 of byte 1
// (inhibited for the last choice), holding voltage in bits 0-9 of bytes 4-5.
QString configText(bool signAbs, int channels = 3)
{
    QString t = QString(
        "confbytes 8\n"
        "confinit 1 0x02\n"
        "confinit 4 0xB8\n"          // field 440: offset binary -60 mV, sign-magnitude +440 mV
        "confinit 5 0x01\n"
        "driver d2xx 0\n"
        "%1"
        "protocol 0\n"
        "channels %2\n"
        "channelbytes 2\n"
        "minval 0\n"
        "maxval 65535\n"
        "syncbytes 2\n"
        "syncword 0xFFFFA55A\n"
        "syncevery 4\n"
        "vchannel 1 0 65535 0.015625\n"
        "fs 1000\nfs 5000\nfs 20000\n"
        "header Test %3 amplifier\n"
        "tab Amplifier\n"
        "param Sampling\\srate\n"
        "type radio\n"
        "number 3\n"
        "names 1\\skHz 5\\skHz 20\\skHz\n"
        "fastflag 0x4\n"
        "oversamplinginhibition 0x4\n"
        "confmask 1 1 1\n"
        "confmask 2 2 1\n"
        "\n"
        "param Oversampling\n"
        "type check\n"
        "names x4\n"
        "oversampling 0 4\n"
        "confmask 0 0x10 1\n"
        "\n"
        "param vhold\n"
        "type value\n"
        "isvc\n"
        "names mV\n"
        "trialparam -500 500 1\n"
        "numbits 10\n")
        .arg(signAbs ? "vholdsignabs\n" : "")
        .arg(channels)
        .arg(signAbs ? "nanopore" : "patch-clamp");
    // Declares the ten holding-voltage bits one confmask line each; for i = 9 the line is
    // "confmask 9 0x200 4".
    for (int i = 0; i < 10; ++i)
        t += QString("confmask %1 0x%2 4\n").arg(i).arg(1 << i, 0, 16);
    return t;
}

// Encodes with utils::encrypt, as the factory reads scrambled files. A failing QVERIFY here
// returns from this helper only, but the failure is still recorded against the calling test.
void writeScrambled(const QString &path, const QString &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(utils::encrypt(text));
}

void writePlain(const QString &path, const QByteArray &text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// Each int is narrowed to a char, so 0xF4 becomes one byte.
QByteArray bytes(std::initializer_list<int> b)
{
    QByteArray out;
    for (int v : b)
        out += char(v);
    return out;
}
}

class TestSimulatedConfig : public QObject
{
    Q_OBJECT
private slots:
    // Checks that both fixture variants parse, so failures in later tests point at the simulator
    // rather than at the fixture text.
    void fixtureParses()
    {
        std::unique_ptr<Config> c(ConfigParser::parseText(configText(false)));
        QCOMPARE(c->status, QString("SUCCESS"));
        std::unique_ptr<Config> s(ConfigParser::parseText(configText(true)));
        QCOMPARE(s->status, QString("SUCCESS"));
    }

    void followsItsConfiguration_data()
    {
        QTest::addColumn<bool>("signAbs");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("vhold");
        // Power-up state (base bytes): choice 2, oversampling off.
        QTest::newRow("offset binary, base bytes") << false << QByteArray() << 20000.0 << -60.0;
        QTest::newRow("sign-magnitude, base bytes") << true << QByteArray() << 20000.0 << 440.0;
        // Bytes 4-5 hold 0x01F4 = 500. In offset binary over -500..500 this is 0 mV, matching 440
        // mapping to -60 mV.
        QTest::newRow("choice 0") << false << bytes({0, 0, 0, 0, 0xF4, 0x01}) << 1000.0 << 0.0;
        // Byte 1 = 0x11 selects choice 1 (5 kHz) with x4 oversampling, giving 20000. Field 0x1AE =
        // 430 gives -70 mV.
        QTest::newRow("choice 1 x4") << false << bytes({0, 0x11, 0, 0, 0xAE, 0x01}) << 20000.0 << -70.0;
        // 0x12 selects choice 2 with oversampling, but that choice carries the inhibition flag, so
        // the rate stays at 20 kHz. Field 0 gives -500 mV.
        QTest::newRow("choice 2 x4 inhibited") << false << bytes({0, 0x12, 0, 0, 0, 0}) << 20000.0 << -500.0;
        // Field 0x246 = 582 has bit 9 (512) set as the sign and magnitude 70, giving -70 mV. Byte
        // 1 = 1 selects 5 kHz.
        QTest::newRow("-70 mV sign-magnitude") << true << bytes({0, 1, 0, 0, 0x46, 0x02}) << 5000.0 << -70.0;
        // Byte 1 = 3 sets both choice bits, matching no choice, so the power-up rate of 20 kHz is
        // kept.
        QTest::newRow("unknown choice keeps the rate") << false << bytes({0, 3, 0, 0, 0xF4, 0x01}) << 20000.0 << 0.0;
    }
    void followsItsConfiguration()
    {
        QFETCH(bool, signAbs);
        QFETCH(QByteArray, written);
        QFETCH(double, rate);
        QFETCH(double, vhold);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.ccf2");
        writeScrambled(path, configText(signAbs));
        QString why;
        auto amp = simulated::amplifierForConfiguration("CMira0009", path, &why);
        QVERIFY2(amp, qPrintable(why));
        QCOMPARE(amp->dataInterface(), QChar('A'));
        QCOMPARE(amp->kind(), signAbs ? Amp::Kind::Nanopore : Amp::Kind::PatchClamp);
        const Amp::Layout l = amp->layout();
        QCOMPARE(l.channels, 3);
        QCOMPARE(l.syncWord, 0xFFFFA55Au);
        QCOMPARE(l.vcPosition, 1);
        QCOMPARE(amp->rateRuleInForce().byte, 1);
        // Bit 32 is the first bit of byte 4 (4 × 8), where the fixture places the holding voltage.
        QCOMPARE(amp->voltageRuleInForce().firstBit, 32);
        QCOMPARE(amp->voltageRuleInForce().bits, 10);

        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        bus.plug(amp);
        if (!written.isEmpty()) {
            // Extends the bytes to the eight declared by confbytes, so a whole configuration block
            // is written.
            written.resize(8);
            UsbLink::Handle h = 0;
            // The serial is the base serial plus the data interface letter checked above.
            QCOMPARE(bus.openBySerial("CMira0009A", &h), UsbLink::Status(UsbLink::Ok));
            quint32 n;
            bus.write(h, written.constData(), 8, &n);
        }
        QCOMPARE(amp->rate(), rate);
        QCOMPARE(amp->holdingVoltage(), vhold);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("why");
        // A parse failure is reported with the parser's own message.
        QTest::newRow("parse error") << "confbytes x\n" << "int expected but \"x\" found";
        // Text that parses but lacks protocol, channels and sync settings leaves a layout the
        // simulator refuses.
        QTest::newRow("no protocol 0") << "confbytes 4\n" << "the frame layout cannot be decoded";
        QTest::newRow("no channels") << configText(false, 0) << "the frame layout cannot be decoded";
    }
    void refusals()
    {
        QFETCH(QString, text);
        QFETCH(QString, why);
        QTemporaryDir dir;
        const QString path = dir.filePath("t.ccf2");
        writeScrambled(path, text);
        QString got;
        QVERIFY(!simulated::amplifierForConfiguration("CMira0009", path, &got));
        // Every reason is prefixed with the file path and ": ".
        QCOMPARE(got, path + ": " + why);
    }

    void oneAmplifierPerSampleConfiguration()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("configs"));
        const QString cfg = dir.path() + "/configs/";
        writeScrambled(cfg + "m.ccf2", configText(false));
        writeScrambled(cfg + "t.ccf2", configText(true));
        writeScrambled(cfg + "z.ccf2", configText(true));
        writePlain(cfg + "configs.csv",
                   "mira,1,7,m.ccf2,\n"
                   "cmira,b,0,m.ccf2,\n"          // the same file: no second amplifier
                   "\r\n"
                   "2, 3 ,9,t.ccf2,\n"            // a version code, blanks
                   "czenob,hs,0,z.ccf2,\n"        // keyed by serial only
                   "notfound,notfound,0,m.ccf2,\n"
                   "quil,1,1,missing.ccf2,\n");
        writePlain(cfg + "CMira0042.csv", "SERIAL\n");
        writePlain(cfg + "CMirage01.csv", "SERIAL\n");
        // plugSampleAmplifiers reads the relative configs folder, so the working directory is
        // switched for the call. It is restored before any comparison can return early and leave
        // the process inside the temporary directory.
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        // Besides silencing the log line, this makes the test fail if the row naming missing.ccf2
        // does not report a critical message.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Simulated amplifier not made: .*missing.ccf2: "));
        bus.plugSampleAmplifiers();
        QDir::setCurrent(old);
        // Rows that repeat a file, name "notfound" or point at a missing file add no amplifier,
        // leaving three.
        QCOMPARE(bus.baseSerials(), QStringList({"CMira0042", "CTessa0001", "CZenob0001"}));
        QCOMPARE(bus.amplifier("CMira0042")->memory()[116], quint16(0x0101));
        QCOMPARE(bus.amplifier("CMira0042")->memory()[117], quint16(7));
        QCOMPARE(bus.amplifier("CTessa0001")->memory()[116], quint16(0x0203));
        QCOMPARE(bus.amplifier("CTessa0001")->memory()[117], quint16(9));
        QCOMPARE(bus.amplifier("CZenob0001")->memory()[116], quint16(0));
        QCOMPARE(bus.amplifier("CZenob0001")->kind(), Amp::Kind::Nanopore);
        // Placeholder voltage offsets, unit gains.
        QCOMPARE(bus.amplifier("CMira0042")->memory()[123], quint16(qint16(-1000)));
        // 0x3F80 is the high word of the IEEE single-precision 1.0.
        QCOMPARE(bus.amplifier("CMira0042")->memory()[12], quint16(0x3F80));
    }

    void theRepositorysSampleFolder()
    {
        // SAMPLE_CONFIGS_DIR is supplied at build time; the test skips when that folder has no
        // index.
        const QString src = QDir::cleanPath(QString(SAMPLE_CONFIGS_DIR));
        if (!QFile::exists(src + "/configs.csv"))
            QSKIP("no sample configuration folder");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("configs"));
        const QString cfg = dir.path() + "/configs/";
        for (const QString &f : QDir(src).entryList({"*.csv"}, QDir::Files))
            QVERIFY(QFile::copy(src + "/" + f, cfg + f));
        // The folder keeps plain-text sources under src. Each is scrambled into a .ccf2 with the
        // same base name, which is the form the CSV index refers to.
        for (const QString &f : QDir(src + "/src").entryList({"*.txt"}, QDir::Files)) {
            QFile plain(src + "/src/" + f);
            QVERIFY(plain.open(QIODevice::ReadOnly));
            writeScrambled(cfg + QFileInfo(f).completeBaseName() + ".ccf2", QString::fromUtf8(plain.readAll()));
        }
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        bus.plugSampleAmplifiers();
        QDir::setCurrent(old);
        QVERIFY(bus.baseSerials().size() >= 2);
        for (const QString &serial : bus.baseSerials()) {
            auto amp = bus.amplifier(serial);
            // Each check carries the serial so a failure names the offending amplifier.
            QVERIFY2(amp->layout().decodable(), qPrintable(serial));
            QVERIFY2(amp->rateRuleInForce().isSet(), qPrintable(serial));
            QVERIFY2(amp->voltageRuleInForce().isSet(), qPrintable(serial));
            // It streams at its rate.
            amp->setChunking(1, 1);
            UsbLink::Handle h = 0;
            // Opens the data interface of that amplifier only.
            QCOMPARE(bus.openBySerial((serial + amp->dataInterface()).toLatin1(), &h), UsbLink::Status(UsbLink::Ok));
            clock.advanceMs(100);
            quint32 q = 0;
            bus.queueStatus(h, &q);
            const Amp::Layout l = amp->layout();
            // Integer samples for 100 ms divided by syncEvery; at 20 kHz with syncEvery 4 this is
            // 2000 / 4 = 500 packets, each of packetSize bytes.
            const qint64 frames = qint64(amp->rate() * 0.1) / l.syncEvery;
            QCOMPARE(qint64(q), frames * l.packetSize());
            // Closing frees the handle before the next amplifier is opened on the same bus.
            bus.close(h);
        }
    }
};

// Runs without a GUI application, since no widget is created here.
QTEST_GUILESS_MAIN(TestSimulatedConfig)
#include "tst_simulatedconfig.moc"
