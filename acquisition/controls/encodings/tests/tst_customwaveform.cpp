/*
 * Checks CustomWaveform::buildPolyline against hand-traced point lists. Each data row gives
 * segment and pulse numbers in the flat form the testing record helper packs, a waveform index,
 * and the x and y the polyline must have. The rows fix index 0 as the staircase of segments alone,
 * 1 as the pulses alone on a zero line, and 2 as their sum. A last test sizes the biggest record
 * the editors allow.
 */
#include "acquisition/controls/encodings/CustomWaveform.h"

#include "helper_customwaveform.h"

#include <QtTest>

#include <algorithm>

using namespace testing;

class TestCustomWaveform : public QObject
{
    Q_OBJECT
private slots:
    void polyline_data()
    {
        QTest::addColumn<QVector<int>>("segments");
        QTest::addColumn<QVector<int>>("pulses");
        QTest::addColumn<int>("idx");
        QTest::addColumn<QVector<double>>("x");
        QTest::addColumn<QVector<double>>("y");

        // With segments (100, 1000) and (-50, 2000) the staircase starts and ends at 0 and jumps
        // vertically at 0, 1000 and 3000, so each of those x values appears twice.
        const QVector<double> stairX{0, 0, 1000, 1000, 3000, 3000};
        const QVector<double> stairY{0, 100, 100, -50, -50, 0};
        const QVector<int> onePulse{20, 500, 1000};
        // The pulse waits 500 from the start and lasts 1000, so it sits at 20 from 500 to 1500 on
        // a zero line as long as the segments' 3000.
        const QVector<double> pulseX{0, 500, 500, 1500, 1500, 3000};
        const QVector<double> pulseY{0, 0, 20, 20, 0, 0};
        // The sum adds the pulse's 20 to whichever step it overlaps: 120 from 500 to 1000 and -30
        // from 1000 to 1500.
        const QVector<double> fullX{0, 0, 500, 500, 1000, 1000, 1500, 1500, 3000, 3000};
        const QVector<double> fullY{0, 100, 100, 120, 120, -30, -30, -50, -50, 0};

        QTest::newRow("staircase") << TwoSegments << onePulse << 0 << stairX << stairY;
        QTest::newRow("zero line") << TwoSegments << QVector<int>{} << 1 << QVector<double>{0, 3000}
                                   << QVector<double>{0, 0};
        // A pulse with 0 as its second number is switched off, and nothing is drawn for it.
        QTest::newRow("switched-off pulses only") << TwoSegments << QVector<int>{20, 0, 1000} << 1
                                                  << QVector<double>{0, 3000} << QVector<double>{0, 0};
        QTest::newRow("pulse alone") << TwoSegments << onePulse << 1 << pulseX << pulseY;
        QTest::newRow("pulse on the staircase") << TwoSegments << onePulse << 2 << fullX << fullY;
        // A pulse edge on a step edge merges the two jumps into one: at 1000 the line goes
        // straight from 100 to -30.
        QTest::newRow("pulse starting on a step")
            << TwoSegments << QVector<int>{20, 1000, 1000} << 2
            << QVector<double>{0, 0, 1000, 1000, 2000, 2000, 3000, 3000}
            << QVector<double>{0, 100, 100, -30, -30, -50, -50, 0};
        // A pulse ending exactly at 3000 is kept, and the pulses-only line then ends at 20 without
        // a closing drop to 0.
        QTest::newRow("pulse ending at the end, alone")
            << TwoSegments << QVector<int>{20, 2000, 1000} << 1 << QVector<double>{0, 2000, 2000, 3000}
            << QVector<double>{0, 0, 20, 20};
        QTest::newRow("pulse ending at the end, on the staircase")
            << TwoSegments << QVector<int>{20, 2000, 1000} << 2
            << QVector<double>{0, 0, 1000, 1000, 2000, 2000, 3000, 3000}
            << QVector<double>{0, 100, 100, -50, -50, -30, -30, 0};
        // The second pulse waits 500 after the first one's end at 1500, so it runs from 2000 to
        // 2500.
        QTest::newRow("two pulses")
            << TwoSegments << QVector<int>{20, 500, 1000, 10, 500, 500} << 1
            << QVector<double>{0, 500, 500, 1500, 1500, 2000, 2000, 2500, 2500, 3000}
            << QVector<double>{0, 0, 20, 20, 0, 0, 10, 10, 0, 0};
        // The segment of length 0 adds no points, and the switched-off first pulse uses no time,
        // so the second pulse still starts at 500.
        QTest::newRow("empty segment and switched-off pulse leave no trace")
            << QVector<int>{100, 1000, 70, 0, -50, 2000} << QVector<int>{999, 0, 500, 20, 500, 1000} << 2
            << fullX << fullY;
        // Without segments the waveform has length 0, and both index 0 and index 2 give two points
        // at (0, 0), with the pulse dropped.
        QTest::newRow("no segments") << QVector<int>{} << QVector<int>{} << 0 << QVector<double>{0, 0}
                                     << QVector<double>{0, 0};
        QTest::newRow("no segments, full") << QVector<int>{} << onePulse << 2 << QVector<double>{0, 0}
                                           << QVector<double>{0, 0};

        // Pulses running past the end of waveform 1 stop being added.
        QTest::newRow("overrunning pulse dropped, alone")
            << TwoSegments << QVector<int>{20, 500, 1000, 30, 1000, 600, 5, 10, 10} << 1 << pulseX << pulseY;
        // The pulse from 2500 to 3100 is dropped, leaving the same line as the one-pulse case.
        QTest::newRow("overrunning pulse dropped, full")
            << TwoSegments << QVector<int>{20, 500, 1000, 30, 1000, 600} << 2 << fullX << fullY;
        QTest::newRow("pulse after the end dropped")
            << TwoSegments << QVector<int>{30, 5000, 10} << 2 << stairX << stairY;
        // 2000 plus 1001 ends at 3001, one past the waveform's 3000, so the pulse is dropped and
        // only the zero line is left.
        QTest::newRow("pulse one microsecond too long")
            << TwoSegments << QVector<int>{20, 2000, 1001} << 1 << QVector<double>{0, 3000}
            << QVector<double>{0, 0};
    }
    // Each row is packed into a record and drawn for its index; x and y are compared exactly, so
    // point order and duplicates matter.
    void polyline()
    {
        QFETCH(QVector<int>, segments);
        QFETCH(QVector<int>, pulses);
        QFETCH(int, idx);
        QFETCH(QVector<double>, x);
        QFETCH(QVector<double>, y);
        const CustomWaveform::Polyline line =
            CustomWaveform::buildPolyline(record(segments, pulses), CustomWaveform::WaveformIdx_t(idx));
        QCOMPARE(line.x, x);
        QCOMPARE(line.y, y);
    }

    // The most points the editors can ask for: 8 segments and 20 pulses.
    void largestEditorRecord()
    {
        CustomWaveform::Parameters_t parameters;
        for (int i = 0; i < 8; ++i)
            parameters.segments.append({10 * i, 10000000});
        for (int i = 0; i < 20; ++i)
            parameters.pulses.append({5, 1000, 1000});
        // Eight segments of 10000000 give a waveform of 80000000; twenty pulses of wait 1000 plus
        // duration 1000 end at 40000, so all of them fit.
        const CustomWaveform::Polyline line = CustomWaveform::buildPolyline(parameters, CustomWaveform::FullProtocol);
        // Two end points, two per segment and four per pulse give 2 + 16 + 80 = 98, since no pulse
        // edge here falls on a step edge; even the first segment at 0 V contributes its two
        // points.
        QCOMPARE(line.x.size(), 2 + 2 * 8 + 4 * 20);
        QCOMPARE(line.x.size(), line.y.size());
        // x may repeat at jumps but must never go backwards.
        QVERIFY(std::is_sorted(line.x.cbegin(), line.x.cend()));
        QCOMPARE(line.x.last(), 80000000.0);
    }
};

QTEST_GUILESS_MAIN(TestCustomWaveform)
#include "tst_customwaveform.moc"
