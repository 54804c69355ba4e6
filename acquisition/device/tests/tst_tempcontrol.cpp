#include "acquisition/device/TempControl.h"
#include "acquisition/device/simulator/SimulatedTemperatureController.h"
#include "tst_temp_fakes.h"

#include <QtTest>

namespace {
// The port description the lookup must match; portLookup shows that letter case and a trailing
// space both stop a match.
const QString Described = QStringLiteral("Keltris Temperature Controller");

// Whole frames as the control writes them, each ending in a carriage return. Tests compare them
// byte for byte, and a unit's reply starts with the echo of the frame it answers.
const QByteArray StatusFrame = fromHex("59 54 73 32 30 0D");
const QByteArray ResetFrame = fromHex("59 54 72 31 46 0D");
const QByteArray ReadTemperatureFrame = fromHex("59 54 3F 35 30 35 31 0D");
const QByteArray ReadSetFrame = fromHex("59 54 3F 34 30 35 30 0D");

// A status reply: the echoed command, then "YTs", one reserved digit, the error and the flags digits.
QByteArray statusReply(const QByteArray &digits)
{
    // For example, statusReply("68") gives the echo followed by YTs06800 and a carriage return.
    // This puts error 6 and flags 8 where sanityCheck reads them.
    return StatusFrame + "YTs0" + digits + "00\r";
}

// A scripted unit on one port described as the controller, with a control opened on it
// and the wire and clock records cleared.
struct OpenedControl {
    ScriptedProvider provider{{{"ttyUSB0", Described}}};
    TimelineSeam seam{&provider.unit->timeline};
    std::unique_ptr<TempControl> control;

    // open() writes the status frame and fails without an answer, so a reply is queued first.
    // Clearing written and the timeline afterwards lets each test see only its own traffic, with
    // timing counted from zero.
    OpenedControl()
    {
        control.reset(TempControl::getTempControl());
        provider.unit->replies << statusReply("00");
        control->open();
        provider.unit->written.clear();
        provider.unit->timeline = Timeline();
    }
    ScriptedUnit &unit() { return *provider.unit; }
};

// Makes a simulated unit the only listed port. System ports are hidden while the fixture lives and
// listed again in the destructor. Real-time waits are off, and the clock is pinned at 0 so the
// unit's temperatures don't move during a test.
struct SimulatedPort {
    SimulatedTemperatureController unit;
    Timeline timeline;
    TimelineSeam seam{&timeline};

    SimulatedPort()
    {
        SerialPorts::setSystemPortsListed(false);
        SerialPorts::addProvider(&unit);
        unit.setWaitsInRealTime(false);
        unit.setClock([] { return qint64(0); });
    }
    ~SimulatedPort() { SerialPorts::setSystemPortsListed(true); }

    // Keeps only the host-to-unit entries of the wire log, in order, so a test can look at what
    // the control sent.
    QList<QByteArray> hostFrames() const
    {
        QList<QByteArray> frames;
        for (const auto &e : unit.wireLog()) {
            if (e.fromHost)
                frames << e.bytes;
        }
        return frames;
    }
};
}

class TestTempControl : public QObject
{
    Q_OBJECT
private slots:
    // The operation number picks a case in the switch in frames(). Each row expects exactly one
    // frame, since OpenedControl cleared the traffic from open.
    void frames_data()
    {
        QTest::addColumn<int>("operation");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("status") << 0 << StatusFrame;
        QTest::newRow("reset") << 1 << ResetFrame;
        QTest::newRow("store") << 2 << fromHex("59 54 64 31 31 0D");
        QTest::newRow("read temperature, channel 0") << 3 << ReadTemperatureFrame;
        QTest::newRow("read set temperature, channel 0") << 4 << ReadSetFrame;
        QTest::newRow("set channel 0 to 37.0, regulation on")
            << 5 << fromHex("59 54 74 30 30 30 31 37 32 30 31 41 43 0D");
        QTest::newRow("set channel 2 to -5.0, regulation off")
            << 6 << fromHex("59 54 74 30 32 46 46 43 45 30 30 46 37 0D");
    }
    void frames()
    {
        QFETCH(int, operation);
        QFETCH(QByteArray, expected);
        OpenedControl c;
        // Every frame gets an answer, so each command completes after one send and only the
        // written bytes matter.
        c.unit().respond = [](const QByteArray &) { return QByteArray("OK\r"); };
        TempControl &tc = *c.control;
        double t = 0;
        bool on = false;
        QByteArray sent;
        switch (operation) {
        // Only getStatus hands back the frame it sent, so only this case also checks that returned
        // copy.
        case 0: tc.getStatus(&sent); QCOMPARE(sent, expected); break;
        case 1: tc.resetError(); break;
        case 2: tc.saveStateDefault(); break;
        case 3: tc.getTemperature(0, &t); break;
        case 4: tc.getSetTemperature(0, &on, &t); break;
        case 5: tc.setTemperature(0, 37.0, true); break;
        case 6: tc.setTemperature(2, -5.0, false); break;
        }
        // Every operation must write exactly one frame: no retry and no second command while a
        // reply is present.
        QCOMPARE(c.unit().written, QList<QByteArray>{expected});
    }

    void checksum_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("expected");
        // The rows show the checksum as the low byte of the byte sum, written as two upper-case
        // hex digits. For YTs, 0x59 + 0x54 + 0x73 = 0x120, and its low byte gives 20. Two 0xFF
        // bytes sum to 0x1FE, giving FE, which only works if bytes are added as unsigned.
        QTest::newRow("empty") << QByteArray() << "00";
        QTest::newRow("status") << QByteArray("YTs") << "20";
        QTest::newRow("one digit gets a leading zero") << QByteArray("\x0f") << "0F";
        QTest::newRow("bytes are unsigned, sum modulo 256") << QByteArray("\xff\xff") << "FE";
        QTest::newRow("upper case") << QByteArray("YTt000172") << "4B";
    }
    void checksum()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, expected);
        QCOMPARE(TempControl::checksum(data), expected);
    }

    void encodeField_data()
    {
        QTest::addColumn<double>("temperature");
        QTest::addColumn<QByteArray>("field");
        // The field is the temperature in tenths as a 16-bit two's complement number in four
        // upper-case hex digits. 37.0 is 370 = 0x172, so 0172. -5.0 is -50, whose 16-bit form is
        // 0xFFCE. 37.26 is 372.6 tenths, rounded to 373 = 0x175.
        QTest::newRow("37.0") << 37.0 << QByteArray("0172");
        QTest::newRow("0.0") << 0.0 << QByteArray("0000");
        QTest::newRow("-5.0 keeps the last four digits") << -5.0 << QByteArray("FFCE");
        QTest::newRow("-0.1") << -0.1 << QByteArray("FFFF");
        QTest::newRow("rounded to the nearest tenth") << 37.26 << QByteArray("0175");
        // 3276.7 is 32767 tenths, the top of the positive 16-bit range.
        QTest::newRow("largest") << 3276.7 << QByteArray("7FFF");
    }
    void encodeField()
    {
        QFETCH(double, temperature);
        QFETCH(QByteArray, field);
        QCOMPARE(TempControl::temperatureField(temperature), field);
    }

    void decodeField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("temperature");
        // Decoding reverses the encoding and ignores letter case. 8000 is -32768 tenths, so
        // -3276.8. A short field such as 17 is read as 0x17 = 23 tenths, which is 2.3. An empty
        // field, a non-hex digit or a sign character all give 0.0 instead of an error.
        QTest::newRow("0172") << "0172" << 37.0;
        QTest::newRow("FFCE is negative") << "FFCE" << -5.0;
        QTest::newRow("lower case") << "ffce" << -5.0;
        QTest::newRow("8000 is the lowest") << "8000" << -3276.8;
        QTest::newRow("7FFF") << "7FFF" << 3276.7;
        QTest::newRow("short") << "17" << 2.3;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("not hex") << "12G4" << 0.0;
        QTest::newRow("sign") << "-5" << 0.0;
    }
    void decodeField()
    {
        QFETCH(QString, field);
        QFETCH(double, temperature);
        QCOMPARE(TempControl::temperatureFromField(field), temperature);
    }

    void temperatureReply_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("temperature");
        const QByteArray echo = ReadTemperatureFrame;
        // The field starts after as many bytes as the echoed command has, plus YT?. ABCDEFGH is as
        // long as the echo, and it is accepted, so those bytes are skipped by count and never
        // compared.
        QTest::newRow("field after the echo") << echo + "YT?0172A5\r" << true << 37.0;
        QTest::newRow("negative") << echo + "YT?FFCE00\r" << true << -5.0;
        QTest::newRow("first L bytes not interpreted") << QByteArray("ABCDEFGH") + "YT?0172" << true << 37.0;
        // Any answer at all counts as success. A short, missing or non-hex field still returns
        // true and decodes by decodeField's rules, so 01 gives 0.1 and the others give 0.0.
        QTest::newRow("short field") << echo + "YT?01" << true << 0.1;
        QTest::newRow("no field at all") << echo << true << 0.0;
        QTest::newRow("not hex") << echo + "YT?01Z2\r" << true << 0.0;
        // The explicit length keeps the NUL in the reply. The field is cut at the NUL, leaving 0,
        // so the result is 0.0.
        QTest::newRow("stops at NUL") << echo + QByteArray("YT?0\0" "72", 7) << true << 0.0;
        // Only a missing reply returns false, and then the output keeps the -99.0 the test puts in
        // first.
        QTest::newRow("silent") << QByteArray() << false << -99.0;
    }
    void temperatureReply()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        QFETCH(double, temperature);
        OpenedControl c;
        c.unit().replies << reply;
        double t = -99.0;
        QCOMPARE(c.control->getTemperature(0, &t), ok);
        QCOMPARE(t, temperature);
    }

    void setTemperatureReply_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<double>("temperature");
        QTest::addColumn<bool>("control");
        // After the echo and YT?, four digits carry the set temperature and the next two the
        // regulation. 0172 is 37.0 and 01 means on. 00, 0A, non-hex or missing digits all read as
        // off, while a lone 1 still reads as on.
        QTest::newRow("on") << QByteArray("01720133\r") << 37.0 << true;
        QTest::newRow("off") << QByteArray("01720032\r") << 37.0 << false;
        QTest::newRow("negative, on") << QByteArray("FFCE01") << -5.0 << true;
        QTest::newRow("regulation digit cut short") << QByteArray("01721") << 37.0 << true;
        QTest::newRow("regulation missing") << QByteArray("0172") << 37.0 << false;
        QTest::newRow("regulation 0A is not on") << QByteArray("01720A") << 37.0 << false;
        QTest::newRow("regulation not hex") << QByteArray("0172ZZ") << 37.0 << false;
        // With only 01 present, the temperature is 1 tenth, 0.1, and regulation reads as off.
        QTest::newRow("temperature cut short") << QByteArray("01") << 0.1 << false;
    }
    void setTemperatureReply()
    {
        QFETCH(QByteArray, fields);
        QFETCH(double, temperature);
        QFETCH(bool, control);
        OpenedControl c;
        c.unit().replies << ReadSetFrame + "YT?" + fields;
        double t = -99.0;
        // on starts as the opposite of the expected value, so the check fails unless
        // getSetTemperature really writes it.
        bool on = !control;
        QVERIFY(c.control->getSetTemperature(0, &on, &t));
        QCOMPARE(t, temperature);
        QCOMPARE(on, control);
    }

    void silentUnitTiming()
    {
        OpenedControl c;
        double t = -99.0;
        QVERIFY(!c.control->getTemperature(0, &t));
        QCOMPARE(t, -99.0);
        // With no reply, the exchange is the write, a 10 ms pause, then four 50 ms waits with a 50
        // ms sleep between each pair. That gives 10 + 4 × 50 + 3 × 50 = 360 ms on the virtual
        // clock.
        const QStringList expected{"write 59 54 3F 35 30 35 31 0D", "sleep 10", "wait 50",
                                   "sleep 50", "wait 50", "sleep 50", "wait 50", "sleep 50", "wait 50"};
        QCOMPARE(c.unit().timeline.events, expected);
        QCOMPARE(c.unit().timeline.nowMs, qint64(360));
    }

    void answeredExchangeTiming()
    {
        OpenedControl c;
        c.unit().replies << ReadTemperatureFrame + "YT?0172";
        double t = 0;
        QVERIFY(c.control->getTemperature(0, &t));
        // mid(1) drops the write event. The reply is read after the 10 ms pause and one more 50 ms
        // wait follows, so the clock ends at 10 + 50 = 60 ms.
        QCOMPARE(c.unit().timeline.events.mid(1),
                 (QStringList{"sleep 10", "read 59 54 3F 35 30 35 31 0D 59 54 3F 30 31 37 32", "wait 50"}));
        QCOMPARE(c.unit().timeline.nowMs, qint64(60));
    }

    void readErrorGivesNoReply()
    {
        OpenedControl c;
        // A read error loses the queued reply, so even a well-formed answer reaches neither
        // getTemperature nor resetError.
        c.unit().readError = true;
        c.unit().replies << ReadTemperatureFrame + "YT?0172";
        double t = -99.0;
        QVERIFY(!c.control->getTemperature(0, &t));
        QVERIFY(!c.control->resetError());
    }

    void openRetries_data()
    {
        QTest::addColumn<QList<bool>>("attempts");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<int>("opens");
        // Each entry is the result of one open attempt. The control tries at most four times and
        // sleeps 50 ms before each retry, so three failures then a success take four opens and
        // three sleeps, and four failures give up.
        QTest::newRow("first try") << QList<bool>{true} << true << 1;
        QTest::newRow("third retry") << QList<bool>{false, false, false, true} << true << 4;
        QTest::newRow("every retry fails") << QList<bool>{false, false, false, false} << false << 4;
    }
    void openRetries()
    {
        QFETCH(QList<bool>, attempts);
        QFETCH(bool, opened);
        QFETCH(int, opens);
        ScriptedProvider p({{"ttyUSB0", Described}});
        TimelineSeam seam(&p.unit->timeline);
        p.unit->openResults = attempts;
        p.unit->replies << statusReply("00");
        TempControl tc("ttyUSB0");
        QCOMPARE(tc.open(), opened);
        QCOMPARE(tc.isOpen(), opened);
        QCOMPARE(p.unit->opens, opens);
        // Counting exact 50 ms sleeps ties the pause to the retries. A success writes the status
        // frame, whose reply was queued above.
        QCOMPARE(p.unit->timeline.events.count("sleep 50"), opens - 1);
        if (opened) {
            // These are the same line settings the simulated unit needs before it answers at all.
            QCOMPARE(p.unit->baud, qint32(38400));
            QCOMPARE(p.unit->dataBits, QSerialPort::Data8);
            QCOMPARE(p.unit->parity, QSerialPort::NoParity);
            QCOMPARE(p.unit->stopBits, QSerialPort::OneStop);
            QCOMPARE(p.unit->written, QList<QByteArray>{StatusFrame});
        } else {
            // A port that never opens must see no traffic.
            QVERIFY(p.unit->written.isEmpty());
        }
    }

    void openWithoutStatusReplyCloses()
    {
        ScriptedProvider p({{"ttyUSB0", Described}});
        TimelineSeam seam(&p.unit->timeline);
        TempControl tc("ttyUSB0");
        // No reply is queued, so the status check in open fails. The control must then close the
        // port as well as report failure.
        QVERIFY(!tc.open());
        QVERIFY(!tc.isOpen());
        QVERIFY(!p.unit->isOpen);
        QCOMPARE(p.unit->written, QList<QByteArray>{StatusFrame});

        double t = 0;
        QVERIFY(!tc.getTemperature(0, &t));
        tc.setTemperature(0, 30.0, true);
        // After a failed open, commands send nothing: the only frame written is still the status
        // frame from open.
        QCOMPARE(p.unit->written.size(), 1);
    }

    void sanityCheck_data()
    {
        QTest::addColumn<QByteArray>("status");     // error and flags digits; empty: no reply
        QTest::addColumn<int>("silentResets");      // resets the unit ignores before it answers
        QTest::addColumn<bool>("control");          // what the program holds
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("resets");
        QTest::addColumn<QByteArray>("setFrame");   // sent to correct the regulation, if any
        const QByteArray setOff = fromHex("59 54 74 30 30 30 31 37 32 30 30 41 42 0D");
        const QByteArray setOn = fromHex("59 54 74 30 30 30 31 37 32 30 31 41 43 0D");
        // Flags digit 8 marks the unit as regulating. A mismatch with the program's control value
        // is corrected with a set frame, while other flag bits, as in 07, are ignored.
        QTest::newRow("agrees, regulating") << QByteArray("08") << 0 << true << true << 0 << QByteArray();
        QTest::newRow("agrees, idle") << QByteArray("00") << 0 << false << true << 0 << QByteArray();
        QTest::newRow("unit on, program off") << QByteArray("08") << 0 << false << true << 0 << setOff;
        QTest::newRow("unit off, program on") << QByteArray("00") << 0 << true << true << 0 << setOn;
        QTest::newRow("other flag bits") << QByteArray("07") << 0 << false << true << 0 << QByteArray();
        // Errors 6 and 1 are reset, each reset after a 50 ms pause, and count as cleared once a
        // reset is answered. Three unanswered resets give up. Error 3 is never reset and fails the
        // check at once.
        QTest::newRow("error 6 cleared") << QByteArray("60") << 0 << false << true << 1 << QByteArray();
        QTest::newRow("error 1 cleared at the second reset") << QByteArray("10") << 1 << false << true << 2
                                                             << QByteArray();
        QTest::newRow("error 6 never cleared") << QByteArray("60") << 3 << false << false << 3 << QByteArray();
        QTest::newRow("error 3 is not reset") << QByteArray("30") << 0 << false << false << 0 << QByteArray();
        // A reset and a regulation fix can both happen in one check, the reset first.
        QTest::newRow("error cleared, then regulation fixed") << QByteArray("68") << 0 << false << true << 1
                                                              << setOff;
        // Non-hex digits read as 0, meaning no error and not regulating, which agrees with control
        // off.
        QTest::newRow("digits not hex read as 0") << QByteArray("ZZ") << 0 << false << true << 0 << QByteArray();
        // Without a status reply, nothing else is sent and the check fails.
        QTest::newRow("no status reply") << QByteArray() << 0 << false << false << 0 << QByteArray();
    }
    void sanityCheck()
    {
        QFETCH(QByteArray, status);
        QFETCH(int, silentResets);
        QFETCH(bool, control);
        QFETCH(bool, ok);
        QFETCH(int, resets);
        QFETCH(QByteArray, setFrame);
        OpenedControl c;
        // Replies are used in order: the status reply or silence, then one empty reply per ignored
        // reset, then the reset's answer and an acknowledgement for a set frame.
        c.unit().replies << (status.isEmpty() ? QByteArray() : statusReply(status));
        for (int i = 0; i < silentResets; ++i)
            c.unit().replies << QByteArray();
        c.unit().replies << ResetFrame + "YTr5F\r" << "ack\r";

        QCOMPARE(c.control->sanityCheck(0, control, 37.0), ok);

        // The expected writes are rebuilt from the row: the status frame, then one reset per
        // counted reset, then the correcting set frame if there is one.
        QList<QByteArray> expected{StatusFrame};
        for (int i = 0; i < resets; ++i)
            expected << ResetFrame;
        if (!setFrame.isEmpty())
            expected << setFrame;
        QCOMPARE(c.unit().written, expected);
        // Every reset comes after its own 50 ms pause.
        const QStringList &events = c.unit().timeline.events;
        // Starts at 1 because the status write always comes first, so a reset is never the first
        // event.
        for (int i = 1; i < events.size(); ++i) {
            if (events[i] == "write 59 54 72 31 46 0D")
                QCOMPARE(events[i - 1], QString("sleep 50"));
        }
    }

    void portLookup_data()
    {
        QTest::addColumn<QStringList>("ports"); // name|description
        QTest::addColumn<QString>("found");
        // The lookup compares the whole description exactly, with letter case. It takes the first
        // match in list order, and gives a null string, not just an empty one, when nothing
        // matches.
        QTest::newRow("exact") << QStringList{"ttyS0|Serial UART", "ttyUSB0|Keltris Temperature Controller"}
                               << "ttyUSB0";
        QTest::newRow("letter case counts")
            << QStringList{"ttyUSB0|keltris temperature controller", "ttyUSB1|KELTRIS TEMPERATURE CONTROLLER"}
            << QString();
        QTest::newRow("first listed wins")
            << QStringList{"ttyUSB3|Keltris Temperature Controller", "ttyUSB1|Keltris Temperature Controller"}
            << "ttyUSB3";
        QTest::newRow("no trailing space") << QStringList{"ttyUSB0|Keltris Temperature Controller "} << QString();
        QTest::newRow("no port") << QStringList{} << QString();
    }
    void portLookup()
    {
        QFETCH(QStringList, ports);
        QFETCH(QString, found);
        QList<SerialPortEntry> entries;
        for (const QString &p : ports)
            entries.append({p.section('|', 0, 0), p.section('|', 1)});
        ScriptedProvider provider(entries);
        QCOMPARE(TempControl::getTempControlSerial(), found);
        // Null is checked on its own because QString equality treats a null and an empty string as
        // equal.
        QCOMPARE(TempControl::getTempControlSerial().isNull(), found.isNull());
        // getTempControl returns an object the caller owns only when a port matched, and that
        // control is not yet open.
        std::unique_ptr<TempControl> tc(TempControl::getTempControl());
        QCOMPARE(tc != nullptr, !found.isEmpty());
        if (tc)
            QVERIFY(!tc->isOpen());
    }

    void simulatedUnitRoundTrip()
    {
        SimulatedPort port;
        port.unit.setChannel(0, 37.0, true);
        // 36.96 is not on a whole tenth, so the read below shows the rounding to 37.0.
        port.unit.setMeasuredTemperature(0, 36.96);
        std::unique_ptr<TempControl> tc(TempControl::getTempControl());
        QVERIFY(tc);
        QVERIFY(tc->open());

        bool on = false;
        double t = 0;
        QVERIFY(tc->getSetTemperature(0, &on, &t));
        QCOMPARE(t, 37.0);
        QVERIFY(on);
        QVERIFY(tc->getTemperature(0, &t));
        QCOMPARE(t, 37.0); // the wire carries tenths

        // Each set reaches the unit at once. Setting channel 1 leaves channel 0 off, and
        // sanityCheck then agrees with what was just sent.
        tc->setTemperature(0, 25.5, false);
        tc->setTemperature(1, -5.0, true);
        QCOMPARE(port.unit.setTemperature(0), 25.5);
        QVERIFY(!port.unit.regulation(0));
        QCOMPARE(port.unit.setTemperature(1), -5.0);
        QVERIFY(port.unit.regulation(1));
        QVERIFY(tc->sanityCheck(0, false, 25.5));
        // After saveStateDefault, the unit's stored state holds both channels' current values.
        tc->saveStateDefault();
        QCOMPARE(port.unit.storedSetTemperature(0), 25.5);
        QVERIFY(port.unit.storedRegulation(1));

        // The log starts with open's status frame from the host. The unit's answer echoes that
        // frame before its own YTs reply, and the last host frame is the same store frame as the
        // "store" row of frames().
        const QStringList log = port.unit.wireLogText();
        QCOMPARE(log.first(), QString("> 59 54 73 32 30 0D"));
        QVERIFY2(log.at(1).startsWith("< 59 54 73 32 30 0D 59 54 73"), qPrintable(log.at(1)));
        QCOMPARE(port.hostFrames().last(), fromHex("59 54 64 31 31 0D"));
    }

    void simulatedUnitErrorsAndRegulation()
    {
        SimulatedPort port;
        std::unique_ptr<TempControl> tc(TempControl::getTempControl());
        QVERIFY(tc->open());

        // Error 6 is reset by the check and cleared at the unit. Error 3 is left in place and
        // fails the check, so it is cleared by hand before the regulation cases.
        port.unit.setErrorCode(6);
        QVERIFY(tc->sanityCheck(0, false, 20.0));
        QCOMPARE(port.unit.errorCode(), 0);

        port.unit.setErrorCode(3);
        QVERIFY(!tc->sanityCheck(0, false, 20.0));
        QCOMPARE(port.unit.errorCode(), 3);
        port.unit.setErrorCode(0);

        // Switched on at the unit while the program holds it off: switched off again.
        port.unit.setChannel(0, 30.0, true);
        QVERIFY(tc->sanityCheck(0, false, 20.0));
        QVERIFY(!port.unit.regulation(0));
        // Correcting the regulation also writes the set point given to sanityCheck, replacing the
        // 30.0 set at the unit.
        QCOMPARE(port.unit.setTemperature(0), 20.0);
        QVERIFY(tc->sanityCheck(0, true, 20.0));
        QVERIFY(port.unit.regulation(0));
        // With no error pending, resetError is still answered and returns true.
        QVERIFY(tc->resetError());
    }

    void simulatedUnitUnplugged()
    {
        SimulatedPort port;
        std::unique_ptr<TempControl> tc(TempControl::getTempControl());
        QVERIFY(tc->open());

        // Unplugging removes the port from the listing and breaks the open control.
        port.unit.unplug();
        QVERIFY(TempControl::getTempControlSerial().isNull());
        double t = 0;
        QVERIFY(!tc->getTemperature(0, &t));

        port.unit.plug();
        QCOMPARE(TempControl::getTempControlSerial(), port.unit.portName());
        QVERIFY(!tc->getTemperature(0, &t)); // the old handle stays dead
        // Only a newly made and opened control works after plugging back in.
        std::unique_ptr<TempControl> again(TempControl::getTempControl());
        QVERIFY(again->open());
        QVERIFY(again->getTemperature(0, &t));

        // A silent unit stays listed, so getTempControl returns a control, but open fails without
        // a status reply.
        port.unit.setSilent(true);
        std::unique_ptr<TempControl> silent(TempControl::getTempControl());
        QVERIFY(silent);
        QVERIFY(!silent->open());
    }

    // No real unit is attached to a test machine: the simulated one stands in,
    // listed after the system's ports, until it is deleted.
    void standInWhenNoRealUnit()
    {
        // standInWhenAbsent returns an owning pointer, and the lookup finds its port at the end of
        // the listing.
        auto unit = SimulatedTemperatureController::standInWhenAbsent();
        QVERIFY(unit);
        QCOMPARE(TempControl::getTempControlSerial(), unit->portName());
        QCOMPARE(SerialPorts::available().last().description, Described);
        const QString name = unit->portName();
        // Resetting the pointer deletes the unit, which must take its port off the listing and
        // make the lookup null again.
        unit.reset();
        QVERIFY(TempControl::getTempControlSerial().isNull());
        bool listed = false;
        for (const SerialPortEntry &p : SerialPorts::available())
            listed = listed || p.portName == name;
        QVERIFY(!listed);
    }

    void simulatedUnitApproachesSetPoint()
    {
        // Temperatures are worked out from the given clock, so moving now drives the model.
        // Heating from 22.0 toward 37.0 rises by less than a degree in the first second and climbs
        // on every 10 s step without reaching the set point. It is within 0.1 after an hour and
        // falls once regulation is off.
        SimulatedTemperatureController unit;
        qint64 now = 0;
        unit.setClock([&now] { return now; });
        unit.setAmbientTemperature(22.0);
        unit.setMeasuredTemperature(0, 22.0);
        unit.setChannel(0, 37.0, true);

        now += 1000;
        const double afterOneSecond = unit.measuredTemperature(0);
        QVERIFY(afterOneSecond > 22.0 && afterOneSecond < 23.0);
        double last = afterOneSecond;
        for (int i = 0; i < 30; ++i) {
            now += 10000;
            const double t = unit.measuredTemperature(0);
            QVERIFY(t > last && t < 37.0);
            last = t;
        }
        now += 3600 * 1000;
        last = unit.measuredTemperature(0);
        QVERIFY(qAbs(last - 37.0) < 0.1);

        unit.setChannel(0, 37.0, false);
        now += 60000;
        QVERIFY(unit.measuredTemperature(0) < last);
    }

    void simulatedUnitNeedsLineSettings()
    {
        SimulatedTemperatureController unit;
        unit.setWaitsInRealTime(false);
        // createLink refuses any name but the unit's own port.
        QVERIFY(!unit.createLink("ttyUSB9"));
        auto link = unit.createLink(unit.portName());
        QVERIFY(link->open());
        // Until the line settings match, written frames get no answer at all.
        link->write(StatusFrame);
        QCOMPARE(link->bytesAvailable(), qint64(0));
        // With 38400 baud, 8 data bits, no parity and one stop bit, the status frame is answered
        // with more bytes than the echo alone.
        link->setLineSettings(38400, QSerialPort::Data8, QSerialPort::NoParity, QSerialPort::OneStop);
        link->write(StatusFrame);
        QVERIFY(link->bytesAvailable() > StatusFrame.size());
        // A frame with a wrong checksum is ignored.
        link->readAll();
        link->write(fromHex("59 54 73 32 31 0D"));
        QCOMPARE(link->bytesAvailable(), qint64(0));
    }
};

QTEST_MAIN(TestTempControl)
#include "tst_tempcontrol.moc"
