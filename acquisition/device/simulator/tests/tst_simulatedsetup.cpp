// The simulated amplifiers as set-ups: what their configuration bytes ask for
// reaches the frames (the protocol at the apply strobe, the current range, the
// channel enables), the cell's events fall on their instants, and the
// folder's own description plays what it declares.
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "helper_protocolbytes.h"

#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

using Amp = SimulatedAmplifier;

namespace {

// One instant of frames: the codes of every position.
using Instant = QVector<quint64>;

QVector<Instant> parse(const QByteArray &bytes, const Amp::Layout &l)
{
    QVector<Instant> out;
    int at = 0;
    while (at + l.packetSize() <= bytes.size()) {
        at += l.syncBytes;
        for (int s = 0; s < l.syncEvery; ++s) {
            Instant codes;
            for (int pos = 0; pos < l.channels; ++pos, at += l.channelBytes) {
                quint64 c = 0;
                for (int b = 0; b < l.channelBytes; ++b)
                    c = (c << 8) | quint8(bytes[at + b]);
                codes << c;
            }
            out << codes;
        }
    }
    return out;
}

// The code of a voltage as the amplifier encodes it.
quint64 vcCode(double mv, const Amp::Layout &l)
{
    return quint64(std::round(mv / double(l.vcScale) + (l.vcLow + l.vcHigh) * 0.5));
}

// The current a code stands for, in pA, as an uncalibrated device reads it.
double pa(quint64 code, double rangePa, const Amp::Layout &l)
{
    const double half = (l.maxVal - l.minVal) / 2.0;
    return double(code) * rangePa / half - rangePa;
}

struct Rig {
    QTemporaryDir dir;
    ManualClock clock;
    SimulatedUsbBus bus{&clock};
    std::unique_ptr<Config> config;
    std::unique_ptr<ProtocolSender> sender;
    std::shared_ptr<Amp> amp;

    // The sample configuration `name` behind the serial, with description keys.
    Rig(const QString &serial, const QString &name, const QString &keys)
    {
        const QString text = sampleSource(name);
        writeScrambled(dir.filePath(name + ".ccf2"), text);
        // Read in a folder of its own: these amplifiers need no row of the build's device table.
        const QString saved = QDir::currentPath();
        QDir::setCurrent(dir.path());
        QString why;
        const bool loaded = bus.loadDescriptionText(serial + " config=" + dir.filePath(name + ".ccf2") + " " + keys, &why);
        QDir::setCurrent(saved);
        if (!loaded)
            qFatal("%s", qPrintable(why));
        amp = bus.amplifier(serial);
        amp->setChunking(1, 1);
        config.reset(ConfigParser::parseText(text));
        sender = std::make_unique<ProtocolSender>(*config);
    }
    ValueWidget *parameter(const QString &group) const
    {
        for (ValueWidget *w : sender->parameters)
            if (w->getConfig()->name == group)
                return w;
        qFatal("no parameter %s", qPrintable(group));
    }
    void set(const QString &group, double v) { parameter(group)->setClosestValue(v); }
    void protocol(double n) { sender->selector->setClosestValue(n); }
    // Writes at the clock's time, with the byte changes asked for on top.
    void write(UsbLink::Handle h, bool strobe, const QMap<int, int> &bytes = {})
    {
        QByteArray b = sender->bytes(strobe);
        for (auto it = bytes.cbegin(); it != bytes.cend(); ++it)
            b[it.key()] = char(it.value());
        quint32 n = 0;
        bus.write(h, b.constData(), quint32(b.size()), &n);
    }
    QByteArray drain(UsbLink::Handle h)
    {
        quint32 q = 0;
        bus.queueStatus(h, &q);
        QByteArray out(int(q), '\0');
        quint32 got = 0;
        bus.read(h, out.data(), q, &got);
        return out;
    }
};

} // namespace

class TestSimulatedSetup : public QObject
{
    Q_OBJECT

private slots:
    // Parameters written without the strobe change nothing; the strobe starts
    // the protocol at the instant the clock had reached when it was written.
    void protocolTakesEffectAtTheStrobe()
    {
        Rig r("CMira0042", "mira_1ch", "protocol3=step:p0,p1,p2,p3 noise=0");
        UsbLink::Handle h = 0;
        QCOMPARE(r.bus.openBySerial("CMira0042A", &h), UsbLink::Status(UsbLink::Ok));
        const QMap<int, int> fast{{1, 6}};          // 200 kHz
        r.write(h, false, fast);
        QCOMPARE(r.amp->rate(), 200000.0);
        r.clock.advanceMs(10);
        r.protocol(3);
        r.set("vhold", -50);
        r.set("Pulse voltage", 20);
        r.set("Pulse duration", 1);
        r.set("Period", 2);
        r.write(h, false, fast);
        r.clock.advanceNs(10'007'000);              // 20.007 ms: instant 4001 is the next due
        r.write(h, true, fast);
        r.clock.advanceMs(10);
        const Amp::Layout l = r.amp->layout();
        const QVector<Instant> instants = parse(r.drain(h), l);
        QVERIFY(instants.size() >= 6000);
        for (int i = 0; i < 6000; ++i) {
            // Before: the power-up protocol, 0 mV. After: 1 ms at -50 mV, 1 ms at -30 mV.
            const double mv = i < 4001 ? 0.0 : ((i - 4001) % 400 < 200 ? -50.0 : -30.0);
            if (instants[i][l.vcPosition] != vcCode(mv, l))
                QFAIL(qPrintable(QString("instant %1: code %2, %3 mV expected").arg(i).arg(instants[i][l.vcPosition]).arg(mv)));
        }
    }

    // Break-in and seal loss fall on their instants; a current beyond the
    // range sits at the code limit until a range that carries it is chosen.
    void cellEventsAndRanges()
    {
        Rig r("CMira0042", "mira_1ch", "cell=attached seal=5 ra=10 rm=500 cm=20 cp=0 noise=0");
        const Amp::Layout l = r.amp->layout();
        auto write = [&](const QMap<int, int> &bytes) {
            QByteArray b = r.sender->bytes(true);
            for (auto it = bytes.cbegin(); it != bytes.cend(); ++it)
                b[it.key()] = char(it.value());
            r.amp->receiveWrite('A', b, 0);
        };
        auto current = [&](qint64 first, int frames, double rangePa) {
            QVector<double> out;
            for (const Instant &i : parse(r.amp->frames(first, frames), l))
                out << pa(i[0], rangePa, l);
            return out;
        };
        const double resolution = 200.0 / 32767.5;

        r.set("vhold", -1);
        write({});
        r.amp->injectBreakIn(0, 100);
        const QVector<double> a = current(0, 20, 200);
        QVERIFY(std::abs(a[99] - -1e-3 / 5e9 * 1e12) <= resolution);
        QVERIFY(std::abs(a[100] - (-1e-3 / 5e9 - 1e-3 / 10e6) * 1e12) <= resolution);
        QVERIFY(std::abs(a[319] - (-1e-3 / 5e9 - 1e-3 / 510e6) * 1e12) <= resolution);

        r.set("vhold", -70);
        write({});
        r.amp->injectSealLoss(0, 10e6, 400);
        const QVector<double> b = current(320, 20, 200);
        QVERIFY(std::abs(b[399 - 320] - (-70e-3 / 5e9 - 70e-3 / 510e6) * 1e12) <= resolution);
        for (int i = 400 - 320; i < b.size(); ++i)
            QCOMPARE(b[i], -200.0);                  // code 0
        write({{0, 0x02}});                          // 20 nA
        const QVector<double> c = current(640, 20, 20000);
        QVERIFY(std::abs(c.last() - (-70e-3 / 10e6 - 70e-3 / 510e6) * 1e12) <= 20000 / 32767.5);
    }

    // The fallback sample's one current range has no register record: the
    // amplifier is made, takes writes and streams without reading outside
    // the configuration bytes (the address sanitizer build checks that).
    void rangeWithoutRegister()
    {
        Rig r("CQuil0005", "notfound", "noise=0");
        QVERIFY(r.amp->hasSetup());
        r.amp->receiveWrite(r.amp->dataInterface(), r.sender->bytes(true), 0);
        const Amp::Layout l = r.amp->layout();
        const QVector<Instant> instants = parse(r.amp->frames(0, 4), l);
        QCOMPARE(instants.size(), 4 * l.syncEvery);
    }

    // A staircase through two pores of 1 and 2 nS: the plateau currents lie on
    // lines of those conductances; a switched-off channel reads 0.
    void poreStaircaseAndSwitchedOffChannel()
    {
        Rig r("CTessa0107", "tessa_4ch", "protocol3=staircase:p0,p1,p2,p3 pore=1,2 rectify=0 events=0 noise=2 enable=80");
        const Amp::Layout l = r.amp->layout();
        r.protocol(3);
        r.set("vhold", -40);
        r.set("Step voltage", 20);
        r.set("Step duration", 50);
        r.set("Steps", 4);
        QByteArray b = r.sender->bytes(true);
        b[1] = char(4);                              // 50 kHz
        b[10] = char(0x07);                          // channel 4 off
        r.amp->receiveWrite('B', b, 0);
        QCOMPARE(r.amp->rate(), 50000.0);
        const QVector<Instant> instants = parse(r.amp->frames(0, 12500 / 8 + 1), l);
        QVERIFY(instants.size() >= 12500);
        for (int channel : {0, 1}) {
            double sv = 0, si = 0, svv = 0, svi = 0;
            for (int k = 0; k < 5; ++k) {
                const double mv = -40 + 20 * k;
                double sum = 0;
                for (int i = 2500 * k; i < 2500 * (k + 1); ++i) {
                    QCOMPARE(instants[i][l.vcPosition], vcCode(mv, l));
                    sum += pa(instants[i][channel], 200, l);
                }
                const double mean = sum / 2500;
                sv += mv;
                si += mean;
                svv += mv * mv;
                svi += mv * mean;
            }
            const double slope = (5 * svi - sv * si) / (5 * svv - sv * sv);   // pA per mV: nS
            QVERIFY2(std::abs(slope - (channel + 1)) <= 0.01 * (channel + 1), qPrintable(QString::number(slope)));
        }
        for (const Instant &i : instants)
            QCOMPARE(i[3], quint64(32768));
    }

    void descriptionKeysRefused_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("why");
        QTest::newRow("no access") << "ra=0" << "ra is a resistance above 0 in MOhm";
        QTest::newRow("negative seal") << "seal=-1" << "seal is a resistance above 0 or inf";
        QTest::newRow("capacitance") << "cm=x" << "cm is a capacitance of 0 or more in pF";
        QTest::newRow("state") << "cell=half" << "cell is whole or attached";
        QTest::newRow("depths") << "depth=0.9:0.1" << "depth is <share>[:<share>] within 0 to 1";
        QTest::newRow("pores") << "pore=1,x" << "pore is <nS>[,<nS>...], each 0 or more";
        QTest::newRow("arguments") << "protocol1=step:p0"
                                   << "protocol1 is <shape>:<argument>,...: step takes 4 arguments";
        QTest::newRow("parameter") << "protocol1=hold:p5"
                                   << "protocol1 is <shape>:<argument>,...: p5 is not a protocol parameter";
        QTest::newRow("no custom protocol") << "protocol2=custom"
                                            << "protocol2 plays a custom protocol the configuration does not declare";
    }
    void descriptionKeysRefused()
    {
        QFETCH(QString, keys);
        QFETCH(QString, why);
        QTemporaryDir dir;
        writeScrambled(dir.filePath("m.ccf2"), sampleSource("mira_1ch"));
        SimulatedUsbBus bus;
        QString got;
        QVERIFY(!bus.loadDescriptionText("CMira0042 config=" + dir.filePath("m.ccf2") + " " + keys, &got));
        QCOMPARE(got, "line 1: " + why);
        QVERIFY(bus.baseSerials().isEmpty());
    }

    // The folder's description: every amplifier, each playing the protocols
    // it declares at their default parameters.
    void shippedDescription_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("protocol");
        QTest::addColumn<QList<double>>("levels");
        // The fixed triangle: 20 mV around the holding voltage.
        QTest::newRow("mira triangle") << "CMira0042" << "mira_1ch" << 1.0 << QList<double>{-20, 20};
        QTest::newRow("mira seal test") << "CMira0042" << "mira_1ch" << 2.0 << QList<double>{-10, 0, 10};
        QTest::newRow("tessa staircase") << "CTessa0107" << "tessa_4ch" << 3.0
                                         << QList<double>{100, 120, 140, 160, 180, 200};
        QTest::newRow("tessa triangle") << "CTessa0107" << "tessa_4ch" << 1.0 << QList<double>{80, 120};
        QTest::newRow("zenob staircase") << "CZenob0016" << "zenob_16ch" << 3.0
                                         << QList<double>{100, 120, 140, 160, 180, 200};
    }
    void shippedDescription()
    {
        QFETCH(QString, serial);
        QFETCH(QString, name);
        QFETCH(double, protocol);
        QFETCH(QList<double>, levels);
        const QString src = QDir::cleanPath(QString(SAMPLE_CONFIGS_DIR));
        QFile shipped(src + "/" + SimulatedUsbBus::SampleDescription);
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("configs"));
        for (const QString &f : {QString("mira_1ch"), QString("tessa_4ch"), QString("zenob_16ch")})
            writeScrambled(dir.path() + "/configs/" + f + ".ccf2", sampleSource(f));
        const QString old = QDir::currentPath();
        QDir::setCurrent(dir.path());
        qunsetenv("CORVIDA_INSTALL");
        SimulatedUsbBus bus;
        QString why;
        const bool loaded = bus.loadDescriptionText(QString::fromUtf8(shipped.readAll()), &why);
        QDir::setCurrent(old);
        QVERIFY2(loaded, qPrintable(why));
        QCOMPARE(bus.baseSerials(), (QStringList{"CMira0042", "CTessa0107", "CZenob0016"}));
        auto amp = bus.amplifier(serial);
        QVERIFY(amp->hasSetup());

        std::unique_ptr<Config> config(ConfigParser::parseText(sampleSource(name)));
        ProtocolSender sender(*config);
        sender.selector->setClosestValue(protocol);
        amp->receiveWrite(amp->dataInterface(), sender.bytes(true), 0);
        const Amp::Layout l = amp->layout();
        double low = 1e9, high = -1e9;
        QSet<quint64> codes;
        for (const Instant &i : parse(amp->frames(0, 20000 / l.syncEvery), l)) {
            const double mv = (double(i[l.vcPosition]) - 32767.5) * double(l.vcScale);
            low = std::min(low, mv);
            high = std::max(high, mv);
            codes.insert(i[l.vcPosition]);
        }
        if (levels.size() == 2) {
            // A wave: it comes within one sample's slope of both ends.
            QVERIFY2(std::abs(low - levels[0]) < 3.5 && std::abs(high - levels[1]) < 3.5,
                     qPrintable(QString("%1 to %2").arg(low).arg(high)));
            QVERIFY(codes.size() > 10);
        } else {
            QSet<quint64> expected;
            for (double mv : levels)
                expected.insert(vcCode(mv, l));
            QCOMPARE(codes, expected);
        }
    }
};

QTEST_MAIN(TestSimulatedSetup)
#include "tst_simulatedsetup.moc"
