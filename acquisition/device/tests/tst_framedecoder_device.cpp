// The device's read pass over the simulated link, with the manual clock:
// conversion of both device kinds, pacing, reads bounded by the byte ring and
// exact accounting of sync losses.
#include "acquisition/device/AutoCalibratingFtdiDevice.h"
#include "acquisition/device/EEProm.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "common/widgets/ScriptedSeam.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

using Amp = SimulatedAmplifier;

namespace {

// Four currents, the voltage, the raw instant counter; 4 sync bytes, 8 instants per frame.
constexpr int Every = 8;
constexpr int Channels = 6;
constexpr int VcPos = 4;
constexpr int RawPos = 5;
constexpr int PacketSize = 2 * Channels * Every + 4;

std::unique_ptr<Config> makeConfig(int minVal = 0, int maxVal = 65535)
{
    auto c = std::make_unique<Config>();
    for (int id = 0; id < 2; ++id) {
        ProtocolRecord &p = c->protocols[size_t(id)];
        p.id = id;
        p.channels = Channels;
        p.channelBytes = 2;
        p.minVal = minVal;
        p.maxVal = maxVal;
        p.syncBytes = 4;
        p.syncWord = 0x5AA5F00F;
        p.syncEvery = Every;
        p.vcPosition = VcPos;
        p.vcLow = 0;
        p.vcHigh = 65535;
        p.vcScale = id == 0 ? 0.015625f : 0.03125f;
        p.vcChannels = 1;
        p.noDitherPosition = RawPos;
        p.noDitherChannels = 1;
    }
    c->selectProtocol(0);
    c->driver.ftdiInterface = 1;
    c->maxRangeIndex = 1;
    c->createConfBytes(4);
    return c;
}

// Codes whose high bytes stay below 0x50, so no sync field (A5 5A 0F F0) appears inside frames.
quint64 codeOf(qint64 instant, int pos)
{
    if (pos == VcPos)
        return 0x2000 + quint64(instant % 7);
    if (pos == RawPos)
        return quint64(instant & 0x3FFF);
    return quint64((instant * 5 + pos * 977) % 0x4000);
}

struct Rig {
    ManualClock clock;
    SimulatedUsbBus bus{&clock};
    ScopedUsbLink link{&bus};
    ScriptedSeam seam;
    std::shared_ptr<Amp> amp;
    std::unique_ptr<Config> config;
    std::unique_ptr<FtdiEEProm56> memory;
    std::unique_ptr<FtdiDevice> device;
    double rate = 10000;

    explicit Rig(bool autoCalibrating = false, int minVal = 0, int maxVal = 65535) : config(makeConfig(minVal, maxVal))
    {
        amp = std::make_shared<Amp>("CTessa0042", Amp::Layout::fromProtocol(config->protocols[0]), rate);
        amp->setSignalSource(codeOf);
        amp->setChunking(1, 1);
        bus.plug(amp);
        memory = std::make_unique<FtdiEEProm56>("CTessa0042");
        if (autoCalibrating)
            device = std::make_unique<AutoCalibratingFtdiDevice>("CTessa0042", config.get(), memory.get());
        else
            device = std::make_unique<FtdiDevice>("CTessa0042", config.get(), memory.get());
        device->setDitherSeed(7u);
    }
    BufferManager<DataPacket> &ring() { return device->getBuffer(); }
    void advanceFrames(int frames) { clock.advanceNs(qint64(frames * Every / rate * 1e9) + 1); }
    // Read passes until every frame made is decoded but the last (waiting for its sync).
    void drain()
    {
        for (int i = 0; i < 100; ++i) {
            QVERIFY(device->addData(ring()));
            if (device->decoder().packetsMade() == quint64(amp->producedInstants() - Every))
                return;
        }
        QFAIL("frames left undecoded");
    }
    std::vector<DataPacket> packets()
    {
        std::vector<DataPacket> out;
        DataPacket block[128];
        while (ring().filledCount() >= 128) {
            ring().getBlock(block);
            out.insert(out.end(), block, block + 128);
        }
        for (int i = 0; i < device->decoder().stagedCount(); ++i)
            out.push_back(device->decoder().staged(i));
        return out;
    }
};

} // namespace

class TestFrameDecoderDevice : public QObject
{
    Q_OBJECT

private slots:
    void conversionOfBothKinds_data()
    {
        QTest::addColumn<bool>("autoCalibrating");
        QTest::addColumn<float>("rangeMax");
        QTest::addColumn<int>("rangeIndex");
        QTest::addColumn<int>("mode");
        QTest::addColumn<float>("openInput");
        QTest::addColumn<float>("x");
        QTest::addColumn<float>("expected");
        // Codes 100..500: half span 200. Memory pair rangeIndex + 2 x mode holds
        // gain 2, offset 3 (pair 0) and gain 0.5, offset 10 (pair 3).
        // a = max / 200 x gain, b = (offset - max) x gain - open input.
        QTest::newRow("memory, pair 0") << false << 200.0f << 0 << 0 << 1.5f << 100.0f << -195.5f;
        QTest::newRow("memory, pair 3") << false << 400.0f << 1 << 1 << 5.0f << 300.0f << 100.0f;
        // (x - minval) x max / 200 - (open input + max).
        QTest::newRow("auto, range 0") << true << 200.0f << 0 << 0 << 1.5f << 350.0f << 48.5f;
        QTest::newRow("auto, range 1 fast") << true << 400.0f << 1 << 1 << 5.0f << 300.0f << -5.0f;
    }
    void conversionOfBothKinds()
    {
        QFETCH(bool, autoCalibrating);
        QFETCH(float, rangeMax);
        QFETCH(int, rangeIndex);
        QFETCH(int, mode);
        QFETCH(float, openInput);
        QFETCH(float, x);
        QFETCH(float, expected);
        Rig r(autoCalibrating, 100, 500);
        for (int c = 0; c < 4; ++c) {
            r.amp->setCalibrationPair(c, 0, 0, 2.0f, 3.0f);
            r.amp->setCalibrationPair(c, 1, 1, 0.5f, 10.0f);
        }
        QVERIFY(r.memory->loadData());
        QVERIFY(r.device->openConnection(false));
        // Offsets table: 2 ranges, 2 modes, 4 channels; channel 2's entry for this range and mode.
        QList<double> offsets{2, 2, 4};
        for (int i = 0; i < 16; ++i)
            offsets << 0.0;
        offsets[3 + 2 + (rangeIndex * 2 + mode) * 4] = openInput;
        r.config->offsets = offsets;
        r.device->onApplyOffsetsCorrection(true);
        r.config->setRange(CurrentRange_t{rangeMax, "nA", rangeIndex});
        r.config->setMode(mode);
        r.device->onRangeChanged();
        r.device->onModeChanged();
        r.device->refreshParameters();
        QCOMPARE(r.device->calculateValue(x, 2), expected);
        // Channels without the open-input entry.
        QCOMPARE(r.device->calculateValue(x, 1), expected + openInput);
        QCOMPARE(r.device->calculateValue(32768.0f, -1), 0.0078125f);
        QCOMPARE(r.device->calculateValue(1234.0f, -2), 1234.0f);
        // With the correction off the entry is not subtracted.
        r.device->onApplyOffsetsCorrection(false);
        r.device->refreshParameters();
        QCOMPARE(r.device->calculateValue(x, 2), expected + openInput);
    }

    // What the read pass puts into the ring is calculateValue of code + dither.
    void decodedPacketsMatchTheConversion()
    {
        Rig r;
        r.amp->setCalibrationPair(0, 0, 0, 1.25f, 0.5f);
        r.amp->setCalibrationPair(3, 0, 0, 0.75f, -2.0f);
        QVERIFY(r.memory->loadData());
        QVERIFY(r.device->openConnection(false));
        r.device->onRangeChanged();
        r.advanceFrames(40);
        r.drain();
        const std::vector<DataPacket> out = r.packets();
        QCOMPARE(int(out.size()), 39 * Every);
        const std::vector<float> &dither = r.device->ditherTable();
        size_t d = 0;
        for (int i = 0; i < int(out.size()); ++i) {
            const DataPacket &p = out[size_t(i)];
            QCOMPARE(p.getCurrentChannelsCount(), 5);
            for (int k = 0; k < 4; ++k)
                QCOMPARE(p.getValue(k), r.device->calculateValue(float(codeOf(i, k)) + dither[d++], k));
            QCOMPARE(p.getValue(4), float(codeOf(i, RawPos)));
            QCOMPARE(p.vc, 0.015625f * float(codeOf(i, VcPos)) - 0.5f * 65535.0f * 0.015625f);
        }
    }

    // The voltage fields follow a protocol switch from the next frame on.
    void voltageFollowsTheActiveProtocol()
    {
        Rig r;
        QVERIFY(r.device->openConnection(false));
        r.advanceFrames(10);
        r.drain();
        const int before = int(r.device->decoder().packetsMade());
        CONF_MASK m;
        m.protocol = 1;
        r.config->applySingleMask(m);
        r.advanceFrames(10);
        r.drain();
        const std::vector<DataPacket> out = r.packets();
        QCOMPARE(int(out.size()), 19 * Every);
        QCOMPARE(out[size_t(before - 1)].vc, FrameDecoder::voltage(float(codeOf(before - 1, VcPos)), {VcPos, 0, 65535, 0.015625f, RawPos}));
        // The frame that waited for its sync is converted after the switch.
        QCOMPARE(out[size_t(before)].vc, FrameDecoder::voltage(float(codeOf(before, VcPos)), {VcPos, 0, 65535, 0.03125f, RawPos}));
    }

    void pacing()
    {
        Rig r;
        QCOMPARE(r.device->pacing().minimumFrames, 10);
        QCOMPARE(r.device->pacing().pauseMs, 2);
        // A rate that arrives before the first open takes effect with the layout.
        r.device->onSamplingRateChanged(10000, 40000);
        QVERIFY(r.device->openConnection(false));
        const FrameDecoder::Pacing expected = FrameDecoder::pacing(40000, Every, PacketSize);
        QCOMPARE(r.device->pacing().minimumFrames, expected.minimumFrames);   // 21: 2048 bytes
        QCOMPARE(r.device->pacing().pauseMs, expected.pauseMs);
        QCOMPARE(expected.minimumFrames, 21);
        QCOMPARE(expected.pauseMs, 3);
        r.device->onSamplingRateChanged(1000, 1000);
        QCOMPARE(r.device->pacing().minimumFrames, 2);
        QCOMPARE(r.device->pacing().pauseMs, 8);
    }

    void tooFewFramesMeansNoRead()
    {
        Rig r;
        QVERIFY(r.device->openConnection(false));
        r.advanceFrames(9);                       // minimum: 10 frames
        QVERIFY(r.device->addData(r.ring()));
        QCOMPARE(r.device->decoder().writePosition(), 0u);
        r.advanceFrames(1);
        QVERIFY(r.device->addData(r.ring()));
        QCOMPARE(r.device->decoder().writePosition(), quint32(10 * PacketSize));
        QCOMPARE(int(r.device->decoder().packetsMade()), 9 * Every);
    }

    // A queue larger than the byte ring is read over several passes, in order.
    void readsAtMostTheFreeSpace()
    {
        Rig r;
        QVERIFY(r.device->openConnection(false));
        r.amp->setBacklogLimit(8 << 20);
        r.amp->injectBacklog(3 << 20);
        const qint64 instants = r.amp->producedInstants();
        QVERIFY(instants * PacketSize / Every > 3 << 20);
        QVERIFY(r.device->addData(r.ring()));
        // The first pass fills the ring exactly; the rest waits in the link.
        QCOMPARE(r.device->decoder().writePosition(), 0u);
        QCOMPARE(int(r.device->decoder().packetsMade()), (int(FrameDecoder::RingSize) - 4) / PacketSize * Every);
        for (int i = 0; i < 3; ++i)
            QVERIFY(r.device->addData(r.ring()));
        // The backlog's tail and a few more frames.
        r.advanceFrames(20);
        r.drain();
        const std::vector<DataPacket> out = r.packets();
        QCOMPARE(qint64(out.size()), instants + 20 * Every - Every);
        for (int i = 0; i < int(out.size()); ++i)
            if (int(out[size_t(i)].getValue(4)) != (i & 0x3FFF))
                QFAIL(qPrintable(QString("packet %1 holds instant %2").arg(i).arg(out[size_t(i)].getValue(4))));
        QCOMPARE(int(r.device->decoder().syncLosses()), 0);
    }

    // Garbage after every k-th frame: one loss per injection, syncevery packets each.
    void syncLossAccounting_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<int>("injections");
        QTest::addColumn<int>("garbage");
        QTest::newRow("every 5th frame, 3 bytes") << 5 << 20 << 3;
        QTest::newRow("every 2nd frame, 1 byte") << 2 << 30 << 1;
        QTest::newRow("every 50th frame, 500 bytes") << 50 << 8 << 500;
    }
    void syncLossAccounting()
    {
        QFETCH(int, k);
        QFETCH(int, injections);
        QFETCH(int, garbage);
        Rig r;
        QVERIFY(r.device->openConnection(false));
        r.device->onSamplingRateChanged(r.rate, r.rate);
        QSignalSpy lost(r.device.get(), &Device::outOfSync);
        for (int i = 0; i < injections; ++i) {
            r.advanceFrames(k);
            r.amp->queued(r.clock.nowNs());       // the k frames are made before the garbage
            r.amp->injectGarbage(garbage);
            QVERIFY(r.device->addData(r.ring()));
        }
        // Enough clean frames after the last garbage for a read.
        const int tail = 2 * r.device->pacing().minimumFrames;
        r.advanceFrames(tail);
        for (int i = 0; i < 3; ++i)
            QVERIFY(r.device->addData(r.ring()));
        QCOMPARE(lost.count(), injections);
        const std::vector<DataPacket> out = r.packets();
        // Every instant made, minus the frame before each garbage and the last frame (waiting for its sync).
        const qint64 made = r.amp->producedInstants();
        QCOMPARE(made, qint64((injections * k + tail) * Every));
        QCOMPARE(qint64(out.size()), made - Every - qint64(injections) * Every);
        int lostInstants = 0;
        int expected = 0;
        for (const DataPacket &p : out) {
            const int instant = int(p.getValue(4));
            QVERIFY(instant >= expected);
            lostInstants += instant - expected;
            expected = instant + 1;
        }
        QCOMPARE(lostInstants, injections * Every);
    }
};

QTEST_GUILESS_MAIN(TestFrameDecoderDevice)
#include "tst_framedecoder_device.moc"
