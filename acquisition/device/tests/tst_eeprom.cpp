/*
 * Tests the 93C56 EEPROM reader against a simulated USB bus: lookup by memory name, channel count
 * from the serial, serial checks, decoding of the amplifier's memory image, open and close
 * bookkeeping, error reporting, and the calibration text grammar with its file override. Bus-based
 * tests first build a Bus fixture, then plug a SimulatedAmplifier whose memory and failures they
 * script, and only then let an FtdiEEProm56 with the same serial read it. Calibration ends up in a
 * vector of Channel: values holds gain and offset pairs group by group, and index -1 reads the
 * channel's voltage offset.
 */
#include "acquisition/device/EEProm.h"
#include "acquisition/device/MemoryLoader.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <memory>

using Amp = SimulatedAmplifier;

namespace {
// Two 2-byte channels with a 2-byte sync after every instant keep the simulated stream minimal;
// these tests only touch the memory.
Amp::Layout smallLayout()
{
    Amp::Layout l;
    l.channels = 2;
    l.channelBytes = 2;
    l.maxVal = 65535;
    l.syncBytes = 2;
    l.syncEvery = 1;
    return l;
}

// A simulated bus installed as the link for the life of the fixture.
struct Bus {
    // Declared before bus because members are built in declaration order and bus takes the clock's
    // address.
    ManualClock clock;
    SimulatedUsbBus bus{&clock};
    // Uninstalling in the destructor keeps a later test from reaching a bus that no longer exists.
    Bus() { UsbLink::install(&bus); }
    ~Bus() { UsbLink::install(nullptr); }
    std::shared_ptr<Amp> plug(const QString &serial)
    {
        auto a = std::make_shared<Amp>(serial, smallLayout());
        bus.plug(a);
        return a;
    }
};

// Calibration text: value i of group g of channel c is c*100 + g*10 + i; voltage offset c*1.5.
QByteArray calibrationText(int channels, int groups = 2, int fields = 4)
{
    // Only an upper-case SERIAL line is taken as a header; the parser neither reads it as data nor
    // counts it among the lines it expects.
    QByteArray t = "SERIAL,CTessa1\n";
    for (int g = 0; g < groups; ++g)
        for (int c = 0; c < channels; ++c) {
            QStringList f;
            for (int i = 0; i < fields; ++i)
                f << QString::number(c * 100 + g * 10 + i);
            t += f.join(',').toLatin1() + "\n";
        }
    QStringList vo;
    for (int c = 0; c < channels; ++c)
        vo << QString::number(c * 1.5);
    // For 4 channels the last line is "0,1.5,3,4.5", which the short voltage line case edits.
    return t + vo.join(',').toLatin1() + "\n";
}

float bitsToFloat(quint32 b)
{
    float f;
    // memcpy moves the exact bits without breaking aliasing rules, so any pattern can be planted
    // and checked.
    std::memcpy(&f, &b, 4);
    return f;
}
}

class TestEEProm : public QObject
{
    Q_OBJECT
private slots:
    void loaderKnowsOnlyThe93C56()
    {
        // The lookup is case-sensitive and knows one name: "93c56" and "93C46" both give null.
        std::unique_ptr<EEProm> e(MemoryLoader::loadFromEEPromName("93C56", "CTessa1"));
        QVERIFY(dynamic_cast<FtdiEEProm56 *>(e.get()));
        QCOMPARE(e->getSerial(), QString("CTessa1"));
        QVERIFY(!MemoryLoader::loadFromEEPromName("93c56", "CTessa1"));
        QVERIFY(!MemoryLoader::loadFromEEPromName("93C46", "CTessa1"));
    }

    void channelCountFromSerial_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<int>("count");
        QTest::newRow("Mira") << "CMira0001" << 1;
        QTest::newRow("Tessa") << "CTessa0001" << 4;
        QTest::newRow("Zenob") << "CZenob0001" << 16;
        // Only an upper-case model right after a leading C maps to 1 or 16 channels; any other
        // serial, including an empty one, falls back to 4.
        QTest::newRow("lower case model") << "Cmira0001" << 4;
        QTest::newRow("other letter") << "XMira0001" << 4;
        QTest::newRow("other model") << "CQuil0001" << 4;
        QTest::newRow("empty") << "" << 4;
    }
    void channelCountFromSerial()
    {
        QFETCH(QString, serial);
        QFETCH(int, count);
        FtdiEEProm56 e(serial);
        QCOMPARE(e.getChannelCount(), count);
        QCOMPARE(int(e.getChannels()->size()), count);
    }

    void safeSerials_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("safe");
        QTest::newRow("letters and digits") << "CTessa0042" << true;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("slash") << "CTessa/../x" << false;
        QTest::newRow("dot") << "CTessa.1" << false;
        QTest::newRow("blank") << "CTessa 1" << false;
        // Only non-empty strings of ASCII letters and digits pass, so a serial cannot add path
        // parts to a file name built from it.
        QTest::newRow("non-ASCII letter") << QString("CTess\u00e01") << false;
    }
    void safeSerials()
    {
        QFETCH(QString, serial);
        QFETCH(bool, safe);
        QCOMPARE(EEProm::isSafeSerial(serial), safe);
    }

    void decodesTheMemoryImage()
    {
        Bus b;
        auto amp = b.plug("CTessa0042");
        // The first identity value reads back as DviZenob, the second as the subversion and the
        // third as the firmware version.
        amp->setIdentity(3, 1, 0x1234);
        // Bit copies, low word first: values whose halves differ.
        const quint32 gainBits[4] = {0x3F9E0419, 0xBF800000, 0x7F800000, 0x00000001};
        for (int c = 0; c < 4; ++c)
            for (int g = 0; g < 2; ++g)
                for (int k = 0; k < 2; ++k)
                    amp->setCalibrationPair(c, g, k, bitsToFloat(gainBits[c]) * (g == 0 ? 1 : 2),
                                            float(c * 10 + g * 2 + k));
        // Words 123 to 126 hold one voltage offset per channel as signed 16-bit hundredths: 0xFFCE
        // is -50, giving -0.5, and 0x8000 is -32768, giving -327.68.
        amp->setMemoryWord(123, 0xFFCE);
        amp->setMemoryWord(124, 150);
        amp->setMemoryWord(125, 0x8000);
        amp->setMemoryWord(126, 0);

        FtdiEEProm56 e("CTessa0042");
        QVERIFY(e.loadData());
        // loadData opens the link, reads it and closes it again.
        QVERIFY(!e.isOpen());
        QCOMPARE(e.getFirmwareVersion(), 0x1234u);
        QCOMPARE(e.getDeviceVersion(), DviZenob);
        QCOMPARE(int(e.getDeviceSubversion()), 1);
        const auto &ch = *e.getChannels();
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(ch[c].values.size(), 8);
            for (int g = 0; g < 2; ++g)
                for (int k = 0; k < 2; ++k) {
                    // Pair k of group g sits at 2*(2g+k), gain first: for g=1, k=0 the gain is at
                    // 4 and the offset at 5.
                    const int v = 2 * (g * 2 + k);
                    const float gain = bitsToFloat(gainBits[c]) * (g == 0 ? 1 : 2);
                    // memcmp checks the exact bits, which a fuzzy float compare would not, so a
                    // swap of the two 16-bit halves is caught.
                    QCOMPARE(std::memcmp(&ch[c].values[v], &gain, 4), 0);
                    QCOMPARE(ch[c].values[v + 1], float(c * 10 + g * 2 + k));
                }
        }
        QCOMPARE(ch[0][-1], -0.5f);
        QCOMPARE(ch[1][-1], 1.5f);
        QCOMPARE(ch[2][-1], -327.68f);
        QCOMPARE(ch[3][-1], 0.0f);
    }

    void sixteenChannelsFromMemoryGetFour()
    {
        Bus b;
        auto amp = b.plug("CZenob0001");
        FtdiEEProm56 e("CZenob0001");
        QVERIFY(e.loadData());
        const auto &ch = *e.getChannels();
        QCOMPARE(int(ch.size()), 16);
        QCOMPARE(ch[3].values.size(), 8);
        // The serial creates 16 channels, but memory fills only the first four; the rest stay
        // empty until a file supplies them.
        QCOMPARE(ch[4].values.size(), 0);
        QCOMPARE(ch[15].values.size(), 0);
    }

    void openFailureIsReported()
    {
        Bus b;
        auto amp = b.plug("CTessa0042");
        // One failed open is enough: loadData does not retry and reports once, naming the
        // interface serial, which is the serial with A appended.
        amp->failNext(Amp::Call::Open, 1, UsbLink::NotReady);
        FtdiEEProm56 e("CTessa0042");
        QSignalSpy spy(&e, &EEProm::onErrorMessage);
        QTest::ignoreMessage(QtInfoMsg, "FTDI open result: Fail");
        QVERIFY(!e.loadData());
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy[0][0].toString(), QString("open connection didn't work on CTessa0042 channel: CTessa0042A"));
    }

    void failedReadThrowsAndClosesInterfaceA()
    {
        Bus b;
        auto amp = b.plug("CTessa0042");
        amp->failNext(Amp::Call::MemoryRead, 1, UsbLink::MemoryReadError);
        FtdiEEProm56 e("CTessa0042");
        try {
            e.loadData();
            QFAIL("no exception");
        } catch (const EEPromException &ex) {
            QCOMPARE(QString(ex.what()), QString("ERROR IN EEPROM READING 8 11"));
            QCOMPARE(ex.status, 8u);
            QCOMPARE(ex.address, 11u);
        }
        // The exception is thrown only after interface A is closed; the bus reopening it below
        // shows the close went through.
        QVERIFY(!e.isOpen());
        UsbLink::Handle h;
        QCOMPARE(b.bus.openBySerial("CTessa0042A", &h), UsbLink::Status(UsbLink::Ok));
    }

    void openTwiceAndCloseTwice()
    {
        Bus b;
        b.plug("CTessa0042");
        b.bus.setCallLogging(true);
        FtdiEEProm56 e("CTessa0042");
        QVERIFY(e.openConnection('A'));
        // A second open while already open succeeds without a bus call and keeps interface A.
        QVERIFY(e.openConnection('B'));
        QCOMPARE(e.getInterfaceSerial(), QString("CTessa0042A"));
        QVERIFY(e.closeConnection());
        // The second close also succeeds without reaching the bus, so the log shows one open and
        // one close.
        QVERIFY(e.closeConnection());
        QCOMPARE(b.bus.callLog(), QStringList({"open CTessa0042A", "close"}));

        unsigned short v = 77;
        QTest::ignoreMessage(QtCriticalMsg, "FTDI CONNECTION NOT OPENED");
        e.readEE(116, &v);
        // A read on a closed link logs an error and leaves the caller's value untouched.
        QCOMPARE(v, 77);
    }

    void failedCloseKeepsTheObjectOpen()
    {
        Bus b;
        auto amp = b.plug("CTessa0042");
        FtdiEEProm56 e("CTessa0042");
        QVERIFY(e.openConnection('A'));
        amp->failNext(Amp::Call::Close, 1, UsbLink::IoError);
        // A failed close keeps the object open, so a later close can retry.
        QVERIFY(!e.closeConnection());
        QVERIFY(e.isOpen());
        QVERIFY(e.closeConnection());
        QVERIFY(!e.isOpen());
    }

    void calibrationGrammar_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("error");
        // pairs is the number of gain/offset pairs per group, half the field count rounded down: 5
        // fields give 2.
        QTest::addColumn<int>("pairs");

        QTest::newRow("with header") << calibrationText(4) << 4 << "" << 2;
        QByteArray noHeader = calibrationText(4);
        noHeader.remove(0, noHeader.indexOf('\n') + 1);
        QTest::newRow("without header") << noHeader << 4 << "" << 2;
        QTest::newRow("lower-case header is data") << "serial,x\n" + noHeader << 4
                                                   << "double expected but \"serial\" found" << 1;
        QByteArray blanks = calibrationText(4);
        blanks.replace(",", " , ");
        blanks.replace("\n", "\r\n");
        QTest::newRow("blanks and CR ignored") << blanks << 4 << "" << 2;
        QByteArray empty = calibrationText(4);
        empty.replace("\n", "\n\n");
        // Empty lines are skipped, but a line holding only CR counts as a data line with one
        // field.
        QTest::newRow("empty lines skipped") << "\n" + empty << 4 << "" << 2;
        QByteArray crLine = noHeader;
        crLine.insert(crLine.indexOf('\n') + 1, "\r\n");
        // Line numbers count data lines from 1 and leave the header out.
        QTest::newRow("CR-only line is a data line") << crLine << 4 << "line 2 has 1 fields, 4 expected" << 0;
        QTest::newRow("five fields: two pairs") << calibrationText(4, 2, 5) << 4 << "" << 2;
        QTest::newRow("one channel") << calibrationText(1) << 1 << "" << 2;
        QTest::newRow("sixteen channels") << calibrationText(16) << 16 << "" << 2;
        QTest::newRow("three pairs") << calibrationText(4, 2, 6) << 4 << "" << 3;
        QByteArray noVoltage = calibrationText(4);
        // Cuts after the newline that ends the last data line, dropping only the voltage line.
        noVoltage.truncate(noVoltage.lastIndexOf('\n', noVoltage.size() - 2) + 1);
        // The parser expects groups*channels+1 lines, here 2*4+1 = 9.
        QTest::newRow("voltage line missing") << noVoltage << 4 << "8 lines found, 9 expected" << 0;
        QTest::newRow("short file") << calibrationText(2) << 4 << "5 lines found, 9 expected" << 0;
        QByteArray fewFields = calibrationText(4);
        fewFields.replace("200,201,202,203", "200,201,202");
        QTest::newRow("short data line") << fewFields << 4 << "line 3 has 3 fields, 4 expected" << 0;
        QByteArray fewOffsets = calibrationText(4);
        fewOffsets.replace("0,1.5,3,4.5", "0,1.5,3");
        QTest::newRow("short voltage line") << fewOffsets << 4 << "3 voltage offsets found, 4 expected" << 0;
        QByteArray notNumber = calibrationText(4);
        notNumber.replace("301", "3o1");
        QTest::newRow("not a number") << notNumber << 4 << "double expected but \"3o1\" found" << 0;
        QByteArray nul = calibrationText(4);
        nul.insert(nul.indexOf("110"), '\0');
        // The first "110" opens channel 1 of group 1, so the NUL comes after five data lines.
        QTest::newRow("NUL ends the text") << nul << 4 << "5 lines found, 9 expected" << 0;
        // Within the first line, a channel needs at least one field per group.
        QTest::newRow("one field") << QByteArray("1\n1\n1\n") << 1 << "fewer fields than groups in the first line"
                                   << 0;
    }
    void calibrationGrammar()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, channels);
        QFETCH(QString, error);
        QFETCH(int, pairs);
        std::vector<Channel> out(1);
        const QString why = FtdiEEProm56::parseCalibration(text, 2, channels, &out);
        QCOMPARE(why, error);
        if (!error.isEmpty()) {
            // On any error the output vector is left as it was.
            QCOMPARE(int(out.size()), 1);      // untouched
            return;
        }
        QCOMPARE(int(out.size()), channels);
        for (int c = 0; c < channels; ++c) {
            QCOMPARE(out[c].values.size(), 2 * 2 * pairs);
            for (int g = 0; g < 2; ++g)
                for (int i = 0; i < 2 * pairs; ++i)
                    QCOMPARE(out[c].values[2 * pairs * g + i], float(c * 100 + g * 10 + i));
            QCOMPARE(out[c][-1], float(c * 1.5));
        }
    }

    void calibrationFileReplacesMemoryOnlyWhenValid()
    {
        Bus b;
        auto amp = b.plug("CZenob0007");
        for (int c = 0; c < 4; ++c)
            for (int g = 0; g < 2; ++g)
                for (int k = 0; k < 2; ++k)
                    amp->setCalibrationPair(c, g, k, 2.0f, 0.5f);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("configs"));
        const QString old = QDir::currentPath();
        // The file is looked up as configs/<serial>.csv in the working directory, so the temporary
        // directory is made current.
        QDir::setCurrent(dir.path());
        const QString file = dir.path() + "/configs/CZenob0007.csv";

        FtdiEEProm56 e("CZenob0007");
        QVERIFY(e.loadData());
        QTest::ignoreMessage(QtCriticalMsg, "Calibration file not present. Please Contact Corvida");
        // With no file, loading fails and the memory values stay in place.
        QVERIFY(!e.loadGainAndOffsetFromFile());
        QCOMPARE((*e.getChannels())[0].values[0], 2.0f);

        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(calibrationText(15));
        f.close();
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("^Calibration file not valid, memory calibration kept: .*"
                                                "CZenob0007.csv 31 lines found, 33 expected$"));
        QVERIFY(!e.loadGainAndOffsetFromFile());
        QCOMPARE((*e.getChannels())[0].values[0], 2.0f);
        QCOMPARE((*e.getChannels())[4].values.size(), 0);

        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(calibrationText(16));
        f.close();
        const std::vector<Channel> *before = e.getChannels();
        QVERIFY(e.loadGainAndOffsetFromFile());
        // A valid file rewrites the vector in place, so a pointer taken earlier still points at
        // current data.
        QCOMPARE(e.getChannels(), before);      // the device's pointer stays valid
        QCOMPARE((*e.getChannels())[0].values[0], 0.0f);
        // Channel 15, group 1, field 3 sits at index 4+3 = 7 and holds 1500+10+3 = 1513.
        QCOMPARE((*e.getChannels())[15].values[7], 1513.0f);
        QCOMPARE((*e.getChannels())[15][-1], 22.5f);
        QDir::setCurrent(old);
    }
};

QTEST_GUILESS_MAIN(TestEEProm)
#include "tst_eeprom.moc"
