/*
 * Runs the simulated USB bus on a manual clock instead of real time: an amplifier fills its data
 * interface only as the clock is advanced, so each test advances the clock and then drains what is
 * queued. Rig plugs one nanopore amplifier with nanoporeLayout, chunks of one byte and a 10 kHz
 * rate, and opens its B interface. drain asks queueStatus how much is queued and reads that much.
 * DeviceTable makes a temporary folder current, with a device table in it, for as long as it
 * lives, so description loading finds that table.
 */
#include "acquisition/device/simulator/SimulatedUsbBus.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

using Amp = SimulatedAmplifier;

namespace {
// 4 currents, voltage at position 4, no-dither last; 2-byte values, 2-byte sync.
Amp::Layout nanoporeLayout()
{
    // Six channels of 2 bytes and 10 instants a frame after a 2-byte sync, so packetSize is 6 × 2
    // × 10 + 2 = 122 bytes. Channel 4 carries the holding voltage at 0.1 mV a code, and channel 5
    // carries the sample counter. The description rows below write this same layout as twelve
    // numbers in this order.
    Amp::Layout l;
    l.channels = 6;
    l.channelBytes = 2;
    l.minVal = 0;
    l.maxVal = 65535;
    l.syncBytes = 2;
    l.syncWord = 0xFFFF55AA;
    l.syncEvery = 10;
    l.vcPosition = 4;
    l.vcLow = 0;
    l.vcHigh = 65534;
    l.vcScale = 0.1f;
    l.noDitherPosition = 5;
    return l;
}

// Reads bytes big-endian from at, so bytes AA 55 give 0xAA55; the caller keeps at + bytes inside
// b.
quint64 valueAt(const QByteArray &b, int at, int bytes)
{
    quint64 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = (v << 8) | static_cast<quint8>(b[at + i]);
    return v;
}

// Reads exactly what queueStatus reports, so nothing already queued is left behind. A failing
// queueStatus gives an empty array, and the result is cut to what read delivered.
QByteArray drain(SimulatedUsbBus &bus, UsbLink::Handle h)
{
    quint32 n = 0;
    if (bus.queueStatus(h, &n) != UsbLink::Ok)
        return QByteArray();
    QByteArray out(static_cast<int>(n), '\0');
    quint32 got = 0;
    bus.read(h, out.data(), n, &got);
    out.resize(static_cast<int>(got));
    return out;
}

// A configuration folder of the test's own, the current one while it lives,
// whose device table has these rows: what a description's identity must name.
struct DeviceTable {
    // dir and saved are both set before the constructor body changes the current folder, so saved
    // is the folder the test started in.
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    explicit DeviceTable(const QByteArray &rows)
    {
        QDir(dir.path()).mkdir("configs");
        QFile table(dir.path() + "/configs/configs.csv");
        // Any failure, whether opening the file, a short write or a refused change of folder,
        // stops the whole test run.
        if (!table.open(QIODevice::WriteOnly) || table.write(rows) != rows.size() || !QDir::setCurrent(dir.path()))
            qFatal("cannot make the device table");
    }
    // Members are destroyed after this body runs, so the old folder is current again before the
    // temporary folder is removed.
    ~DeviceTable() { QDir::setCurrent(saved); }
    // As the configuration folder names it.
    static QString path() { return QDir::currentPath() + "/configs/configs.csv"; }
};

struct Rig {
    // The clock is declared first because the bus takes its address as it is built.
    ManualClock clock;
    SimulatedUsbBus bus{&clock};
    std::shared_ptr<Amp> amp;
    UsbLink::Handle data = 0;
    explicit Rig(Amp::Layout l = nanoporeLayout(), double rate = 10000)
    {
        // At 10 kHz, 1 ms of the clock is 10 instants, which is one frame.
        amp = std::make_shared<Amp>("CTessa00042", l, rate, Amp::Kind::Nanopore);
        // One-byte chunks deliver every byte as soon as it is made, so frame counts come out
        // whole.
        amp->setChunking(1, 1);
        bus.plug(amp);
        // The data flows on interface B, whose serial is the base serial plus that letter.
        bus.openBySerial("CTessa00042B", &data);
    }
};
}

class TestSimulatedBus : public QObject
{
    Q_OBJECT
private slots:
    void listsTwoInterfacesPerAmplifier()
    {
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        bus.plug(std::make_shared<Amp>("CMira00001", nanoporeLayout()));
        bus.plug(std::make_shared<Amp>("CTessa00002", nanoporeLayout()));
        quint32 n = 0;
        QCOMPARE(bus.interfaceCount(&n), UsbLink::Status(UsbLink::Ok));
        // Two amplifiers with two interfaces each.
        QCOMPARE(n, 4u);
        QStringList serials;
        for (int i = 0; i < 4; ++i) {
            QByteArray s;
            QCOMPARE(bus.interfaceSerial(i, &s), UsbLink::Status(UsbLink::Ok));
            serials << QString::fromLatin1(s);
        }
        // Serials follow the order the amplifiers were plugged in, with A before B.
        QCOMPARE(serials, QStringList({"CMira00001A", "CMira00001B", "CTessa00002A", "CTessa00002B"}));
        QByteArray s;
        QCOMPARE(bus.interfaceSerial(4, &s), UsbLink::Status(UsbLink::NotFound));

        UsbLink::Handle h = 0, h2 = 0;
        // Only a full interface serial opens: the base serial alone and an unknown letter are not
        // found.
        QCOMPARE(bus.openBySerial("CMira00001C", &h), UsbLink::Status(UsbLink::NotFound));
        QCOMPARE(bus.openBySerial("CMira00001", &h), UsbLink::Status(UsbLink::NotFound));
        QCOMPARE(bus.openBySerial("CMira00001A", &h), UsbLink::Status(UsbLink::Ok));
        // An interface takes only one handle at a time.
        QCOMPARE(bus.openBySerial("CMira00001A", &h2), UsbLink::Status(UsbLink::AlreadyOpen));
        QCOMPARE(bus.close(h), UsbLink::Status(UsbLink::Ok));
        // A closed handle is invalid for every later call, close included.
        QCOMPARE(bus.close(h), UsbLink::Status(UsbLink::InvalidHandle));
        quint32 q;
        QCOMPARE(bus.queueStatus(h, &q), UsbLink::Status(UsbLink::InvalidHandle));
    }

    void pacedByTheClock()
    {
        Rig r;
        const int frame = nanoporeLayout().packetSize();
        QCOMPARE(drain(r.bus, r.data).size(), 0);
        // 9.99 ms at 10 kHz is 99 instants. Only whole frames of 10 are queued, so 9 frames arrive
        // and the last 9 instants wait for their frame.
        r.clock.advanceMs(9.99);             // 99 instants: 9 whole frames
        QCOMPARE(drain(r.bus, r.data).size(), 9 * frame);
        // The clock now stands at 1010 ms, which is 10100 instants or 1010 frames, 1001 of them
        // new.
        r.clock.advanceMs(1000.01);           // up to 10100 instants
        QCOMPARE(drain(r.bus, r.data).size(), 1001 * frame);
        QCOMPARE(r.amp->producedInstants(), qint64(10100));
        // Nothing flows on the other interface.
        UsbLink::Handle a = 0;
        QCOMPARE(r.bus.openBySerial("CTessa00042A", &a), UsbLink::Status(UsbLink::Ok));
        r.clock.advanceMs(100);
        // Interface A carries no samples, while the frames of those 100 ms still arrive on B.
        QCOMPARE(drain(r.bus, a).size(), 0);
        QCOMPARE(drain(r.bus, r.data).size(), 100 * frame);
    }

    void framesFollowTheLayout()
    {
        Rig r;
        Amp::VoltageRule vr;
        vr.firstBit = 8;                      // byte 1, 8 bits, offset binary, 2 mV a step
        vr.bits = 8;
        vr.mvPerStep = 2.0;
        r.amp->setVoltageRule(vr);
        quint32 w;
        // Offset binary is centred on 128: 93 is 128 - 35, and 35 steps of 2 mV make -70 mV.
        const char bytes[3] = {0x00, char(128 - 35), 0x00};     // -35 steps: -70 mV
        QCOMPARE(r.bus.write(r.data, bytes, 3, &w), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(r.amp->holdingVoltage(), -70.0);

        r.clock.advanceMs(10);
        const QByteArray s = drain(r.bus, r.data);
        const Amp::Layout l = nanoporeLayout();
        QCOMPARE(s.size(), 10 * l.packetSize());
        for (int f = 0; f < 10; ++f) {
            const int at = f * l.packetSize();
            // The sync field is the complement of the sync word: AA 55 on the wire.
            QCOMPARE(quint8(s[at]), quint8(0xAA));
            QCOMPARE(quint8(s[at + 1]), quint8(0x55));
            for (int i = 0; i < l.syncEvery; ++i) {
                // Each instant is 6 values of 2 bytes after the frame's 2 sync bytes: channels 0-3
                // at +0 to +7, the voltage at +8 and the counter at +10. The centre 32767 is the
                // midpoint of vcLow 0 and vcHigh 65534.
                const int inst = at + 2 + i * l.channels * 2;
                for (int c = 0; c < 4; ++c)
                    QVERIFY(valueAt(s, inst + 2 * c, 2) <= 65535);
                // -70 mV / 0.1 mV + centre 32767
                QCOMPARE(valueAt(s, inst + 8, 2), quint64(32767 - 700));
                // The counter numbers instants from 0 across frames, so instant i of frame f reads
                // f × 10 + i.
                QCOMPARE(valueAt(s, inst + 10, 2), quint64(f * 10 + i));
            }
        }
    }

    void currentsLookLikeASignal()
    {
        // At 100 kHz for 2 s that is 200000 instants, or 20000 frames.
        Rig r(nanoporeLayout(), 100000);
        // A fixed seed makes the same noise on every run; the chunking test below relies on that.
        r.amp->setSeed(7);
        r.clock.advanceMs(2000);
        const QByteArray s = drain(r.bus, r.data);
        const Amp::Layout l = nanoporeLayout();
        const int frames = s.size() / l.packetSize();
        QCOMPARE(frames, 20000);
        // Channel 0: noise around an open-pore level with short blockades below it.
        double sum = 0, sum2 = 0;
        int below = 0, n = 0;
        quint64 first = valueAt(s, 2, 2);
        bool varies = false;
        for (int f = 0; f < frames; ++f)
            for (int i = 0; i < l.syncEvery; ++i) {
                // Channel 0 of instant i sits 12 bytes per instant after the 2 sync bytes.
                const quint64 v = valueAt(s, f * l.packetSize() + 2 + i * 12, 2);
                varies = varies || v != first;
                sum += v;
                sum2 += double(v) * v;
                ++n;
                // The bound is 32768 + 4915.2 = 37683.2. Some samples must fall below it, but
                // fewer than a tenth of them.
                if (v < 32768 + 0.3 * 32768 * 0.5)
                    ++below;
            }
        const double mean = sum / n;
        const double sd = std::sqrt(sum2 / n - mean * mean);
        QVERIFY(varies);
        QVERIFY2(mean > 32768 && mean < 65535, qPrintable(QString::number(mean)));
        QVERIFY2(sd > 10, qPrintable(QString::number(sd)));
        QVERIFY2(below > 0 && below < n / 10, qPrintable(QString::number(below)));
    }

    void chunksCutTheSameStream_data()
    {
        QTest::addColumn<int>("lo");
        QTest::addColumn<int>("hi");
        QTest::newRow("1..1") << 1 << 1;
        QTest::newRow("7..7") << 7 << 7;
        QTest::newRow("1..5000") << 1 << 5000;
        QTest::newRow("4096..4096") << 4096 << 4096;
    }
    void chunksCutTheSameStream()
    {
        QFETCH(int, lo);
        QFETCH(int, hi);
        // Both amplifiers share seed 3, so they make the same bytes and differ only in how those
        // bytes are cut into chunks.
        Rig whole;
        whole.amp->setSeed(3);
        whole.amp->setChunking(1, 1);
        Rig cut;
        cut.amp->setSeed(3);
        cut.amp->setChunking(lo, hi);
        QByteArray a, b;
        // 200 steps of 1.3 ms make 260 ms: 2600 instants or 260 frames, in steps of 13 instants
        // that end mid-frame.
        for (int step = 0; step < 200; ++step) {
            whole.clock.advanceMs(1.3);
            cut.clock.advanceMs(1.3);
            a += drain(whole.bus, whole.data);
            const QByteArray part = drain(cut.bus, cut.data);
            // With a fixed chunk size, every delivery is a whole number of chunks.
            if (lo == hi)
                QCOMPARE(part.size() % lo, 0);
            b += part;
        }
        // The chunked stream is a prefix of the whole one, short by at most the chunk still being
        // filled, which is fewer than hi bytes.
        QVERIFY(b.size() <= a.size());
        QVERIFY(a.size() - b.size() < hi);
        QCOMPARE(b, a.left(b.size()));
    }

    void readsOnlyWhatIsQueued()
    {
        Rig r;
        r.clock.advanceMs(10);
        quint32 q = 0;
        r.bus.queueStatus(r.data, &q);
        // Asks for twice what is queued; read returns just the queued bytes with Ok, without
        // waiting or failing.
        QByteArray buf(int(q) * 2, '\0');
        quint32 got = 0;
        QCOMPARE(r.bus.read(r.data, buf.data(), q * 2, &got), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(got, q);
        // With nothing queued, read gives Ok and no bytes.
        QCOMPARE(r.bus.read(r.data, buf.data(), 100, &got), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(got, 0u);
    }

    void garbageAndBadSyncBreakTheStreamWhereAsked()
    {
        Rig r;
        const Amp::Layout l = nanoporeLayout();
        // 1 ms is one frame of 10 instants.
        r.clock.advanceMs(1);                 // frame 0
        QByteArray s = drain(r.bus, r.data);
        // 37 garbage bytes go into the stream before the next frame.
        r.amp->injectGarbage(37);
        r.clock.advanceMs(1);                 // garbage, frame 1
        s += drain(r.bus, r.data);
        r.amp->corruptNextSync();
        r.clock.advanceMs(2);                 // frame 2 with a bad sync, frame 3
        s += drain(r.bus, r.data);
        QCOMPARE(s.size(), 4 * l.packetSize() + 37);
        // No garbage byte is 0xAA or 0x55, so none of them can be taken for a sync field.
        for (int i = l.packetSize(); i < l.packetSize() + 37; ++i)
            QVERIFY(quint8(s[i]) != 0xAA && quint8(s[i]) != 0x55);
        // Frame 1 starts after frame 0 and the garbage; frame 2 has the spoilt sync and frame 3 a
        // good one again.
        const int f1 = l.packetSize() + 37;
        QCOMPARE(valueAt(s, f1, 2), quint64(0xAA55));
        QVERIFY(valueAt(s, f1 + l.packetSize(), 2) != 0xAA55);
        QCOMPARE(valueAt(s, f1 + 2 * l.packetSize(), 2), quint64(0xAA55));
    }

    void injectedFailures_data()
    {
        QTest::addColumn<int>("call");
        QTest::newRow("queue") << int(Amp::Call::QueueStatus);
        QTest::newRow("read") << int(Amp::Call::Read);
        QTest::newRow("write") << int(Amp::Call::Write);
        QTest::newRow("memory") << int(Amp::Call::MemoryRead);
        QTest::newRow("latency") << int(Amp::Call::Latency);
        QTest::newRow("transfer sizes") << int(Amp::Call::TransferSizes);
        QTest::newRow("purge") << int(Amp::Call::Purge);
        QTest::newRow("status") << int(Amp::Call::Status);
    }
    void injectedFailures()
    {
        QFETCH(int, call);
        Rig r;
        UsbLink::Handle a = 0;
        r.bus.openBySerial("CTessa00042A", &a);
        auto run = [&]() -> UsbLink::Status {
            quint32 n, m, e;
            quint16 v;
            char buf[4] = {};
            // Makes one call of the chosen kind: memory is read on interface A, and every other
            // call goes to the data interface.
            switch (Amp::Call(call)) {
            case Amp::Call::QueueStatus: return r.bus.queueStatus(r.data, &n);
            case Amp::Call::Read: return r.bus.read(r.data, buf, 4, &n);
            case Amp::Call::Write: return r.bus.write(r.data, buf, 4, &n);
            case Amp::Call::MemoryRead: return r.bus.readMemoryWord(a, 3, &v);
            case Amp::Call::Latency: return r.bus.setLatencyTimer(r.data, 1);
            case Amp::Call::TransferSizes: return r.bus.setTransferSizes(r.data, 4096, 4096);
            case Amp::Call::Purge: return r.bus.purge(r.data, UsbLink::PurgeRx);
            case Amp::Call::Status: return r.bus.status(r.data, &n, &m, &e);
            default: return UsbLink::Ok;
            }
        };
        // The next two calls of that kind fail with IoError, and the third succeeds.
        r.amp->failNext(Amp::Call(call), 2, UsbLink::IoError);
        QCOMPARE(run(), UsbLink::Status(UsbLink::IoError));
        QCOMPARE(run(), UsbLink::Status(UsbLink::IoError));
        QCOMPARE(run(), UsbLink::Status(UsbLink::Ok));
        // A failed write is not recorded, so only the third, successful write is.
        QCOMPARE(r.amp->writes().size(), call == int(Amp::Call::Write) ? 1 : 0);
    }

    void openFailsWhileNotReady()
    {
        Rig r;
        // The first three opens fail with NotReady, and the fourth opens.
        r.amp->failNext(Amp::Call::Open, 3, UsbLink::NotReady);
        UsbLink::Handle h = 0;
        for (int i = 0; i < 3; ++i)
            QCOMPARE(r.bus.openBySerial("CTessa00042A", &h), UsbLink::Status(UsbLink::NotReady));
        QCOMPARE(r.bus.openBySerial("CTessa00042A", &h), UsbLink::Status(UsbLink::Ok));
    }

    void unplugKillsOpenHandlesAndTheAmplifierKeepsSampling()
    {
        Rig r;
        const int frame = nanoporeLayout().packetSize();
        r.clock.advanceMs(10);
        QCOMPARE(drain(r.bus, r.data).size(), 10 * frame);
        // Unplugging by the base serial takes both interfaces off the bus.
        QVERIFY(r.bus.unplug("CTessa00042"));
        quint32 n = 99;
        // Handles opened before the unplug now fail with IoError, though close still releases one.
        QCOMPARE(r.bus.queueStatus(r.data, &n), UsbLink::Status(UsbLink::IoError));
        char c;
        QCOMPARE(r.bus.read(r.data, &c, 1, &n), UsbLink::Status(UsbLink::IoError));
        QCOMPARE(r.bus.write(r.data, &c, 1, &n), UsbLink::Status(UsbLink::IoError));
        QCOMPARE(r.bus.interfaceCount(&n), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(n, 0u);
        UsbLink::Handle h = 0;
        QCOMPARE(r.bus.openBySerial("CTessa00042B", &h), UsbLink::Status(UsbLink::NotFound));
        QCOMPARE(r.bus.close(r.data), UsbLink::Status(UsbLink::Ok));

        // Away for 5 ms: what it sampled meanwhile waits in its chip, and the
        // sample counter (no-dither value, last in each instant) runs on.
        r.clock.advanceMs(5);
        // The same amplifier object goes back on the bus, with what it sampled while away.
        r.bus.plug(r.amp);
        QCOMPARE(r.bus.openBySerial("CTessa00042B", &h), UsbLink::Status(UsbLink::Ok));
        const QByteArray piled = drain(r.bus, h);
        // 5 ms at 10 kHz is 50 instants, or 5 frames, all sampled while unplugged.
        QCOMPARE(piled.size(), 5 * frame);
        // Reads channel 5 of the first instant, 2 sync bytes plus 5 × 2 in. The first 10 ms made
        // instants 0-99, so the counter goes on at 100.
        QCOMPARE(valueAt(piled, 2 + 5 * 2, 2), quint64(100));
        // A purge after a queue query drops exactly what was queued.
        r.clock.advanceMs(3);
        // 3 ms more queues the frames of instants 150 to 179.
        QCOMPARE(r.bus.queueStatus(h, &n), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(n, quint32(3 * frame));
        QCOMPARE(r.bus.purge(h, UsbLink::PurgeRx), UsbLink::Status(UsbLink::Ok));
        r.clock.advanceMs(1);
        const QByteArray after = drain(r.bus, h);
        QCOMPARE(after.size(), frame);
        // The purged instants 150-179 are gone, so the next frame starts at 180.
        QCOMPARE(valueAt(after, 2 + 5 * 2, 2), quint64(180));
        // Purged instants are not counted as dropped, and no backlog bound was reached.
        QCOMPARE(r.amp->droppedInstants(), qint64(0));
    }

    void backlogBeyondTheByteRing()
    {
        Rig r;
        // Queues 3 MiB at once, beyond what the clock's pace would make.
        r.amp->injectBacklog(3 * 1024 * 1024);
        quint32 q = 0;
        r.bus.queueStatus(r.data, &q);
        QVERIFY(q >= 3u * 1024 * 1024);
        // The burst consists of whole frames.
        QCOMPARE(q % quint32(nanoporeLayout().packetSize()), 0u);
        // The stream goes on after the burst, at the clock's pace.
        QByteArray buf(int(q), '\0');
        quint32 got;
        r.bus.read(r.data, buf.data(), q, &got);
        r.clock.advanceMs(1);
        // After the burst, 1 ms adds one frame as before.
        QCOMPARE(drain(r.bus, r.data).size(), nanoporeLayout().packetSize());
    }

    void unreadBytesAreBounded()
    {
        Rig r;
        // The amplifier may hold at most 10 unread frames.
        r.amp->setBacklogLimit(10 * nanoporeLayout().packetSize());
        r.clock.advanceMs(20);                // 20 frames due, 10 fit
        QCOMPARE(drain(r.bus, r.data).size(), 10 * nanoporeLayout().packetSize());
        // The 10 frames that did not fit are 100 dropped instants.
        QCOMPARE(r.amp->droppedInstants(), qint64(100));
        r.clock.advanceMs(1);
        // Reading makes room again, and the next frame comes through.
        QCOMPARE(drain(r.bus, r.data).size(), nanoporeLayout().packetSize());
    }

    void purgeDropsWhatIsQueued()
    {
        Rig r;
        r.amp->setChunking(25, 25);
        r.clock.advanceMs(5);
        quint32 n = 0;
        QCOMPARE(r.bus.queueStatus(r.data, &n), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(n, 600u);                    // 5 frames of 122 bytes made, whole chunks of 25 shown
        QCOMPARE(r.bus.purge(r.data, UsbLink::PurgeRx | UsbLink::PurgeTx), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(drain(r.bus, r.data).size(), 0);
        // The chunk on its way arrives after the purge: the stream goes on with
        // the last 10 bytes of the fifth frame, then the sixth.
        r.clock.advanceMs(1);
        const QByteArray rest = drain(r.bus, r.data);
        // The 10 held-back bytes and the 122 of the sixth frame make 132 bytes: five chunks (125
        // bytes) are shown and 7 bytes are held back.
        QCOMPARE(rest.size(), 125);
        // The sixth frame's sync follows the 10 held-back bytes.
        QCOMPARE(rest.mid(10, 2), QByteArray("\xAA\x55"));
    }

    void rateFollowsTheWrittenBytes()
    {
        Rig r;
        Amp::RateRule rule;
        // Bits 0-1 of byte 2 choose the rate from the table.
        rule.byte = 2;
        rule.mask = 0x03;
        rule.rates = {{0, 10000.0}, {1, 50000.0}};
        r.amp->setRateRule(rule);
        r.clock.advanceMs(10);                // 100 instants at 10 kHz
        quint32 w;
        // 0x11 & 0x03 is 1, so the rate is 50 kHz from this write on.
        const char fast[3] = {0, 0, 0x11};
        r.bus.write(r.data, fast, 3, &w);
        QCOMPARE(r.amp->rate(), 50000.0);
        r.clock.advanceMs(10);                // 500 more at 50 kHz
        // 100 instants at 10 kHz and 500 at 50 kHz make 60 frames.
        QCOMPARE(drain(r.bus, r.data).size(), 60 * nanoporeLayout().packetSize());
        const char unknown[3] = {0, 0, 0x02};  // no rate for 2: unchanged
        r.bus.write(r.data, unknown, 3, &w);
        QCOMPARE(r.amp->rate(), 50000.0);
        // Writes are kept with their time.
        const auto writes = r.amp->writes();
        QCOMPARE(writes.size(), 2);
        // Write times are in ns of the manual clock: 10 ms and 20 ms.
        QCOMPARE(writes[0].timeNs, qint64(10000000));
        QCOMPARE(writes[0].bytes, QByteArray(fast, 3));
        QCOMPARE(writes[1].timeNs, qint64(20000000));
        // The write went through data interface B.
        QCOMPARE(writes[1].interfaceLetter, QChar('B'));
    }

    void voltageEncodings_data()
    {
        QTest::addColumn<int>("encoding");
        QTest::addColumn<int>("raw");
        QTest::addColumn<double>("mv");
        using V = Amp::VoltageRule;
        // These rows read 1 mV a step: raw 0 lies 512 below the middle code 512.
        QTest::newRow("offset low") << int(V::OffsetBinary) << 0 << -512.0;
        QTest::newRow("offset mid") << int(V::OffsetBinary) << 512 << 0.0;
        // Sign-magnitude takes bit 9 (512) as the sign, and two's complement reads 1023 as -1.
        QTest::newRow("signabs +") << int(V::SignMagnitude) << 70 << 70.0;
        QTest::newRow("signabs -") << int(V::SignMagnitude) << (512 | 70) << -70.0;
        QTest::newRow("twos -1") << int(V::TwosComplement) << 1023 << -1.0;
        QTest::newRow("twos +") << int(V::TwosComplement) << 100 << 100.0;
    }
    void voltageEncodings()
    {
        QFETCH(int, encoding);
        QFETCH(int, raw);
        QFETCH(double, mv);
        Amp::VoltageRule r;
        r.firstBit = 11;                      // across bytes 1 and 2
        r.bits = 10;
        r.encoding = Amp::VoltageRule::Encoding(encoding);
        QByteArray bytes(3, '\0');
        // Bit n of the field goes to bit n % 8 of byte n / 8, so bits 11-20 span bytes 1 and 2.
        const quint32 field = quint32(raw) << 11;
        for (int i = 0; i < 3; ++i)
            bytes[i] = char((field >> (8 * i)) & 0xFF);
        double got = 1e9;
        QVERIFY(r.decode(bytes, &got));
        QCOMPARE(got, mv);
        // Two bytes end before the field's bits in byte 2, so decode refuses them.
        QVERIFY(!r.decode(bytes.left(2), &got));
    }

    void memoryThroughInterfaceA()
    {
        Rig r;
        // Sets version 3, subversion 1 and firmware 7.
        r.amp->setIdentity(3, 1, 7);
        r.amp->setVoltageOffsetHundredths(0, -50);
        UsbLink::Handle a = 0;
        r.bus.openBySerial("CTessa00042A", &a);
        quint16 v = 0;
        QCOMPARE(r.bus.readMemoryWord(a, 116, &v), UsbLink::Status(UsbLink::Ok));
        // Word 116 holds the version in its high byte and the subversion in its low byte.
        QCOMPARE(v, quint16(0x0301));
        QCOMPARE(r.bus.readMemoryWord(a, 117, &v), UsbLink::Status(UsbLink::Ok));
        QCOMPARE(v, quint16(7));
        QCOMPARE(r.bus.readMemoryWord(a, 123, &v), UsbLink::Status(UsbLink::Ok));
        // The offset is kept in hundredths as a 16-bit word, so -50 is 0xFFCE.
        QCOMPARE(v, quint16(0xFFCE));
        QCOMPARE(r.bus.readMemoryWord(a, 128, &v), UsbLink::Status(UsbLink::InvalidArgument));
        // Memory is read through interface A; the data interface refuses the read.
        QCOMPARE(r.bus.readMemoryWord(r.data, 116, &v), UsbLink::Status(UsbLink::NotSupported));
    }

    void callLog()
    {
        Rig r;
        // With logging on, each call is recorded as text in call order.
        r.bus.setCallLogging(true);
        r.bus.setLatencyTimer(r.data, 1);
        r.bus.setTransferSizes(r.data, 4096, 4096);
        r.bus.purge(r.data, 3);
        r.bus.close(r.data);
        QCOMPARE(r.bus.callLog(), QStringList({"latency 1", "transfer sizes 4096 4096", "purge 3", "close"}));
    }

    void descriptions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        // The twelve numbers of nanoporeLayout, in its field order.
        const QString layout = " layout=6,2,0,65535,2,0xFFFF55AA,10,4,0,65534,0.1,5";
        // An empty error means the description is accepted.
        QTest::newRow("minimal") << "CTessa1" + layout << "";
        QTest::newRow("comments and blanks") << "# amplifiers\n\n  CTessa1" + layout + " # the one\n" << "";
        QTest::newRow("everything") << "CTessa1" + layout
                + " version=2 subversion=1 firmware=7 kind=nanopore rate=5000 interface=A"
                  " ratebyte=2:0x03 rates=0:5000,1:20000 vhold=8:8:offset:2 vc=-10 chunk=1:64"
                  " gain=1.5 offset=0.25 vcoffsets=1.5,-2 clock=-50.5"
                << "";
        QTest::newRow("no layout") << "CTessa1 rate=10" << "line 1: no config= or layout=";
        // A layout the link could not decode: the field that makes it so, and why.
        const QString undecodable = "line 1: the frame layout cannot be decoded: ";
        QTest::newRow("no channels") << "CTessa1 layout=0,2,0,65535,2,0,10"
                                     << undecodable + "<channels> 0: a frame holds at least one channel";
        QTest::newRow("value bytes") << "CTessa1 layout=6,9,0,65535,2,0,10"
                                     << undecodable + "<channelbytes> 9: a value takes 1 to 8 bytes";
        QTest::newRow("no instant") << "CTessa1 layout=6,2,0,65535,2,0,0"
                                    << undecodable + "<syncevery> 0: a frame holds at least one instant";
        QTest::newRow("sync bytes") << "CTessa1 layout=6,2,0,65535,0,0,10"
                                    << undecodable + "<syncbytes> 0: the sync word takes 1 to 8 bytes";
        QTest::newRow("code range") << "CTessa1 layout=6,2,65535,0,2,0,10"
                                    << undecodable + "<maxval> 0 is not above <minval> 65535";
        // The voltage channel counts from 0 inside the channels.
        const QString voltageAt = "CTessa1 layout=6,2,0,65535,2,0xFFFF55AA,10,%1,0,65534,0.1";
        QTest::newRow("voltage channel the last") << voltageAt.arg(5) << "";
        QTest::newRow("no voltage channel") << voltageAt.arg(-1) << "";
        QTest::newRow("voltage channel counted from 1")
                << voltageAt.arg(6)
                << undecodable + "<vchannel> 6 is outside the frame: it is an index from 0 inside the 6 channels "
                                 "(at most 5), or -1 for none";
        // 16 channels × 8 bytes × 4096 instants + 8 = 524296 bytes, twice the 262144 the link
        // decodes.
        QTest::newRow("frame too large")
                << "CTessa1 layout=16,8,0,65535,8,0,4096"
                << undecodable + "a frame of 524296 bytes (<channelbytes> x <channels> x <syncevery> + <syncbytes>): "
                                 "the link decodes at most 262144";
        // 8 × 2000000000 × 2000000000 overflows a count, so the message states the limit without
        // giving a size.
        QTest::newRow("frame beyond any count")
                << "CTessa1 layout=2000000000,8,0,65535,8,0,2000000000"
                << undecodable + "a frame of more bytes than a count holds (<channelbytes> x <channels> x "
                                 "<syncevery> + <syncbytes>): the link decodes at most 262144";
        QTest::newRow("short layout") << "CTessa1 layout=6,2,0" << "line 1: layout needs 7, 11 or 12 numbers";
        QTest::newRow("bad word") << "\nCTessa1" + layout + " fast" << "line 2: expected key=value: fast";
        QTest::newRow("bad kind") << "CTessa1" + layout + " kind=ionic" << "line 1: kind is patch or nanopore";
        QTest::newRow("bad rate") << "CTessa1" + layout + " rate=-3" << "line 1: rate must be above 0 and at most 100 MHz";
        QTest::newRow("bad vhold") << "CTessa1" + layout + " vhold=8:8:gray:2"
                                   << "line 1: vhold encoding is offset, signabs or twos";
        QTest::newRow("rates missing") << "CTessa1" + layout + " ratebyte=2:3" << "line 1: ratebyte needs rates";
        QTest::newRow("bad chunk") << "CTessa1" + layout + " chunk=5:1" << "line 1: chunk is <min>:<max>";
        const QString badClock = "line 1: clock is the sample clock's offset in ppm, at most 200000 either way";
        QTest::newRow("clock not a number") << "CTessa1" + layout + " clock=fast" << badClock;
        QTest::newRow("clock nan") << "CTessa1" + layout + " clock=nan" << badClock;
        QTest::newRow("clock absurd") << "CTessa1" + layout + " clock=-1e6" << badClock;
        QTest::newRow("clock beyond sense") << "CTessa1" + layout + " clock=200001" << badClock;
        // A key given twice is refused, whichever value would have counted.
        QTest::newRow("clock twice") << "CTessa1" + layout + " clock=10000 clock=-10000"
                                     << "line 1: clock= is given twice";
        QTest::newRow("version twice, apart") << "\nCTessa1" + layout + " version=3 kind=patch version=4"
                                              << "line 2: version= is given twice";
        // Keys are matched regardless of case, so Rate repeats rate.
        QTest::newRow("same value, other case") << "CTessa1" + layout + " rate=5000 Rate=5000"
                                                << "line 1: rate= is given twice";
        QTest::newRow("layout twice") << "CTessa1" + layout + layout << "line 1: layout= is given twice";
        // A key the description does not know would leave a default in silence.
        QTest::newRow("misspelt key") << "CTessa1" + layout + " nosie=1" << "line 1: nosie= is not a known key";
        QTest::newRow("protocol without number") << "CTessa1" + layout + " protocolx=hold:-20"
                                                 << "line 1: protocolx= is not a known key";
        // protocol<n>=, noise= and pore= are known keys, so this row is accepted.
        QTest::newRow("set-up keys") << "CTessa1" + layout + " protocol0=hold:-20 noise=1 pore=1" << "";
        // Numbers beyond the memory field they go to.
        QTest::newRow("version beyond its byte") << "CTessa1" + layout + " version=70000"
                                                 << "line 1: version=70000 does not fit its memory field (0 to 255)";
        QTest::newRow("version in hex") << "CTessa1" + layout + " version=0x100"
                                        << "line 1: version=0x100 does not fit its memory field (0 to 255)";
        QTest::newRow("negative subversion") << "CTessa1" + layout + " version=2 subversion=-1"
                                             << "line 1: subversion=-1 does not fit its memory field (0 to 255)";
        QTest::newRow("firmware beyond its word")
                << "CTessa1" + layout + " version=2 subversion=1 firmware=65536"
                << "line 1: firmware=65536 does not fit its memory field (0 to 65535)";
        QTest::newRow("gain beyond a float")
                << "CTessa1" + layout + " gain=1e39"
                << "line 1: gain=1e39 does not fit its memory field (-3.40282e+38 to 3.40282e+38)";
        // Voltage offsets are stored in hundredths in a signed 16-bit word, so only -327.68 to
        // 327.67 fit.
        QTest::newRow("voltage offset beyond its word")
                << "CTessa1" + layout + " vcoffsets=1,327.68"
                << "line 1: vcoffsets=327.68 does not fit its memory field (-327.68 to 327.67)";
        QTest::newRow("voltage offsets at their ends") << "CTessa1" + layout + " vcoffsets=-327.68,327.67" << "";
        // An identity the device table does not list ("%table" is its path).
        QTest::newRow("version alone") << "CTessa1" + layout + " version=2"
                                       << "line 1: no row for version 2 (Tessa), subversion 0, firmware 0 in %table";
        QTest::newRow("other firmware")
                << "CTessa1" + layout + " version=2 subversion=1 firmware=1"
                << "line 1: no row for version 2 (Tessa), subversion 1, firmware 1 in %table";
        // Version 200 has no name, so the message shows "Undefined device".
        QTest::newRow("version without a name")
                << "\nCTessa1" + layout + " version=200 subversion=1 firmware=7"
                << "line 2: no row for version 200 (Undefined device), subversion 1, firmware 7 in %table";
        // Without identity keys the amplifier is looked up by its serial: the table's "ctessa,b"
        // row covers CTessa1, but no row covers CQuil1.
        QTest::newRow("serial not listed")
                << "CQuil1" + layout
                << "line 1: no row for serial CQuil1, subversion b (without version=, subversion= and firmware= it "
                   "goes by its serial) in %table";
    }
    void descriptions()
    {
        QFETCH(QString, text);
        QFETCH(QString, error);
        // The table is made first, so the bus reads it while its folder is current. The row
        // "tessa,1,7" is the identity that the everything row's version=2 subversion=1 firmware=7
        // must match.
        const DeviceTable table("tessa,1,7,t.ccf2,\nctessa,b,0,t.ccf2,\n");
        error.replace("%table", DeviceTable::path());
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        QString why;
        // The load succeeds exactly when no error is expected, and otherwise why holds the
        // expected message.
        QCOMPARE(bus.loadDescriptionText(text, &why), error.isEmpty());
        QCOMPARE(why, error);
        // A refused description plugs no amplifier.
        QCOMPARE(bus.baseSerials(), error.isEmpty() ? QStringList{"CTessa1"} : QStringList{});
    }

    // The default amplifiers' description, refused: its file is named, with
    // the variable when that named it, then the line; the run log says the same.
    void defaultDescriptionRefused_data()
    {
        QTest::addColumn<QString>("where"); // "variable", "folder" or "missing"
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refusal"); // after the file's name
        const QString good = "CTessa1 layout=6,2,0,65535,2,0xFFFF55AA,10,4,0,65534,0.1,5";
        QTest::newRow("accepted") << "variable" << good << "";
        QTest::newRow("named by the variable") << "variable" << "# the rig\n" + good + " clock=10000 clock=-10000"
                                               << " (named by CORVIDA_SIMULATED_AMPLIFIERS): line 2: clock= is given twice";
        QTest::newRow("the configuration folder's") << "folder" << "# the rig\n" + good + " kind=ionic"
                                                    << ": line 2: kind is patch or nanopore";
        QTest::newRow("not there") << "missing" << ""
                                   << " (named by CORVIDA_SIMULATED_AMPLIFIERS): cannot be opened";
    }
    void defaultDescriptionRefused()
    {
        QFETCH(QString, where);
        QFETCH(QString, text);
        QFETCH(QString, refusal);
        QTemporaryDir dir;
        const QString saved = QDir::currentPath();
        // Restores the folder and clears the variable even when a check returns early, so later
        // tests see neither.
        auto restore = qScopeGuard([&] {
            QDir::setCurrent(saved);
            qunsetenv(SimulatedUsbBus::DescriptionVariable);
        });
        QVERIFY(QDir::setCurrent(dir.path()));
        QVERIFY(QDir().mkdir("configs"));
        // The folder case writes the sample description under configs/; the other cases write a
        // file that the variable names.
        const QString path = where == "folder" ? QDir::currentPath() + "/configs/" + SimulatedUsbBus::SampleDescription
                                               : dir.filePath("amplifiers.txt");
        if (where != "missing") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
        }
        // A variable already set in the environment would steer the folder case, so it is cleared
        // first.
        qunsetenv(SimulatedUsbBus::DescriptionVariable);
        if (where != "folder")
            qputenv(SimulatedUsbBus::DescriptionVariable, path.toLocal8Bit());
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        // ignoreMessage fails the test if this exact warning is not logged, so the run log must
        // match descriptionRefusal.
        if (!refusal.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable("Simulated amplifiers not plugged: " + path + refusal));
        bus.plugDefaultAmplifiers();
        QCOMPARE(bus.descriptionRefusal(), refusal.isEmpty() ? QString() : path + refusal);
        QCOMPARE(bus.baseSerials(), refusal.isEmpty() ? QStringList{"CTessa1"} : QStringList{});
    }

    void describedAmplifier()
    {
        const DeviceTable table("tessa,1,7,t.ccf2,\ncmira,b,0,m.ccf2,\n");
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        QString why;
        QVERIFY(bus.loadDescriptionText("CTessa1 layout=6,2,0,65535,2,0xFFFF55AA,10,4,0,65534,0.1,5"
                                        " version=2 subversion=1 firmware=7 interface=A gain=1.5 offset=0.25"
                                        " vcoffsets=1.5,-2 vc=-10 rate=1000\n"
                                        "CMira2 layout=3,2,0,65535,2,0,1",
                                        &why));
        QCOMPARE(bus.baseSerials(), QStringList({"CTessa1", "CMira2"}));
        auto amp = bus.amplifier("CTessa1");
        QCOMPARE(amp->dataInterface(), QChar('A'));
        QCOMPARE(amp->rate(), 1000.0);
        QCOMPARE(amp->holdingVoltage(), -10.0);
        const auto m = amp->memory();
        // Version 2 in the high byte and subversion 1 in the low byte.
        QCOMPARE(m[116], quint16(0x0201));
        QCOMPARE(m[117], quint16(7));
        // vcoffsets are stored in hundredths: 1.5 is 150 and -2 is -200.
        QCOMPARE(m[123], quint16(150));
        QCOMPARE(m[124], quint16(qint16(-200)));
        float gain;
        // The gain float spans words 71 and 72, low half first; its bits are copied, not
        // converted.
        const quint32 bits = quint32(m[11 + 8 * 3 + 32 + 4]) | (quint32(m[12 + 8 * 3 + 32 + 4]) << 16);
        std::memcpy(&gain, &bits, 4);
        QCOMPARE(gain, 1.5f);
        // Default memory: placeholder voltage offsets.
        QCOMPARE(bus.amplifier("CMira2")->memory()[123], quint16(qint16(-1000)));
    }

    // clock=<ppm>: the amplifier samples by its own crystal, so it makes
    // rate × (1 + ppm·1e-6) instants a second of the computer's, through a
    // full buffer too, and its frames count them.
    void ownSampleClock_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::newRow("the computer's") << 0.0;
        QTest::newRow("1 % slow") << -10000.0;
        QTest::newRow("1 % fast") << 10000.0;
    }
    void ownSampleClock()
    {
        QFETCH(double, ppm);
        ManualClock clock;
        SimulatedUsbBus bus(&clock);
        QString why;
        // 4-byte values: the sample counter (position 5) does not wrap here.
        QVERIFY2(bus.loadDescriptionText(QString("CTessa1 layout=6,4,0,65535,2,0xFFFF55AA,10,4,0,65534,0.1,5"
                                                  " rate=10000 chunk=1:1 clock=%1").arg(ppm),
                                         &why),
                 qPrintable(why));
        auto amp = bus.amplifier("CTessa1");
        const int every = 10;
        // With 4-byte values a frame is 6 × 4 × 10 + 2 = 242 bytes.
        const int frame = amp->layout().packetSize();
        UsbLink::Handle h = 0;
        QCOMPARE(bus.openBySerial("CTessa1B", &h), UsbLink::Status(UsbLink::Ok));
        QByteArray read;
        // Five seconds are read in full.
        for (int s = 0; s < 5; ++s) {
            clock.advanceMs(1000);
            read += drain(bus, h);
        }
        // A starved reader: the full buffer drops by the amplifier's clock too.
        amp->setBacklogLimit(100 * frame);
        // For 3 s there is room for only 100 frames, and the instants beyond that are dropped.
        clock.advanceMs(3000);
        read += drain(bus, h);
        // The default bound is back for the last two seconds.
        amp->setBacklogLimit(Amp::DefaultBacklogLimit);
        for (int s = 0; s < 2; ++s) {
            clock.advanceMs(1000);
            read += drain(bus, h);
        }
        // 10 s at 10 kHz scaled by the clock offset: 100000 instants, 99000 at -10000 ppm and
        // 101000 at +10000 ppm.
        const qint64 expected = qRound64(10000 * 10 * (1 + ppm * 1e-6));
        const qint64 sampled = amp->sampledInstants();
        // Allows one frame's worth of instants either way.
        QVERIFY2(std::abs(sampled - expected) <= every,
                 qPrintable(QString("%1 instants sampled, %2 expected").arg(sampled).arg(expected)));
        QVERIFY(amp->droppedInstants() > 0);
        QCOMPARE(read.size() % frame, 0);
        // Every sampled instant is either in a frame that was read or counted as dropped.
        QCOMPARE(read.size() / frame * every + amp->droppedInstants(), sampled);
        // The last 4 bytes are the counter of the last instant read, numbered from 0, so sampled -
        // 1 shows the final drain left nothing behind.
        QCOMPARE(valueAt(read, read.size() - 4, 4), quint64(sampled - 1));
    }
};

QTEST_GUILESS_MAIN(TestSimulatedBus)
#include "tst_simulatedbus.moc"
