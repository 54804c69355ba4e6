// A recording through the device list model on a device that only counts
// its packets up: where the recording begins when the stream is fast, and
// where its lab-book entries fall at a rate other than 1 kHz; on one that
// follows the amplifier's clock, what its files hold between the two acts.
#include "acquisition/shell/DeviceConfigModel.h"
#include "helper_fakedevice.h"
#include "common/pipeline/SeamClock.h"
#include "common/testsupport/Consumers.h"
#include "helper_fakewriter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// A writer that notes the values it writes (the device counts them up from
// its first packet, as the ring numbers them) and when it was started.
class CheckingWriter : public DataWriter
{
public:
    CheckingWriter() : DataWriter(1, 1, 10000.0, {}) {}
    ~CheckingWriter() override
    {
        stop();
        waitForWorker();
    }
    QString getExtension() const override { return ".checked"; }
    void start() override
    {
        DataWriter::start();
        started = true;
    }

    std::atomic<bool> started{false};
    // Read once the stop has returned.
    qint64 first = -1;
    qint64 last = -1;
    bool contiguous = true;

protected:
    bool openFirstFiles() override { return true; }
    void writeBatch(std::vector<DataPacket> *batch, int n) override
    {
        for (int i = 0; i < n; ++i) {
            const qint64 v = qint64((*batch)[size_t(i)].getValue(0));
            if (first >= 0 && v != last + 1)
                contiguous = false;
            if (first < 0)
                first = v;
            last = v;
        }
        addWrittenSamples(n);
        checkForAutomaticStop();
    }
};

// A device that tells which ring numbers it has settled: a gap it found
// waits for the look at the queue after it (a busy machine).
class SettlingDevice : public FakeDevice
{
public:
    using FakeDevice::FakeDevice;
    bool instantAnchor(InstantAnchor *out) const override
    {
        out->ring = made.load();
        out->instant = double(made.load());
        out->logEnd = streamGaps().end();
        out->settledRing = settledRing.load();
        return true;
    }
    std::atomic<quint64> settledRing{std::numeric_limits<quint64>::max()};
};

// A recording at 50 kHz through the model on a device that counts its
// packets up, started and written for a few seconds.
struct Recording50k {
    static constexpr double Rate = 50000;
    QTemporaryDir dir;
    DeviceConfigModel m;
    FakeDevice *device; // the model's
    FakeWriter w;
    quint64 from = 0;

    explicit Recording50k(FakeDevice *d) : device(d)
    {
        device->producing = true;
        device->blocksPerPass = 8;
        device->budget = 0;
        m.addDevice(device);
        m.setSelectedDeviceIndex(0);
    }
    bool start(const QString &name, quint64 seconds)
    {
        if (!m.connectDevice())
            return false;
        m.onSamplingRateChanged(Rate, Rate);
        w.setFileDir(dir.path() + "/");
        w.setFileName(name);
        if (!w.startSaving("", {}))
            return false;
        m.startRecording(&w);
        from = m.recordingFrom();
        device->budget = from + seconds * quint64(Rate);
        return QTest::qWaitFor([&] { return w.getWrittenSamples() == seconds * quint64(Rate); }, 30000);
    }
};

bool waitForMade(const FakeDevice &device, quint64 made)
{
    return QTest::qWaitFor([&] { return device.made.load() >= made; }, 30000);
}

// The seam's clock where the test sets it: the acts' moments.
class SetClock : public SeamClock
{
public:
    SetClock() { SeamClock::install(this); }
    ~SetClock() override { SeamClock::install(nullptr); }
    qint64 nowMs() const override { return ms.load(); }
    std::atomic<qint64> ms{0};
};

// A device that follows the amplifier's clock at 50 kHz: the packet numbered
// n was sampled at instant n and what the log lost before it; the clock
// reads `instantAtZero` at 0 ms of the seam's clock. It has settled what it
// made. Its anchor may come only once `anchorShown`, its first counting a
// ring drop of `dropAtAnchor` logged as it is read (the device thread
// between two looks of the recording).
class ClockedDevice : public FakeDevice
{
public:
    static constexpr double PerMs = 50;
    using FakeDevice::FakeDevice;
    bool followsAmplifierClock() const override { return true; }
    bool instantAnchor(InstantAnchor *out) const override
    {
        if (!anchorShown.load())
            return false;
        if (const quint64 drop = dropAtAnchor.exchange(0)) {
            StreamGapLog::Gap gap;
            gap.source = StreamGapLog::Gap::Ring;
            gap.ringPosition = made.load();
            gap.instants = drop;
            log->add(gap);
            lost += drop;
        }
        out->ring = made.load();
        out->instant = double(out->ring + lost.load());
        out->logEnd = log->end();
        out->settledRing = out->ring;
        return true;
    }
    bool readClock(qint64 ms, ClockReading *out) const override
    {
        if (!readable.load())
            return false;
        *out = ClockReading();
        out->instant = instantAtZero.load() + double(ms) * PerMs + off.load();
        out->slack = slack.load();
        out->width = width.load();
        out->basis = basis.load();
        return true;
    }
    // Its readings, for now: off by as much, give or take slack and width,
    // on a basis; none at all.
    void readings(double o, double s, double w, quint64 b = 0, bool r = true)
    {
        off = o;
        slack = s;
        width = w;
        basis = b;
        readable = r;
    }
    bool instantAt(qint64 ms, double *instant) const override
    {
        ClockReading r;
        readClock(ms, &r);
        *instant = r.instant;
        return true;
    }
    // By its crystal alone, `crystalMore` more than its count.
    bool instantsBetween(qint64 fromMs, qint64 toMs, double *instants, double *slack) const override
    {
        *instants = double(toMs - fromMs) * PerMs + double(crystalMore.load());
        *slack = 0;
        return true;
    }
    std::atomic<double> instantAtZero{0};
    std::atomic<double> off{0};
    std::atomic<double> slack{0};
    std::atomic<double> width{0};
    std::atomic<quint64> basis{0};
    std::atomic<bool> readable{true};
    std::atomic<quint64> crystalMore{0};
    std::atomic<bool> anchorShown{true};
    mutable std::atomic<quint64> dropAtAnchor{0};

private:
    StreamGapLog *log = &streamGaps();
    mutable std::atomic<quint64> lost{0};
};

} // namespace

class TestRecordingModel : public QObject
{
    Q_OBJECT

private slots:
    // A start while the stream is being offered (the manager holds its list
    // lock) and the device goes on putting fast: the recording's first
    // packet is the one its start numbers, and its files hold every packet
    // from there to its stop, none left out. A number read before the
    // writer is listed would let the blocks put meanwhile go by.
    void startMissesNoPacket()
    {
        QTemporaryDir dir;
        DeviceConfigModel m;
        auto *device = new FakeDevice("CTessa0107");
        device->producing = true;
        device->budget = 0;
        m.addDevice(device);
        m.setSelectedDeviceIndex(0);
        QVERIFY(m.connectDevice());
        DeviceManager *manager = m.getManager();
        LockHolder holder;
        manager->addConsumer(&holder);
        // Off the stream however the test ends: the manager deletes what it lists.
        struct Unlist {
            DeviceManager *manager;
            LockHolder *holder;
            ~Unlist()
            {
                holder->open();
                manager->removeConsumer(holder);
            }
        } unlist{manager, &holder};
        const quint64 block = BufferManager<DataPacket>::BlockSize;
        // Several rounds: the start may win the lock before the blocks put meanwhile.
        for (int round = 0; round < 6; ++round) {
            const quint64 made = device->made.load();
            holder.close();
            device->budget = made + block;
            QVERIFY(holder.waitUntilHolding());
            CheckingWriter w;
            w.setFileDir(dir.path() + "/");
            w.setFileName(QString("start%1").arg(round));
            QVERIFY(w.startSaving("", {}));
            // Once the start is under way, blocks are put while it waits for the lock.
            std::thread putter([&] {
                while (!w.started.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                device->budget = made + 9 * block;
                while (manager->producedPackets() < made + 9 * block)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                holder.open();
            });
            m.startRecording(&w);
            putter.join();
            QVERIFY(m.isRecording());
            device->budget = made + 64 * block;
            QVERIFY(waitForMade(*device, made + 64 * block));
            QTRY_VERIFY_WITH_TIMEOUT(manager->offeredPackets() >= made + 64 * block, 30000);
            m.stopRecording();

            const quint64 from = m.recordingFrom();
            const quint64 until = m.recordingUntil();
            QCOMPARE(until, made + 64 * block);
            QVERIFY2(w.first >= 0, "nothing written");
            QVERIFY(w.contiguous);
            QCOMPARE(quint64(w.first), from);
            QCOMPARE(quint64(w.last), until - 1);
            QCOMPARE(w.getWrittenSamples(), until - from);
            QCOMPARE(m.recordingLeftOut(), quint64(0));
        }
    }

    // At 50 kHz gaps less than a second of samples (50,000) apart make one
    // entry, at the last of them, counting both; farther apart, one each.
    void entriesJoinWithinASecondOfSamples_data()
    {
        QTest::addColumn<quint64>("second"); // the first gap lies at sample 50,000
        QTest::addColumn<QList<qint64>>("fileMs");
        QTest::addColumn<QStringList>("counts");
        QTest::newRow("5,000 samples apart: one") << quint64(55000) << QList<qint64>{1100} << QStringList{"300"};
        QTest::newRow("0.9 s apart: one") << quint64(95000) << QList<qint64>{1900} << QStringList{"300"};
        QTest::newRow("1.5 s apart: two") << quint64(125000) << QList<qint64>{1000, 2500}
                                          << QStringList{"100", "200"};
    }
    void entriesJoinWithinASecondOfSamples()
    {
        QFETCH(quint64, second);
        QFETCH(QList<qint64>, fileMs);
        QFETCH(QStringList, counts);
        Recording50k r(new FakeDevice("CZenob0016"));
        QVERIFY(r.start("joined", 4));
        DeviceConfigModel &m = r.m;
        const quint64 from = r.from;
        FakeDevice *device = r.device;
        QSignalSpy gaps(&m, &DeviceConfigModel::recordingGap);
        // Both found at once, as the device logs them (one poll takes both).
        for (const auto &at : {std::make_pair(quint64(50000), quint64(100)), std::make_pair(second, quint64(200))}) {
            StreamGapLog::Gap gap;
            gap.source = StreamGapLog::Gap::Amplifier;
            gap.ringPosition = from + at.first;
            gap.instants = at.second;
            device->streamGaps().add(gap);
        }
        m.stopRecording();

        QList<qint64> ms;
        QStringList said;
        for (const QList<QVariant> &signal : gaps) {
            ms << signal.at(0).toLongLong();
            said << signal.at(2).toString().section(' ', 0, 0);
            QVERIFY2(signal.at(2).toString().endsWith("are missing before this point: the amplifier's buffer "
                                                      "overflowed while the program did not read it"),
                     qPrintable(signal.at(2).toString()));
        }
        QCOMPARE(ms, fileMs);
        QCOMPARE(said, counts);
        m.disconnectDevice();
    }

    // A gap of the amplifier's buffer before the stop's mark that the device
    // settles only once the writer is done still gets its entry and counts.
    void aGapSettledAfterTheWriterIsDone()
    {
        auto *device = new SettlingDevice("CZenob0016");
        Recording50k r(device);
        QVERIFY(r.start("settled", 2));
        DeviceConfigModel &m = r.m;
        const quint64 from = r.from;
        // Found at sample 50,000, settled 0.3 s into the stop.
        device->settledRing = from + 50000;
        QSignalSpy gaps(&m, &DeviceConfigModel::recordingGap);
        std::thread settler([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            StreamGapLog::Gap gap;
            gap.source = StreamGapLog::Gap::Amplifier;
            gap.ringPosition = from + 50000;
            gap.instants = 100;
            device->streamGaps().add(gap);
            device->settledRing = std::numeric_limits<quint64>::max();
        });
        m.stopRecording();
        settler.join();
        QCOMPARE(gaps.size(), 1);
        QCOMPARE(gaps.at(0).at(0).toLongLong(), qint64(1000));
        QVERIFY2(gaps.at(0).at(2).toString().startsWith("100 samples"), qPrintable(gaps.at(0).at(2).toString()));
        QCOMPARE(m.recordingLeftOut(), quint64(100));
        m.disconnectDevice();
    }

    // A recording on a device that follows the amplifier's clock, the acts
    // 40,000 instants apart: its files hold the packets sampled from the
    // start's act to the stop's, whatever the device tells late. It makes
    // packets only after it sampled them, `behind` the start's act then,
    // `madeBeforeFiles` more before the files are made, `filesMs` later.
    void filesBetweenTheActs_data()
    {
        const QList<double> tight{0, 0, 0, 1};
        QTest::addColumn<quint64>("behind");
        QTest::addColumn<quint64>("madeBeforeFiles");
        QTest::addColumn<qint64>("filesMs");
        QTest::addColumn<quint64>("anchorDrop");  // the device's anchor only once the files exist, with a drop
        QTest::addColumn<quint64>("crystalMore"); // between the acts, than the count
        QTest::addColumn<quint64>("dropBeforeAct"); // at the writer's first packet, logged before the act
        // The start's act read (until its files exist) so far off, give or
        // take slack and width, on basis 0 (readable: at all); tight and on
        // basis 0 afterwards unless `rebased`.
        QTest::addColumn<QList<double>>("firstReading"); // off, slack, width, readable
        QTest::addColumn<quint64>("first");       // from the writer's first packet
        QTest::addColumn<quint64>("until");
        QTest::addColumn<quint64>("leftOut");
        // What is surely before the start goes while the opening waits: the
        // writer holds 4 s of packets (200,000) at most.
        QTest::newRow("behind by more than the writer holds")
            << quint64(250000) << quint64(150000) << qint64(0) << quint64(0) << quint64(0) << quint64(0) << tight
            << quint64(250000) << quint64(290000) << quint64(0);
        QTest::newRow("its files made a tenth of a second after the act")
            << quint64(1000) << quint64(20000) << qint64(100) << quint64(0) << quint64(0) << quint64(0) << tight
            << quint64(1000) << quint64(41000) << quint64(0);
        QTest::newRow("the device's first anchor counts a drop logged as it is read")
            << quint64(1000) << quint64(20000) << qint64(0) << quint64(500) << quint64(0) << quint64(0) << tight
            << quint64(1000) << quint64(40500) << quint64(500);
        // A loss the count never saw: the figure is the crystal's.
        QTest::newRow("the crystal tells 10,000 more between the acts than the count")
            << quint64(1000) << quint64(20000) << qint64(0) << quint64(0) << quint64(10000) << quint64(0) << tight
            << quint64(1000) << quint64(41000) << quint64(10000);
        // The act inside a drop the device logged just before it: what it
        // lost from the act on is the recording's.
        QTest::newRow("the act inside a drop logged just before it")
            << quint64(0) << quint64(20000) << qint64(0) << quint64(0) << quint64(0) << quint64(500) << tight
            << quint64(0) << quint64(39500) << quint64(500);
        // The act read wide at first (a rate just taken, the clock not
        // measured yet), tightly a moment later: the files begin at the act,
        // not where the wide reading surely lies, nothing said lost.
        QTest::newRow("the act read wide at first, tightly later")
            << quint64(1000) << quint64(20000) << qint64(0) << quint64(0) << quint64(0) << quint64(0)
            << QList<double>{2000, 5000, 0, 1} << quint64(1000) << quint64(41000) << quint64(0);
        // No reading at the act; the first, on a clock not measured yet,
        // lies 3000 late and may be 5000 off: what may be the recording's is
        // kept until a tighter one places the act.
        QTest::newRow("no reading at the act, a wide one later")
            << quint64(1000) << quint64(20000) << qint64(0) << quint64(0) << quint64(0) << quint64(0)
            << QList<double>{-1, 0, 0, 0} << quint64(1000) << quint64(41000) << quint64(0);
        // Read 3000 off on basis 0; the device then counts that moment on
        // basis 1 (a loss it knew only as its least lay before it): read again.
        // No reading at all until the stop: the writer, holding more than
        // it may, opens by itself with its first packet; the files begin
        // there, whatever the stop then places.
        QTest::newRow("no reading until the stop, the writer opened by itself")
            << quint64(250000) << quint64(150000) << qint64(0) << quint64(0) << quint64(0) << quint64(0)
            << QList<double>{0, 0, 0, 3} << quint64(0) << quint64(290000) << quint64(0);
        QTest::newRow("the act read again on a new basis")
            << quint64(1000) << quint64(20000) << qint64(0) << quint64(0) << quint64(0) << quint64(0)
            << QList<double>{3000, 0, 0, 2} << quint64(1000) << quint64(41000) << quint64(0);
    }
    void filesBetweenTheActs()
    {
        QFETCH(quint64, behind);
        QFETCH(quint64, madeBeforeFiles);
        QFETCH(qint64, filesMs);
        QFETCH(quint64, anchorDrop);
        QFETCH(quint64, crystalMore);
        QFETCH(quint64, dropBeforeAct);
        QFETCH(QList<double>, firstReading);
        QFETCH(quint64, first);
        QFETCH(quint64, until);
        QFETCH(quint64, leftOut);
        SetClock clock;
        QTemporaryDir dir;
        DeviceConfigModel m;
        auto *device = new ClockedDevice("CZenob0016");
        device->producing = true;
        device->blocksPerPass = 8;
        device->budget = 8 * quint64(BufferManager<DataPacket>::BlockSize);
        m.addDevice(device);
        m.setSelectedDeviceIndex(0);
        QVERIFY(m.connectDevice());
        m.onSamplingRateChanged(Recording50k::Rate, Recording50k::Rate);
        DeviceManager *manager = m.getManager();
        auto madeAndOffered = [&](quint64 n) {
            device->budget = n;
            return waitForMade(*device, n) && QTest::qWaitFor([&] { return manager->offeredPackets() >= n; }, 30000);
        };
        QVERIFY(madeAndOffered(device->budget.load()));
        const quint64 from = device->made.load();
        if (dropBeforeAct > 0) {
            // Logged at the next packet, `from`, as the device reads its anchor.
            device->dropAtAnchor = dropBeforeAct;
            Device::InstantAnchor a;
            device->instantAnchor(&a);
        }
        // The start's act at 1,000 ms.
        clock.ms = 1000;
        device->instantAtZero = double(from + behind) - 1000 * ClockedDevice::PerMs;
        // readable 0: none at the act, a wide one (3000 late, 5000 of
        // slack) once the files exist; 2: on basis 0 at first, and basis 1 once
        // the files exist (the device's anchor shown only then, so that the
        // opening waits for it).
        const bool noneAtTheAct = firstReading.at(3) == 0;
        const bool rebased = firstReading.at(3) == 2;
        const bool noneUntilTheStop = firstReading.at(3) == 3;
        device->anchorShown = anchorDrop == 0 && !rebased;
        device->crystalMore = crystalMore;
        device->readings(firstReading.at(0), firstReading.at(1), firstReading.at(2), 0,
                         !noneAtTheAct && !noneUntilTheStop);
        CheckingWriter w;
        w.setFileDir(dir.path() + "/");
        w.setFileName("between");
        m.beginRecording(&w);
        QVERIFY(madeAndOffered(from + madeBeforeFiles));
        clock.ms += filesMs;
        if (noneAtTheAct)
            device->readings(3000, 5000, 0);
        if (rebased)
            device->readings(0, 0, 0, 1);
        QVERIFY(w.startSaving("", {}));
        device->dropAtAnchor = anchorDrop;
        device->anchorShown = true;
        QSignalSpy said(&m, &DeviceConfigModel::recordingGap);
        m.startRecording(&w);
        QTest::qWait(50);
        device->readings(0, 0, 0, rebased ? 1 : 0, !noneUntilTheStop);
        QVERIFY(madeAndOffered(from + behind + 20000));

        // The stop's act, 40,000 instants after the start's; the device
        // makes the rest after it.
        clock.ms = 1000 + qint64(40000 / ClockedDevice::PerMs);
        connect(&m, &DeviceConfigModel::recordingStopping, this, [&] {
            device->budget = from + behind + 60000;
            device->readings(0, 0, 0);
        });
        m.stopRecording();
        QVERIFY(!m.isRecording());
        QVERIFY2(w.first >= 0, "nothing written");
        QCOMPARE(quint64(w.first) - from, first);
        QCOMPARE(quint64(w.last) + 1 - from, until);
        QVERIFY(w.contiguous);
        QCOMPARE(m.recordingFrom() - from, first);
        QCOMPARE(m.recordingUntil() - from, until);
        QCOMPARE(m.recordingLeftOut(), leftOut);
        if (dropBeforeAct > 0) {
            // Said where it was lost: at the files' start.
            QCOMPARE(said.size(), 1);
            QCOMPARE(said.at(0).at(0).toLongLong(), qint64(0));
            QVERIFY2(said.at(0).at(2).toString().startsWith(QString("%1 samples").arg(dropBeforeAct)),
                     qPrintable(said.at(0).at(2).toString()));
        }
        m.disconnectDevice();
    }
};

QTEST_MAIN(TestRecordingModel)
#include "tst_recordingmodel.moc"
