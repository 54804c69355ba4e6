/*
 * Drives FtdiDevice against a simulated USB bus with one simulated amplifier. The tests cover
 * opening an interface, the retries, failing link settings, refused frame layouts,
 * configuration-byte writes that carry the offset bits, offset codes, pending and failed writes,
 * closed or unplugged links, voltage offsets, calibration padding and versions. Each test builds a
 * Rig that plugs an amplifier and creates an EEPROM object and a device that share one Config. The
 * bus records driver calls when call logging is on, and the seam records sleeps. Tests that need
 * calibration or identity set the amplifier's image first and then call loadMemory, before
 * opening.
 */
#include "acquisition/device/EEProm.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/widgets/ScriptedSeam.h"

#include <QtTest>
#include <memory>

using Amp = SimulatedAmplifier;

namespace {
// Four current channels, a voltage channel; 8 configuration bytes; four
// offset-correction masks, mask i setting bit i of byte 6.
std::unique_ptr<Config> fourChannelConfig(int ftdiInterface = 1)
{
    // Five channels with the voltage at position 4 leave positions 0 to 3 as the four current
    // channels; maxRangeIndex 1 gives two ranges.
    auto c = std::make_unique<Config>();
    ProtocolRecord &p = c->protocols[0];
    p.id = 0;
    p.channels = 5;
    p.channelBytes = 2;
    p.maxVal = 65535;
    p.syncBytes = 2;
    p.syncWord = 0xFFFF55AA;
    p.syncEvery = 10;
    p.vcPosition = 4;
    p.vcLow = 0;
    p.vcHigh = 65534;
    p.vcScale = 0.1f;
    p.vcChannels = 1;
    c->selectProtocol(0);
    c->driver.ftdiInterface = ftdiInterface;
    c->maxRangeIndex = 1;
    c->createConfBytes(8);
    // Byte i starts as 0x10 + i, so byte 6 is 0x16, the base value that the offset tests OR their
    // mask bits into.
    for (int i = 0; i < 8; ++i)
        c->initConfByte(i, static_cast<unsigned char>(0x10 + i));
    c->applyMask(std::vector<CONF_MASK>{});
    QList<CONF_MASK> masks;
    // A 4-bit offset code is spread over these masks. For example, code 5 is binary 0101 and sets
    // masks 0 and 2, giving byte 6 = 0x16 | 0x5.
    for (int i = 0; i < 4; ++i) {
        CONF_MASK m;
        m.orMask = 1u << i;
        m.orStart = 6;
        m.length = 8;
        masks << m;
    }
    c->setIoffsetMasks(masks);
    return c;
}

// Members are built in declaration order, so the bus exists before the link and the amplifier,
// memory and device objects that use it. They are destroyed in reverse, so the device goes before
// the config and memory it points to.
struct Rig {
    ManualClock clock;
    SimulatedUsbBus bus{&clock};
    ScopedUsbLink link{&bus};
    ScriptedSeam seam;
    std::shared_ptr<Amp> amp;
    std::unique_ptr<Config> config = fourChannelConfig();
    std::unique_ptr<FtdiEEProm56> memory;
    std::unique_ptr<FtdiDevice> device;

    explicit Rig(const QString &serial = "CTessa0042")
    {
        // The amplifier's layout comes from the same protocol record the device decodes, so its
        // frames match what the device expects.
        amp = std::make_shared<Amp>(serial, Amp::Layout::fromProtocol(config->protocols[0]));
        bus.plug(amp);
        memory = std::make_unique<FtdiEEProm56>(serial);
        device = std::make_unique<FtdiDevice>(serial, config.get(), memory.get());
    }
    // Loads the memory after the test has written the amplifier's image.
    void loadMemory() { QVERIFY(memory->loadData()); }
};

// Copies the vector's bytes so they can be compared with the amplifier's recorded writes.
QByteArray bytesOf(std::vector<unsigned char> v)
{
    return QByteArray(reinterpret_cast<const char *>(v.data()), int(v.size()));
}
}

class TestFtdiDevice : public QObject
{
    Q_OBJECT
private slots:
    // Each plugged amplifier shows two interfaces, A and B, so two amplifiers make four. Index 4
    // is past the last one and gives an empty serial. The device's own name has no interface
    // letter.
    void listsInterfaces()
    {
        Rig r;
        r.bus.plug(std::make_shared<Amp>("CMira0001", Amp::Layout::fromProtocol(r.config->protocols[0])));
        QCOMPARE(FtdiDevice::getDeviceCount(), 4);
        QCOMPARE(FtdiDevice::detectDevice(), QStringList({"CTessa0042A", "CTessa0042B", "CMira0001A", "CMira0001B"}));
        QCOMPARE(FtdiDevice::getDeviceSerial(4), QString());
        QCOMPARE(r.device->getName(), QString("CTessa0042"));
    }

    // Interface 2 opens B as well, just like interface 1.
    void opensTheConfiguredInterface_data()
    {
        QTest::addColumn<int>("ftdiInterface");
        QTest::addColumn<QString>("opened");
        QTest::newRow("0: A") << 0 << "CTessa0042A";
        QTest::newRow("1: B") << 1 << "CTessa0042B";
        QTest::newRow("2: B") << 2 << "CTessa0042B";
    }
    // Opening with false runs the settings sequence and one 150 ms sleep but sends no
    // configuration bytes.
    void opensTheConfiguredInterface()
    {
        QFETCH(int, ftdiInterface);
        QFETCH(QString, opened);
        Rig r;
        r.config->driver.ftdiInterface = ftdiInterface;
        r.bus.setCallLogging(true);
        QVERIFY(r.device->openConnection(false));
        QVERIFY(r.device->isOpen());
        QCOMPARE(r.device->getOpenName(), opened);
        QCOMPARE(r.bus.callLog(),
                 QStringList({"open " + opened, "latency 1", "transfer sizes 4096 4096", "purge 3"}));
        QCOMPARE(r.seam.sleeps, QVector<int>({150}));
        QVERIFY(r.amp->writes().isEmpty());
        // Opening an open link makes no second driver open.
        QVERIFY(r.device->openConnection(false));
        QCOMPARE(r.bus.callLog().count("open " + opened), 1);
    }

    // Four refusals followed by one success and five refusals both use five open attempts with one
    // 150 ms sleep each. Only the first case ends open.
    void retriesFiveTimes_data()
    {
        QTest::addColumn<int>("failures");
        QTest::addColumn<bool>("opens");
        QTest::newRow("4 refusals") << 4 << true;
        QTest::newRow("5 refusals") << 5 << false;
    }
    void retriesFiveTimes()
    {
        QFETCH(int, failures);
        QFETCH(bool, opens);
        Rig r;
        r.amp->failNext(Amp::Call::Open, failures, UsbLink::NotReady);
        r.bus.setCallLogging(true);
        if (!opens)
            QTest::ignoreMessage(QtDebugMsg, "Error in device opening. Code: 2");
        QCOMPARE(r.device->openConnection(true), opens);
        QCOMPARE(r.device->isOpen(), opens);
        QCOMPARE(r.seam.sleeps, QVector<int>(5, 150));
        QCOMPARE(r.bus.callLog().count("open CTessa0042B"), 5);
        if (!opens) {
            // Nothing was open: no driver close, no write.
            QVERIFY(!r.bus.callLog().contains("close"));
            QVERIFY(r.amp->writes().isEmpty());
            // Closing a link that never opened reports false.
            QVERIFY(!r.device->closeConnection());
        }
    }

    void failingSettingsCloseTheLink_data()
    {
        QTest::addColumn<int>("call");
        QTest::addColumn<QString>("message");
        QTest::newRow("latency") << int(Amp::Call::Latency) << "Unable to set FTDI latency";
        QTest::newRow("transfer sizes") << int(Amp::Call::TransferSizes) << "Unable to set FTDI transfer sizes";
        QTest::newRow("purge") << int(Amp::Call::Purge) << "Unable to purge FTDI buffers";
    }
    // Each failure is injected for one call only, so the link is closed after the failure and a
    // second open succeeds.
    void failingSettingsCloseTheLink()
    {
        QFETCH(int, call);
        QFETCH(QString, message);
        Rig r;
        r.amp->failNext(Amp::Call(call), 1, UsbLink::IoError);
        r.bus.setCallLogging(true);
        QTest::ignoreMessage(QtDebugMsg, qPrintable(message));
        QVERIFY(!r.device->openConnection(true));
        QVERIFY(!r.device->isOpen());
        QCOMPARE(r.bus.callLog().last(), QString("close"));
        QVERIFY(r.amp->writes().isEmpty());
        QVERIFY(r.device->openConnection(false));
    }

    // With no Config the device refuses before any bus call.
    void refusesWithoutConfiguration()
    {
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        ScopedUsbLink link(&bus);
        FtdiDevice d("CTessa0042", nullptr, nullptr);
        QTest::ignoreMessage(QtDebugMsg, "Config not defined: can't establish device connection");
        QVERIFY(!d.openConnection(true));
    }

    // Each row breaks one field of the valid layout. With 19 channels and one voltage channel, 18
    // are current channels. Position 5 lies outside a five-channel frame, whose positions are 0 to
    // 4.
    void refusesUndecodableLayouts_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("why");
        QTest::newRow("no channels") << "channels" << 0 << "no channels";
        QTest::newRow("zero-byte values") << "channelBytes" << 0 << "0 bytes per value";
        QTest::newRow("no sync") << "syncBytes" << 0 << "0 sync bytes";
        QTest::newRow("syncevery 0") << "syncEvery" << 0 << "0 instants per frame";
        QTest::newRow("empty code range") << "maxVal" << 0 << "code range 0 to 0";
        QTest::newRow("voltage outside") << "vcPosition" << 5 << "voltage or no-dither position outside the frame";
        QTest::newRow("too many currents") << "channels" << 19 << "18 current channels";
        QTest::newRow("no protocol 0") << "id" << -1 << "no protocol 0 block";
    }
    void refusesUndecodableLayouts()
    {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(QString, why);
        Rig r;
        ProtocolRecord &p = r.config->protocols[0];
        if (field == "channels") p.channels = value;
        if (field == "channelBytes") p.channelBytes = value;
        if (field == "syncBytes") p.syncBytes = value;
        if (field == "syncEvery") p.syncEvery = value;
        if (field == "maxVal") p.maxVal = value;
        if (field == "vcPosition") p.vcPosition = value;
        // The old device is destroyed when the new one is assigned, while the old config still
        // exists. The config is replaced only after that.
        if (field == "id") {
            // A configuration parsed without a protocol 0 block.
            auto fresh = std::make_unique<Config>();
            r.device = std::make_unique<FtdiDevice>("CTessa0042", fresh.get(), r.memory.get());
            r.config = std::move(fresh);
        }
        r.bus.setCallLogging(true);
        QTest::ignoreMessage(QtCriticalMsg, qPrintable("Configuration cannot be decoded: " + why));
        QVERIFY(!r.device->openConnection(true));
        // A refused layout makes no driver call at all, not even an open.
        QVERIFY(r.bus.callLog().isEmpty());
    }

    // The offsets sit in the pair used for range index 0 in mode 0. Other pairs hold 9.0, so a
    // wrong pair choice changes the code.
    void writesWorkingBytesWithOffsetBits_data()
    {
        QTest::addColumn<float>("offset");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("byte6");
        // code = offset x 32768 / 200, halves away from zero; masks i of the set bits.
        QTest::newRow("code 5: masks 0 and 2") << 0.030517578125f << 5 << (0x16 | 0x5);
        QTest::newRow("code 0") << 0.0f << 0 << 0x16;
        QTest::newRow("2.5 rounds to 3") << 0.0152587890625f << 3 << (0x16 | 0x3);
        QTest::newRow("-2.5 rounds to -3") << -0.0152587890625f << -3 << (0x16 | 0xD);
        QTest::newRow("2.4 rounds to 2") << 0.0146484375f << 2 << (0x16 | 0x2);
    }
    void writesWorkingBytesWithOffsetBits()
    {
        QFETCH(float, offset);
        QFETCH(int, code);
        QFETCH(int, byte6);
        Rig r;
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 2; ++k)
                r.amp->setCalibrationPair(0, g, k, 1.0f, g == 0 && k == 0 ? offset : 9.0f);
        r.loadMemory();
        r.config->setRange(CurrentRange_t{200.0f, "pA", 0});
        QVERIFY(r.device->openConnection(false));
        r.device->onRangeChanged();
        QCOMPARE(r.device->getOffsetCode(), code);
        // With debugPrint on, the next write logs its bytes in hex, and the test expects exactly
        // that line.
        r.config->debugPrint = true;
        QVERIFY(r.device->closeConnection());
        QString dump;
        // The expected image is the base bytes with byte 6 replaced by the masked value.
        QByteArray expected = bytesOf(r.config->copyBaseBytes());
        expected[6] = char(byte6);
        for (char b : expected)
            dump += QString::asprintf("%02x ", quint8(b));
        QTest::ignoreMessage(QtInfoMsg, qPrintable("Writing: " + dump));
        // Opening with true sends the configuration once, on interface B because the config
        // selects interface 1.
        QVERIFY(r.device->openConnection(true));
        QCOMPARE(r.amp->writes().size(), 1);
        QCOMPARE(r.amp->writes()[0].bytes, expected);
        QCOMPARE(r.amp->writes()[0].interfaceLetter, QChar('B'));
        // The offset bits stay in the working bytes until the next rebuild.
        QCOMPARE(bytesOf(r.config->copyWorkingBytes()), expected);
    }

    void offsetCodeFollowsRangeAndMode_data()
    {
        QTest::addColumn<float>("max");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("code");
        // Pair mode x 2 + index; offsets 1, 2, 3, 4 (x 1/8192 of the range).
        QTest::newRow("range 0 mode 0") << 200.0f << 0 << 0 << 4;
        // Pair index 1 × 2 + ... wait: mode 0 × 2 + index 1 = pair 1, which holds offset 2 × 200 /
        // 8192. Then 400 / 8192 × 32768 / 20 = 80, so the code scales with the range maximum.
        QTest::newRow("range 1 mode 0") << 20.0f << 1 << 0 << 80;
        QTest::newRow("range 0 mode 1") << 200.0f << 0 << 1 << 12;
        QTest::newRow("range 1 mode 1") << 200.0f << 1 << 1 << 16;
        // Index 3 lies beyond maxRangeIndex 1, which yields code 0.
        QTest::newRow("outside the calibration") << 200.0f << 3 << 1 << 0;
    }
    void offsetCodeFollowsRangeAndMode()
    {
        QFETCH(float, max);
        QFETCH(int, index);
        QFETCH(int, mode);
        QFETCH(int, code);
        Rig r;
        for (int g = 0; g < 2; ++g)
            for (int k = 0; k < 2; ++k)
                r.amp->setCalibrationPair(0, g, k, 1.0f, float(2 * g + k + 1) * 200.0f / 8192.0f);
        r.loadMemory();
        QVERIFY(r.device->openConnection(false));
        r.config->setRange(CurrentRange_t{max, "nA", index});
        r.config->setMode(mode);
        r.device->onRangeChanged();
        r.device->onModeChanged();
        QCOMPARE(r.device->getOffsetCode(), code);
    }

    // A read pass with nothing pending writes nothing. onConfigChanged marks a write pending, the
    // next pass sends it, and sending clears the mark.
    void pendingWriteGoesOutOnTheNextPass()
    {
        Rig r;
        QVERIFY(r.device->openConnection(false));
        BufferManager<DataPacket> ring(2048);
        QVERIFY(r.device->addData(ring));
        QVERIFY(r.amp->writes().isEmpty());
        r.device->onConfigChanged();
        QVERIFY(r.device->addData(ring));
        QCOMPARE(r.amp->writes().size(), 1);
        QVERIFY(!r.device->isWritePending());
    }

    // The injected failure hits one write of the 8 configuration bytes. The device then purges and
    // keeps going, and the next doWrite goes through.
    void failedWritePurgesAndGoesOn()
    {
        Rig r;
        QVERIFY(r.device->openConnection(false));
        r.amp->failNext(Amp::Call::Write, 1, UsbLink::IoError);
        r.bus.setCallLogging(true);
        QTest::ignoreMessage(QtDebugMsg, "Error writing to FTDI: 4");
        r.device->doWrite();
        QCOMPARE(r.bus.callLog(), QStringList({"write 8", "purge 2"}));
        r.device->doWrite();
        QCOMPARE(r.amp->writes().size(), 1);
    }

    // After the first close, a second close reports false. Neither a write nor a read pass reaches
    // the driver, which the empty call log shows.
    void closedLinkMakesNoCalls()
    {
        Rig r;
        QVERIFY(r.device->openConnection(false));
        QTest::ignoreMessage(QtInfoMsg, "Device channel closed");
        QVERIFY(r.device->closeConnection());
        r.bus.setCallLogging(true);
        QVERIFY(!r.device->closeConnection());
        r.device->doWrite();
        BufferManager<DataPacket> ring(2048);
        QTest::ignoreMessage(QtDebugMsg, "Couldn't get queue status 3");
        QVERIFY(!r.device->addData(ring));
        QVERIFY(r.bus.callLog().isEmpty());
        QVERIFY(r.amp->writes().isEmpty());
    }

    // After the unplug, the read pass fails at the queue status, but the close still reports true.
    // Once replugged, an open with true writes the configuration again.
    void unpluggedLinkFailsTheReadPass()
    {
        Rig r;
        QVERIFY(r.device->openConnection(false));
        r.bus.unplug("CTessa0042");
        BufferManager<DataPacket> ring(2048);
        QTest::ignoreMessage(QtDebugMsg, "Couldn't get queue status 4");
        QVERIFY(!r.device->addData(ring));
        QVERIFY(r.device->closeConnection());   // a dead handle still closes
        QVERIFY(!r.device->isOpen());
        r.bus.plug(r.amp);
        QVERIFY(r.device->openConnection(true));
        QCOMPARE(r.amp->writes().size(), 1);
    }

    // Memory holds voltage offsets in hundredths, so -10 is stored as -1000.
    void voltageOffsets_data()
    {
        QTest::addColumn<QVector<double>>("memory");
        QTest::addColumn<bool>("real");
        QTest::newRow("placeholder") << QVector<double>({-10, 0, 0, 0}) << false;
        QTest::newRow("last channel outside the pattern") << QVector<double>({-10, 0, 0, 7}) << false;
        QTest::newRow("real values") << QVector<double>({-10, 0.5, 0, 0}) << true;
        QTest::newRow("first not -10") << QVector<double>({1.25, -2, 0, 0.5}) << true;
    }
    void voltageOffsets()
    {
        QFETCH(QVector<double>, memory);
        QFETCH(bool, real);
        Rig r;
        for (int c = 0; c < 4; ++c)
            r.amp->setVoltageOffsetHundredths(c, qint16(memory[c] * 100));
        r.loadMemory();
        // The 16 entries of 3.0 mark values that the device did not replace.
        r.config->vcOffsets = QVector<double>(16, 3.0);
        QVERIFY(r.device->openConnection(false));
        QCOMPARE(r.device->checkVcOffsetPattern(), real);
        // Only when the pattern holds real values are the four memory values copied over the
        // preset list.
        QCOMPARE(r.config->vcOffsets, real ? memory : QVector<double>(16, 3.0));
    }

    // Seventeen channels with the voltage at 16 give 16 current channels. The Rig's amplifier was
    // built for the five-channel layout, so it is replaced and replugged.
    void missingCalibrationIsPadded()
    {
        Rig r("CZenob0003");
        ProtocolRecord &p = r.config->protocols[0];
        p.channels = 17;
        p.vcPosition = 16;
        r.amp = std::make_shared<Amp>("CZenob0003", Amp::Layout::fromProtocol(p));
        r.bus.unplug("CZenob0003");
        r.bus.plug(r.amp);
        for (int c = 0; c < 4; ++c)
            for (int g = 0; g < 2; ++g)
                for (int k = 0; k < 2; ++k)
                    r.amp->setCalibrationPair(c, g, k, 2.0f, 0.5f);
        r.loadMemory();
        // Memory gives four (gain, offset) pairs for channels 0 to 3 only. Every channel is short
        // of the six pairs, so all 16 are named in the message.
        r.config->maxRangeIndex = 2;             // three ranges: six pairs wanted
        QTest::ignoreMessage(QtCriticalMsg, "No calibration for current channels 1 2 3 4 5 6 7 8 9 10 11 12 13 14 "
                                            "15 16 of CZenob0003: gain 1 and offset 0 used");
        QVERIFY(r.device->openConnection(false));
        const std::vector<Channel> cal = r.device->calibration();
        QCOMPARE(int(cal.size()), 16);
        // The four stored pairs come first, and the two missing pairs are padded with gain 1 and
        // offset 0.
        QCOMPARE(cal[0].values, QVector<float>({2, 0.5f, 2, 0.5f, 2, 0.5f, 2, 0.5f, 1, 0, 1, 0}));
        QCOMPARE(cal[15].values, QVector<float>({1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}));
        // The memory object keeps what it read.
        QCOMPARE((*r.memory->getChannels())[15].values.size(), 0);
    }

    // The versions are read from loaded memory without opening the link.
    void versionsComeFromMemory()
    {
        Rig r;
        r.amp->setIdentity(2, 1, 77);
        r.loadMemory();
        QCOMPARE(r.device->getFirmwareVersion(), 77u);
        QCOMPARE(r.device->getDeviceVersion(), DviTessa);
        QCOMPARE(int(r.device->getDeviceSubversion()), 1);
    }
};

QTEST_GUILESS_MAIN(TestFtdiDevice)
#include "tst_ftdidevice.moc"
