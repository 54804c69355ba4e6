/*
 * Tests the bit-rate meter, which turns a count of packets handed over in a timed interval into a
 * rate text and picks the configured frequency nearest the measured packet rate. Each packet
 * counts as channelBytes × channels × 8 bits from the constructor, so packet contents and width do
 * not matter here. Rates are set through onSamplingRateChanged and onOversamplingRatioChanged, and
 * results are read through the bitRateEstimation and rateChanged signals and the getters.
 */
#include "acquisition/display/BitRateCalculator.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <mutex>

namespace {

// The packets are four-channel but their bit size comes from the meter's constructor, so only
// their number is measured.
std::vector<DataPacket> packets(int count)
{
    return std::vector<DataPacket>(size_t(count), DataPacket(4, 1));
}

} // namespace

class TestBitRateCalculator : public QObject
{
    Q_OBJECT

private slots:
    void units_data()
    {
        QTest::addColumn<double>("bits");
        QTest::addColumn<QString>("text");
        // Units step by 1024 only once a value exceeds the unit: 1024 stays in Bit/s, 1025 / 1024
        // shows as 1.00 kBit/s, and 12800 / 1024 = 12.50.
        QTest::newRow("1024 stays") << 1024.0 << "1024.00 Bit/s";
        QTest::newRow("1025 steps up") << 1025.0 << "1.00 kBit/s";
        QTest::newRow("12800") << 12800.0 << "12.50 kBit/s";
        QTest::newRow("1024 k stays") << 1048576.0 << "1024.00 kBit/s";
        QTest::newRow("mega") << 1048577.0 << "1.00 MBit/s";
        QTest::newRow("giga") << 3.0 * 1073741824.0 << "3.00 GBit/s";
        QTest::newRow("nothing") << 0.0 << "0.00 Bit/s";
    }
    void units()
    {
        QFETCH(double, bits);
        QFETCH(QString, text);
        QCOMPARE(BitRateCalculator::bitRateText(bits), text);
    }

    void nominal_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<double>("nominal");
        // Below 45000 the nominal value is the frequency × 1.024, rounded, for example 4882.8125 ×
        // 1.024 = 5000 and 44999 × 1.024 = 46078.976 → 46079; from 45000 up it is left as it is.
        QTest::newRow("1220.703125") << 1220.703125 << 1250.0;
        QTest::newRow("4882.8125") << 4882.8125 << 5000.0;
        QTest::newRow("39062.5") << 39062.5 << 40000.0;
        QTest::newRow("44999") << 44999.0 << 46079.0;
        QTest::newRow("45000 unchanged") << 45000.0 << 45000.0;
        QTest::newRow("78125 unchanged") << 78125.0 << 78125.0;
    }
    void nominal()
    {
        QFETCH(double, frequency);
        QFETCH(double, nominal);
        BitRateCalculator meter(500, {frequency}, 2, 4);
        QCOMPARE(meter.getRoundedFrequency(0), nominal);
        QCOMPARE(meter.getCurrentFrequency(0), frequency);
        // An index past the configured list reads as 0.
        QCOMPARE(meter.getCurrentFrequency(1), 0.0);
    }

    // One hand-over of `count` packets: the text, the nearest configured
    // frequency and what getCurrentFrequency() says.
    void measurement_data()
    {
        QTest::addColumn<uint>("timeout");
        QTest::addColumn<QVector<double>>("frequencies");
        QTest::addColumn<int>("channelBytes");
        QTest::addColumn<int>("channels");
        QTest::addColumn<double>("baseRate");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("inhibit");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("current");
        const QVector<double> low{1220.703125, 4882.8125};
        // 100 packets in 500 ms is 200 packets/s; at 64 bits each that is 12800 Bit/s, so 12.50
        // kBit/s, shown with the nominal 1.25 kHz of its only frequency.
        QTest::newRow("200 packets/s of 4 x 2 bytes")
            << 500u << QVector<double>{1220.703125} << 2 << 4 << 1000.0 << 1.0 << false << 100
            << "12.50 kBit/s: 1.25 kHz" << 0 << 1220.703125;
        // 9000 one-byte packets per second give 72000 / 1024 = 70.31 kBit/s; 9000 is nearer
        // 9765.625 than 4882.8125.
        QTest::newRow("nearest 9765.625") << 1000u << QVector<double>{4882.8125, 9765.625} << 1 << 1 << 1000.0
                                          << 1.0 << false << 9000 << "70.31 kBit/s: 10.00 kHz" << 1 << 9765.625;
        QTest::newRow("10000 shows 10.24") << 1000u << QVector<double>{4882.8125, 10000} << 1 << 1 << 1000.0
                                           << 1.0 << false << 9000 << "70.31 kBit/s: 10.24 kHz" << 1 << 10000.0;
        QTest::newRow("tie keeps the first") << 1000u << QVector<double>{8000, 10000} << 1 << 1 << 1000.0 << 1.0
                                             << false << 9000 << "70.31 kBit/s: 8.19 kHz" << 0 << 8000.0;
        // With ratio 4 the index follows 5000 / 4 = 1250, nearest 1220.703125, while the text
        // shows the oversampled nominal 5.00 kHz. When inhibited, the raw 5000 picks 4882.8125
        // instead.
        QTest::newRow("oversampling x4") << 1000u << low << 1 << 1 << 1220.703125 << 4.0 << false << 5000
                                         << "39.06 kBit/s: 5.00 kHz" << 0 << 1220.703125;
        QTest::newRow("oversampling inhibited") << 1000u << low << 1 << 1 << 1220.703125 << 4.0 << true << 5000
                                                << "39.06 kBit/s: 5.00 kHz" << 1 << 4882.8125;
        QTest::newRow("inhibited at 1300") << 1000u << low << 1 << 1 << 1220.703125 << 4.0 << true << 1300
                                           << "10.16 kBit/s: 1.25 kHz" << 0 << 1220.703125;
        // A 5 ms timeout is measured as 10 ms: 10 packets × 8 bits / 0.01 s = 8000 Bit/s = 7.81
        // kBit/s.
        QTest::newRow("5 ms counts as 10") << 5u << QVector<double>{1220.703125} << 1 << 1 << 1000.0 << 1.0
                                           << false << 10 << "7.81 kBit/s: 1.25 kHz" << 0 << 1220.703125;
        // With no list the text drops its frequency, the index is -1, and the current frequency is
        // base × ratio, 1220.703125 × 4.
        QTest::newRow("no configured frequency") << 500u << QVector<double>{} << 2 << 4 << 1220.703125 << 4.0
                                                 << false << 100 << "12.50 kBit/s" << -1 << 4882.8125;
    }
    void measurement()
    {
        QFETCH(uint, timeout);
        QFETCH(QVector<double>, frequencies);
        QFETCH(int, channelBytes);
        QFETCH(int, channels);
        QFETCH(double, baseRate);
        QFETCH(double, ratio);
        QFETCH(bool, inhibit);
        QFETCH(int, count);
        BitRateCalculator meter(timeout, frequencies, channelBytes, channels);
        meter.onSamplingRateChanged(baseRate, inhibit);
        meter.onOversamplingRatioChanged(ratio);
        QSignalSpy texts(&meter, &BitRateCalculator::bitRateEstimation);
        std::vector<DataPacket> batch = packets(count);
        meter.receiveBuffer(&batch);
        QCOMPARE(texts.count(), 1);
        QTEST(texts.at(0).at(0).toString(), "text");
        QTEST(meter.getCurrentFrequencyIdx(), "index");
        QTEST(meter.getCurrentFrequency(), "current");
    }

    void beforeAnyPacketTheNearestToZero()
    {
        // Before any packet the measured rate is zero, so the smaller of the two entries, at index
        // 1, is chosen.
        BitRateCalculator meter(500, {9765.625, 4882.8125}, 2, 4);
        QCOMPARE(meter.getCurrentFrequencyIdx(), 1);
        BitRateCalculator single(500, {9765.625}, 2, 4);
        QCOMPARE(single.getCurrentFrequencyIdx(), 0);
    }

    // The pair goes out after the lock is released: a receiver may ask back.
    void ratePairs()
    {
        BitRateCalculator meter(500, {1220.703125, 4882.8125}, 2, 4);
        QList<QPair<double, double>> pairs;
        connect(&meter, &BitRateCalculator::rateChanged, this, [&](double base, double oversampled) {
            pairs << qMakePair(base, oversampled);
            // This call from inside the receiver is what would block if the signal were emitted
            // while the meter's lock was still held.
            meter.getCurrentFrequency();
        });
        meter.onOversamplingRatioChanged(4);
        meter.onSamplingRateChanged(1220.703125, false);
        meter.onSamplingRateChanged(1220.703125, true);
        meter.onSamplingRateChanged(2000, false);
        meter.updateRateRequest();
        // The first pair shows a base of 1000 before any rate was set. Inhibiting makes the
        // oversampled rate equal to the base, and updateRateRequest only repeats the last pair.
        const QList<QPair<double, double>> expected{{1000, 4000}, {1220.703125, 4882.8125},
                                                    {1220.703125, 1220.703125}, {2000, 8000}, {2000, 8000}};
        QCOMPARE(pairs, expected);
    }

    // Through the worker: packets offered block by block, handed over by time.
    void measuresTheStream()
    {
        // Recorded on the worker, read here under the lock.
        std::mutex lock;
        QStringList texts;
        std::atomic<qint64> now{0};
        BitRateCalculator meter(500, {1220.703125, 4882.8125}, 2, 4);
        meter.setClock([&] { return now.load(); });
        // A direct connection runs the slot on the worker that emits, which is why the texts are
        // guarded by the mutex.
        connect(&meter, &BitRateCalculator::bitRateEstimation, &meter, [&](const QString &t) {
            std::lock_guard<std::mutex> g(lock);
            texts << t;
        }, Qt::DirectConnection);
        auto received = [&] {
            std::lock_guard<std::mutex> g(lock);
            return texts;
        };
        meter.start();
        std::vector<DataPacket> block = packets(128);
        for (int i = 0; i < 20; ++i)
            meter.receive(block.data(), 128);
        // The injected clock passing the 500 ms timeout makes the next block trigger a hand-over:
        // 21 × 128 = 2688 packets.
        now += 500;
        meter.receive(block.data(), 128);
        QTRY_COMPARE(received().size(), 1);
        // 2688 packets in 500 ms: 5376 per second, 64 bits each.
        QCOMPARE(received().at(0), QString("336.00 kBit/s: 5.00 kHz"));
        QCOMPARE(meter.getCurrentFrequency(), 4882.8125);
    }

    void deletionLeavesADash()
    {
        auto *meter = new BitRateCalculator(500, {1220.703125}, 2, 4);
        meter->start();
        QStringList texts;
        connect(meter, &BitRateCalculator::bitRateEstimation, this, [&](const QString &t) { texts << t; });
        // Deleting a started meter emits "-" so a display does not keep showing a stale rate.
        delete meter;
        QCOMPARE(texts, QStringList{"-"});
    }
};

QTEST_GUILESS_MAIN(TestBitRateCalculator)
#include "tst_bitratecalculator.moc"
