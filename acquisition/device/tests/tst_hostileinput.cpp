// Small files that once crashed or misbehaved under the address and
// undefined-behaviour sanitizers, each kept as a case: the device open, the
// simulated amplifiers and their description, the device table.
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/device/EEProm.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/simulator/SimulatedAmplifierFactory.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/widgets/ScriptedSeam.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using Amp = SimulatedAmplifier;

namespace {

QByteArray fixture(const QString &name)
{
    QFile f(QString(TEST_DATA_DIR "/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The plain fixture scrambled into `dir`, as a configuration file is stored.
QString scrambledFixture(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(QFileInfo(name).completeBaseName() + ".ccf2");
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(utils::encrypt(QString::fromLatin1(fixture(name))));
    return path;
}

Amp::Layout smallLayout()
{
    Amp::Layout l;
    l.channels = 3;
    l.channelBytes = 2;
    l.maxVal = 65535;
    l.syncBytes = 2;
    l.syncWord = 0xFFFFA55A;
    l.syncEvery = 16;
    return l;
}

} // namespace

class TestHostileInput : public QObject
{
    Q_OBJECT

private slots:
    // The layout is refused before the decoder or the denoiser memory is sized
    // for the declared channels (once a multi-terabyte allocation).
    void hugeChannelCountIsRefusedAtOpen()
    {
        QTemporaryDir dir;
        ConfigParser parser(scrambledFixture(dir, "huge_channels.txt"));
        std::unique_ptr<Config> config(parser.parse());
        QCOMPARE(config->status, QString("SUCCESS"));
        QCOMPARE(config->protocols[0].channels, 2000000000);

        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        ScopedUsbLink link(&bus);
        ScriptedSeam seam;
        bus.plug(std::make_shared<Amp>("CMira0042", smallLayout()));
        bus.setCallLogging(true);
        FtdiEEProm56 memory("CMira0042");
        FtdiDevice device("CMira0042", config.get(), &memory);
        QTest::ignoreMessage(QtCriticalMsg, "Configuration cannot be decoded: frames of 64000000002 bytes");
        QVERIFY(!device.openConnection(true));
        QVERIFY(!device.isOpen());
        QCOMPARE(bus.callLog(), QStringList());
        QCOMPARE(device.getCurrentChannelsCount(), 0);
        QVERIFY(!device.decoder().isDecodable());
        // A read pass on the refused layout reads nothing and fails.
        BufferManager<DataPacket> ring(2048);
        QVERIFY(!device.addData(ring));
    }

    // Every line of the fixture is one amplifier description that must be refused.
    void hostileAmplifierDescriptions_data()
    {
        QTest::addColumn<QString>("line");
        const QStringList lines = QString::fromLatin1(fixture("hostile_amplifiers.txt")).split('\n');
        for (const QString &line : lines)
            if (!line.trimmed().isEmpty() && !line.startsWith('#'))
                QTest::newRow(qPrintable(line.section(' ', 1))) << line;
    }
    void hostileAmplifierDescriptions()
    {
        QFETCH(QString, line);
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        QString why;
        QVERIFY(!bus.loadDescriptionText(line, &why));
        QVERIFY2(why.startsWith("line 1: "), qPrintable(why));
        QVERIFY(bus.baseSerials().isEmpty());
    }

    // Full 32-bit code ranges and voltage limits (their difference and sum need
    // 64 bits) and the highest rate a configuration takes, beyond any amplifier:
    // the amplifier streams codes inside what its values can carry, at the
    // highest rate it keeps.
    void extremeCodesStream()
    {
        QTemporaryDir dir;
        QString why;
        auto amp = simulated::amplifierForConfiguration("CMira0042", scrambledFixture(dir, "extreme_codes.txt"), &why);
        QVERIFY2(amp, qPrintable(why));
        QCOMPARE(amp->rate(), Amp::MaxRate);
        amp->setRate(1e300);
        QCOMPARE(amp->rate(), Amp::MaxRate);
        const QByteArray frames = amp->frames(0, 64);
        const Amp::Layout l = amp->layout();
        QCOMPARE(frames.size(), 64 * l.packetSize());
        for (int f = 0; f < 64; ++f) {
            const char *p = frames.constData() + f * l.packetSize() + l.syncBytes;
            for (int v = 0; v < l.channels * l.syncEvery; ++v) {
                quint32 code = 0;
                for (int b = 0; b < 4; ++b)
                    code = code << 8 | quint8(p[4 * v + b]);
                QVERIFY(code <= 2147483647u);
            }
        }
        // A long stretch on the wall of a manual clock: instant counts stay sane.
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        amp->setChunking(1, 1);
        amp->setBacklogLimit(4096);
        bus.plug(amp);
        UsbLink::Handle h = 0;
        QCOMPARE(bus.openBySerial("CMira0042B", &h), UsbLink::Status(UsbLink::Ok));
        clock.advanceMs(1e9);
        quint32 queued = 0;
        QCOMPARE(bus.queueStatus(h, &queued), UsbLink::Status(UsbLink::Ok));
        QVERIFY(queued <= 4096u);
        QVERIFY(amp->droppedInstants() > 0);
    }

    // A frame whose size overflows an int is refused, not computed negative.
    void overflowingFrameIsRefused()
    {
        QTemporaryDir dir;
        const QString path = scrambledFixture(dir, "overflowing_frame.txt");
        QString why;
        QVERIFY(!simulated::amplifierForConfiguration("CMira0042", path, &why));
        QCOMPARE(why, path + ": the frame layout cannot be decoded");
        ConfigParser parser(path);
        std::unique_ptr<Config> config(parser.parse());
        QCOMPARE(FtdiDevice::undecodableReason(config->protocols[0]), QString("frames larger than the link can carry"));
        // Made directly from that layout, an amplifier streams nothing and sizes nothing for it.
        Amp amp("CMira0042", Amp::Layout::fromProtocol(config->protocols[0]));
        QCOMPARE(amp.layout().packetSize(), 0);
        QVERIFY(amp.frames(0, 4).isEmpty());
    }

    // Device-table rows that name files outside the configuration folder (an
    // endless device among them) make no amplifier, and the table is read at once.
    void deviceTableRowsStayInTheFolder()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("configs"));
        QFile table(dir.path() + "/configs/configs.csv");
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write(fixture("escaping_configs.csv"));
        table.close();
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        QElapsedTimer timer;
        timer.start();
        bus.plugSampleAmplifiers();
        QDir::setCurrent(old);
        QVERIFY(timer.elapsed() < 5000);
        QCOMPARE(bus.baseSerials(), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestHostileInput)
#include "tst_hostileinput.moc"
