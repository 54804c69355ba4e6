#include "common/widgets/DoubleSlider.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace {
// A horizontal slider whose handles (10 px wide) run on a 200 px track.
constexpr int TrackWidth = 210;

QPushButton *handle(DoubleSlider &slider, int n)
{
    const auto handles = slider.findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly);
    return handles.at(n - 1);
}

int pos(DoubleSlider &slider, int n)
{
    QPushButton *h = handle(slider, n);
    return slider.getDirection() == DslHorizontal ? h->x() : h->y();
}

// Presses a handle, moves the pointer by each step in turn (x, y pixels on
// screen), and releases; `after` looks at the slider after each step.
void dragInSteps(DoubleSlider &slider, int n, const QVector<QPoint> &steps,
                 const std::function<void()> &after = {})
{
    QPushButton *h = handle(slider, n);
    QTest::mousePress(h, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QPoint to = QCursor::pos();
    for (const QPoint &step : steps) {
        to += step;
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(to), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(h, &move);
        if (after)
            after();
    }
    QTest::mouseRelease(h, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}

// Presses a handle, moves the pointer by `delta` pixels along the axis, releases.
void drag(DoubleSlider &slider, int n, int delta)
{
    dragInSteps(slider, n, {slider.getDirection() == DslHorizontal ? QPoint(delta, 0) : QPoint(0, delta)});
}

// Values kept where placed on -100..200, then shown on 0..100, as after a zoom.
void placeThenZoom(DoubleSlider &slider, double first, double second)
{
    slider.setKeepsPlacedValues(true);
    slider.resize(TrackWidth, 30);
    slider.setRange(-100, 200);
    slider.setFirstValue(first);
    slider.setSecondValue(second);
    slider.setRange(0, 100);
}
}

class TestDoubleSlider : public QObject
{
    Q_OBJECT
private slots:
    void setRangeClampsAndPlacesHandles_data()
    {
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("expMin");
        QTest::addColumn<double>("expMax");
        QTest::newRow("ordinary") << 0.0 << 100.0 << 0.0 << 100.0;
        QTest::newRow("negative") << -50.0 << 50.0 << -50.0 << 50.0;
        QTest::newRow("reversed is empty") << 5.0 << 2.0 << 5.0 << 5.0;
        QTest::newRow("empty") << 3.0 << 3.0 << 3.0 << 3.0;
    }
    void setRangeClampsAndPlacesHandles()
    {
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(double, expMin);
        QFETCH(double, expMax);
        DoubleSlider slider;
        slider.resize(TrackWidth, 30);
        QSignalSpy spy(&slider, &DoubleSlider::onValueChanged);
        slider.setRange(min, max);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<DoubleSlider *>(), &slider);
        QCOMPARE(slider.getMin(), expMin);
        QCOMPARE(slider.getMax(), expMax);
        // A fresh slider's values sit at the two ends of its first range.
        QCOMPARE(slider.getFirstValue(), expMin);
        QCOMPARE(slider.getSecondValue(), expMax);
        QCOMPARE(slider.getDelta(), expMax - expMin);
        QCOMPARE(pos(slider, 1), 0);
        QCOMPARE(pos(slider, 2), TrackWidth - 10);
        QCOMPARE(handle(slider, 1)->height(), 30);
    }

    void setRangePullsValuesIn()
    {
        DoubleSlider slider;
        slider.resize(TrackWidth, 30);
        slider.setRange(0, 100);
        slider.setFirstValue(25);
        slider.setSecondValue(75);
        slider.setRange(0, 100);
        QCOMPARE(slider.getValues(), qMakePair(25.0, 75.0));
        QCOMPARE(pos(slider, 1), 50);
        QCOMPARE(pos(slider, 2), 150);

        slider.setRange(30, 60);
        QCOMPARE(slider.getValues(), qMakePair(30.0, 60.0));

        // Inside the range they stay as they are, whatever pixel their handles fall on.
        slider.setRange(0, 3);
        QCOMPARE(slider.getFirstValue(), 3.0);
        slider.setRange(-1, 7);
        QCOMPARE(slider.getFirstValue(), 3.0);
    }

    // Zooms, undos and resets keep each value that stays inside the new range
    // to the last bit; a value outside it goes to the nearer end and stays there.
    void rangeChangesKeepTheValues_data()
    {
        QTest::addColumn<int>("precision");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<double>("zoomMin");
        QTest::addColumn<double>("zoomMax");
        QTest::addColumn<double>("keptFirst");
        QTest::addColumn<double>("keptSecond");
        // A 9.2 s recording; values a drag gives, between pixels.
        const double a = 2.0231457, b = 5.3377091;
        QTest::newRow("both in view") << int(DslDoublePrecision) << a << b << 1.9 << 6.1 << a << b;
        QTest::newRow("single precision") << int(DslSinglePrecision) << a << b << 1.9 << 6.1
                                          << double(float(a)) << double(float(b));
        QTest::newRow("first left of the view") << int(DslDoublePrecision) << a << b << 2.3 << 6.1 << 2.3 << b;
        QTest::newRow("second right of the view") << int(DslDoublePrecision) << a << b << 1.9 << 4.6 << a << 4.6;
    }
    void rangeChangesKeepTheValues()
    {
        QFETCH(int, precision);
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(double, zoomMin);
        QFETCH(double, zoomMax);
        QFETCH(double, keptFirst);
        QFETCH(double, keptSecond);
        DoubleSlider slider(nullptr, DslHorizontal, DslPrecision_t(precision));
        slider.resize(TrackWidth, 30);
        slider.setRange(0, 9.2);
        slider.setFirstValue(first);
        slider.setSecondValue(second);
        QSignalSpy spy(&slider, &DoubleSlider::onValueChanged);
        auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
        for (int round = 0; round < 20; ++round) {
            slider.setRange(zoomMin, zoomMax); // zoom in
            slider.setRange(0, 13.8);          // zoom out
            slider.setRange(zoomMin, zoomMax); // undo
            slider.setRange(0, 9.2);           // "Reset"
            QVERIFY2(same(slider.getFirstValue(), keptFirst) && same(slider.getSecondValue(), keptSecond),
                     qPrintable(QString("round %1: %2 %3").arg(round).arg(slider.getFirstValue(), 0, 'g', 17)
                                    .arg(slider.getSecondValue(), 0, 'g', 17)));
        }
        QCOMPARE(spy.count(), 80);
    }

    // Kept values: a range that leaves one out shows it at the nearer end; the
    // placed value stays, to the last bit, and is shown again once in range.
    void keptValuesComeBack_data()
    {
        QTest::addColumn<int>("precision");
        QTest::addColumn<double>("zoomMin");
        QTest::addColumn<double>("zoomMax");
        QTest::addColumn<double>("shownFirst");
        QTest::addColumn<double>("shownSecond");
        const double a = 2.0231457, b = 5.3377091;
        QTest::newRow("both in range") << int(DslDoublePrecision) << 1.9 << 6.1 << a << b;
        QTest::newRow("first below") << int(DslDoublePrecision) << 2.3 << 6.1 << 2.3 << b;
        QTest::newRow("both out, on either side") << int(DslDoublePrecision) << 2.5 << 4.0 << 2.5 << 4.0;
        QTest::newRow("both below") << int(DslDoublePrecision) << 6.0 << 9.0 << 6.0 << 6.0;
        QTest::newRow("single precision, both out") << int(DslSinglePrecision) << 2.5 << 4.0 << double(2.5f)
                                                    << double(4.0f);
    }
    void keptValuesComeBack()
    {
        QFETCH(int, precision);
        QFETCH(double, zoomMin);
        QFETCH(double, zoomMax);
        QFETCH(double, shownFirst);
        QFETCH(double, shownSecond);
        DoubleSlider slider(nullptr, DslHorizontal, DslPrecision_t(precision));
        slider.setKeepsPlacedValues(true);
        slider.resize(TrackWidth, 30);
        slider.setRange(0, 9.2);
        // Never placed: the ends of the first range.
        QCOMPARE(slider.getPlacedFirstValue(), 0.0);
        QCOMPARE(slider.getPlacedSecondValue(), slider.getMax());
        const double a = 2.0231457, b = 5.3377091;
        slider.setFirstValue(a);
        slider.setSecondValue(b);
        const double placedA = slider.getPlacedFirstValue(), placedB = slider.getPlacedSecondValue();
        QCOMPARE(placedA, precision == DslSinglePrecision ? double(float(a)) : a);
        auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
        auto placedStay = [&] {
            return same(slider.getPlacedFirstValue(), placedA) && same(slider.getPlacedSecondValue(), placedB);
        };
        for (int round = 0; round < 20; ++round) {
            slider.setRange(zoomMin, zoomMax); // zoom
            QVERIFY(placedStay());
            QCOMPARE(slider.getFirstValue(), shownFirst);
            QCOMPARE(slider.getSecondValue(), shownSecond);
            slider.setRange(0, 13.8); // zoom out
            QVERIFY(placedStay());
            slider.setRange(zoomMin, zoomMax); // undo
            slider.setRange(0, 9.2);           // "Reset"
            QVERIFY(placedStay());
            QVERIFY2(same(slider.getFirstValue(), placedA) && same(slider.getSecondValue(), placedB),
                     qPrintable(QString("round %1: %2 %3").arg(round).arg(slider.getFirstValue(), 0, 'g', 17)
                                    .arg(slider.getSecondValue(), 0, 'g', 17)));
        }
    }

    // Kept values and a drag: the dragged value takes its handle's pixel; the
    // other stays placed (outside the range too), or, chained, keeps its placed
    // distance, its handle at the end it lies beyond when that takes it out.
    void aDragPlacesWhatItMoves_data()
    {
        QTest::addColumn<bool>("chained");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("handleNo");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("placedFirst");
        QTest::addColumn<double>("placedSecond");
        QTest::addColumn<int>("pos1");
        QTest::addColumn<int>("pos2");
        // Range 0..100 over the 200 px track: a value is half its pixel.
        QTest::newRow("first, second beyond") << false << 20.0 << 150.0 << 1 << 30 << 35.0 << 150.0 << 70 << 200;
        QTest::newRow("second, first before") << false << -30.0 << 50.0 << 2 << 50 << -30.0 << 75.0 << 0 << 150;
        QTest::newRow("first out of its edge") << false << -30.0 << 50.0 << 1 << 20 << 10.0 << 50.0 << 20 << 100;
        QTest::newRow("chained, second stays beyond") << true << 20.0 << 150.0 << 1 << -20 << 10.0 << 140.0 << 20 << 200;
        QTest::newRow("chained, second comes in") << true << 20.0 << 110.0 << 1 << -30 << 5.0 << 95.0 << 10 << 190;
        QTest::newRow("chained, first stays before") << true << -20.0 << 50.0 << 2 << 20 << -10.0 << 60.0 << 0 << 120;
        // Handles that touch block each other: the first step of a drag takes the
        // one that can go its way, and a step that moves no handle places nothing.
        QTest::newRow("both after, the top handle left") << false << 150.0 << 180.0 << 2 << -30 << 84.5 << 180.0 << 169 << 200;
        QTest::newRow("both before, the lower handle right") << false << -50.0 << -20.0 << 1 << 30 << -50.0 << 15.5 << 0 << 31;
        QTest::newRow("both after, on past the end") << false << 150.0 << 180.0 << 2 << 30 << 150.0 << 180.0 << 199 << 200;
        QTest::newRow("both before, on past the start") << false << -50.0 << -20.0 << 1 << -30 << -50.0 << -20.0 << 0 << 1;
        QTest::newRow("touching inside, the top handle left") << false << 50.0 << 50.0 << 2 << -20 << 40.0 << 50.0 << 80 << 101;
        QTest::newRow("chained, on past the end") << true << 50.0 << 150.0 << 1 << 30 << 50.0 << 150.0 << 100 << 200;
    }
    void aDragPlacesWhatItMoves()
    {
        QFETCH(bool, chained);
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(int, handleNo);
        QFETCH(int, delta);
        QFETCH(int, pos1);
        QFETCH(int, pos2);
        DoubleSlider slider(nullptr, DslHorizontal, DslDoublePrecision);
        placeThenZoom(slider, first, second);
        slider.setChained(chained);
        drag(slider, handleNo, delta);
        QTEST(slider.getPlacedFirstValue(), "placedFirst");
        QTEST(slider.getPlacedSecondValue(), "placedSecond");
        QVERIFY(slider.getPlacedFirstValue() <= slider.getPlacedSecondValue());
        QCOMPARE(slider.getFirstValue(), qBound(0.0, slider.getPlacedFirstValue(), 100.0));
        QCOMPARE(slider.getSecondValue(), qBound(0.0, slider.getPlacedSecondValue(), 100.0));
        QCOMPARE(pos(slider, 1), pos1);
        QCOMPARE(pos(slider, 2), pos2);
    }

    // A drag of several steps: a first step across the track (a hand's jitter)
    // moves nothing and picks nothing, each step moves on from the last, and a
    // step back moves the same handle back. Touching handles give the drag to
    // the one that can go the way of the first step along the track.
    void aDragInStepsFollowsThePointer_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("handleNo");
        QTest::addColumn<QVector<QPoint>>("steps");
        QTest::addColumn<QVector<QPoint>>("handles"); // positions of handles 1 and 2 after each step
        QTest::addColumn<double>("placedFirst");
        QTest::addColumn<double>("placedSecond");
        // Range 0..100 over the 200 px track: a value is half its pixel.
        const QVector<QPoint> left = {{0, 1}, {-10, 0}, {-10, 0}, {5, -1}};
        const QVector<QPoint> right = {{0, -1}, {10, 0}, {10, 0}, {-5, 1}};
        QTest::newRow("both after, the top handle: jitter, left, left, back")
            << 150.0 << 180.0 << 2 << left << QVector<QPoint>{{199, 200}, {189, 200}, {179, 200}, {184, 200}}
            << 92.0 << 180.0;
        QTest::newRow("both before, the lower handle: jitter, right, right, back")
            << -50.0 << -20.0 << 1 << right << QVector<QPoint>{{0, 1}, {0, 11}, {0, 21}, {0, 16}} << -50.0 << 8.0;
        QTest::newRow("apart: right, jitter, right, back")
            << 25.0 << 75.0 << 1 << QVector<QPoint>{{7, 0}, {0, 1}, {8, 0}, {-5, -1}}
            << QVector<QPoint>{{57, 150}, {57, 150}, {65, 150}, {60, 150}} << 30.0 << 75.0;
    }
    void aDragInStepsFollowsThePointer()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(int, handleNo);
        QFETCH(QVector<QPoint>, steps);
        QFETCH(QVector<QPoint>, handles);
        DoubleSlider slider(nullptr, DslHorizontal, DslDoublePrecision);
        placeThenZoom(slider, first, second);
        QString went;
        dragInSteps(slider, handleNo, steps,
                    [&] { went += QString(" (%1, %2)").arg(pos(slider, 1)).arg(pos(slider, 2)); });
        QString expected;
        for (const QPoint &h : handles)
            expected += QString(" (%1, %2)").arg(h.x()).arg(h.y());
        QCOMPARE(went, expected);
        QTEST(slider.getPlacedFirstValue(), "placedFirst");
        QTEST(slider.getPlacedSecondValue(), "placedSecond");
    }

    // A drag derives from its pixel the value of the handle it moves; the other
    // keeps its value, or, chained, keeps its distance to the moved one.
    void aDragMovesTheDraggedValue_data()
    {
        QTest::addColumn<bool>("chained");
        QTest::addColumn<int>("handleNo");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("expFirst");
        QTest::addColumn<double>("expSecond");
        // Values 25.3 and 50.7 (handles at 50 and 101 px) on 0..100 over 200 px.
        QTest::newRow("first") << false << 1 << 30 << 40.0 << 50.7;
        QTest::newRow("second") << false << 2 << 20 << 25.3 << 60.5;
        QTest::newRow("first back to the start") << false << 1 << -500 << 0.0 << 50.7;
        QTest::newRow("chained first") << true << 1 << 30 << 40.0 << 40.0 + 25.4;
        QTest::newRow("chained second") << true << 2 << -41 << 30.0 - 25.4 << 30.0;
        QTest::newRow("chained to the end") << true << 1 << 500 << 100.0 - 25.4 << 100.0;
        QTest::newRow("chained to the start") << true << 2 << -500 << 0.0 << 25.4;
    }
    void aDragMovesTheDraggedValue()
    {
        QFETCH(bool, chained);
        QFETCH(int, handleNo);
        QFETCH(int, delta);
        QFETCH(double, expFirst);
        QFETCH(double, expSecond);
        DoubleSlider slider(nullptr, DslHorizontal, DslDoublePrecision);
        slider.resize(TrackWidth, 30);
        slider.setRange(0, 200);
        slider.setFirstValue(25.3);
        slider.setSecondValue(50.7);
        slider.setRange(0, 100); // as after a zoom
        slider.setChained(chained);
        drag(slider, handleNo, delta);
        QVERIFY2(std::abs(slider.getFirstValue() - expFirst) < 1e-12 &&
                     std::abs(slider.getSecondValue() - expSecond) < 1e-12,
                 qPrintable(QString("%1 %2").arg(slider.getFirstValue(), 0, 'g', 17)
                                .arg(slider.getSecondValue(), 0, 'g', 17)));
    }

    // Neither an empty range nor a track as short as a handle divides by zero:
    // the values go to the range's ends, the handles to the ends of the track,
    // and a drag on no track at all moves nothing and so places nothing.
    void degenerateGeometryDividesByNothing_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("end");
        QTest::newRow("empty range") << int(DslHorizontal) << QSize(TrackWidth, 30) << 5.0 << 5.0 << 5.0 << 5.0 << 200;
        QTest::newRow("narrow") << int(DslHorizontal) << QSize(10, 30) << 0.0 << 100.0 << 0.0 << 100.0 << 0;
        QTest::newRow("narrower") << int(DslHorizontal) << QSize(4, 30) << 0.0 << 100.0 << 0.0 << 100.0 << 0;
        QTest::newRow("vertical empty") << int(DslVertical) << QSize(100, 110) << -2.0 << -2.0 << -2.0 << -2.0 << 100;
        QTest::newRow("vertical low") << int(DslVertical) << QSize(100, 10) << 0.0 << 100.0 << 100.0 << 0.0 << 0;
    }
    void degenerateGeometryDividesByNothing()
    {
        QFETCH(int, direction);
        QFETCH(QSize, size);
        QFETCH(double, min);
        QFETCH(double, max);
        QFETCH(int, end);
        DoubleSlider slider(nullptr, DslDirection_t(direction));
        slider.setMinimumSize(0, 0);
        slider.resize(size);
        slider.setRange(min, max);
        QTEST(slider.getFirstValue(), "first");
        QTEST(slider.getSecondValue(), "second");
        QCOMPARE(pos(slider, 1), 0);
        QCOMPARE(pos(slider, 2), end);

        drag(slider, 1, 50);
        drag(slider, 2, -50);
        QVERIFY(std::isfinite(slider.getFirstValue()));
        QVERIFY(std::isfinite(slider.getSecondValue()));
        QTEST(slider.getFirstValue(), "first");
        QTEST(slider.getSecondValue(), "second");
    }

    // Handles placed from values closer than the gap end exactly the gap
    // apart, inside the track; the values stay (crossed ones meet at the first).
    void layoutKeepsTheMinimumGap_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("pos1");
        QTest::addColumn<int>("pos2");
        QTest::addColumn<double>("keptSecond");
        QTest::newRow("equal values") << 50.0 << 50.0 << 100 << 101 << 50.0;
        QTest::newRow("both at the maximum") << 100.0 << 100.0 << 199 << 200 << 100.0;
        QTest::newRow("both at the minimum") << 0.0 << 0.0 << 0 << 1 << 0.0;
        QTest::newRow("crossed") << 80.0 << 20.0 << 160 << 161 << 80.0;
    }
    void layoutKeepsTheMinimumGap()
    {
        QFETCH(double, first);
        QFETCH(double, second);
        QFETCH(int, pos1);
        QFETCH(int, pos2);
        DoubleSlider slider;
        slider.resize(TrackWidth, 30);
        slider.setRange(0, 100);
        slider.setFirstValue(first);
        slider.setSecondValue(second);
        slider.setRange(0, 100);
        QCOMPARE(pos(slider, 1), pos1);
        QCOMPARE(pos(slider, 2), pos2);
        QCOMPARE(slider.getFirstValue(), first);
        QTEST(slider.getSecondValue(), "keptSecond");
    }

    void dragging_data()
    {
        QTest::addColumn<bool>("chained");
        QTest::addColumn<int>("handleNo");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("pos1");
        QTest::addColumn<int>("pos2");
        // Start: handles at 50 and 100 px on the 200 px track, range 0..100.
        QTest::newRow("1 right") << false << 1 << 30 << 80 << 100;
        QTest::newRow("1 stops left of 2") << false << 1 << 500 << 99 << 100;
        QTest::newRow("1 stops at 0") << false << 1 << -500 << 0 << 100;
        QTest::newRow("2 stops right of 1") << false << 2 << -500 << 50 << 51;
        QTest::newRow("2 stops at the end") << false << 2 << 500 << 50 << 200;
        QTest::newRow("chained 1 right") << true << 1 << 30 << 80 << 130;
        QTest::newRow("chained 2 left") << true << 2 << -20 << 30 << 80;
        QTest::newRow("chained stops at the end") << true << 1 << 500 << 150 << 200;
        QTest::newRow("chained stops at 0") << true << 2 << -500 << 0 << 50;
    }
    void dragging()
    {
        QFETCH(bool, chained);
        QFETCH(int, handleNo);
        QFETCH(int, delta);
        QFETCH(int, pos1);
        QFETCH(int, pos2);
        DoubleSlider slider;
        slider.resize(TrackWidth, 30);
        slider.setRange(0, 100);
        slider.setFirstValue(25);
        slider.setSecondValue(50);
        slider.setRange(0, 100);
        QCOMPARE(pos(slider, 1), 50);
        QCOMPARE(pos(slider, 2), 100);
        slider.setChained(chained);
        QSignalSpy spy(&slider, &DoubleSlider::onValueChanged);

        drag(slider, handleNo, delta);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(pos(slider, 1), pos1);
        QCOMPARE(pos(slider, 2), pos2);
        QCOMPARE(slider.getFirstValue(), pos1 * 0.5);
        QCOMPARE(slider.getSecondValue(), pos2 * 0.5);

        // After the release the pointer moves nothing.
        QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(QCursor::pos() + QPoint(40, 0)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        slider.mouseMoveEvent(&move);
        QCOMPARE(pos(slider, 1), pos1);
        QCOMPARE(spy.count(), 1);
    }

    void chainedDistanceIsRetaken()
    {
        DoubleSlider slider;
        slider.resize(TrackWidth, 30);
        slider.setRange(0, 100);
        slider.setFirstValue(25);
        slider.setSecondValue(50);
        slider.setRange(0, 100);
        slider.setChained(true);
        slider.setRange(0, 200); // handles now at 25 and 50 px
        slider.computeSliderDistance();
        drag(slider, 1, 10);
        QCOMPARE(pos(slider, 1), 35);
        QCOMPARE(pos(slider, 2), 60);
    }

    void verticalTopIsTheMaximum()
    {
        DoubleSlider slider(nullptr, DslVertical);
        slider.resize(100, 110); // 10 px high handles on a 100 px track
        slider.setRange(0, 100);
        QCOMPARE(slider.getFirstValue(), 100.0);
        QCOMPARE(slider.getSecondValue(), 0.0);
        QCOMPARE(pos(slider, 1), 0);
        QCOMPARE(pos(slider, 2), 100);
        QCOMPARE(handle(slider, 1)->width(), 100);

        drag(slider, 1, 30);
        QCOMPARE(slider.getFirstValue(), 70.0);
        drag(slider, 1, 500); // handle 1 stays above handle 2
        QCOMPARE(pos(slider, 1), 90);
        QCOMPARE(slider.getFirstValue(), 10.0);
    }

    void settersClampOneEndAndStayQuiet()
    {
        DoubleSlider slider;
        slider.resize(TrackWidth, 30);
        slider.setRange(10, 20);
        QSignalSpy spy(&slider, &DoubleSlider::onValueChanged);
        slider.setFirstValue(-5);
        slider.setSecondValue(99);
        QCOMPARE(slider.getFirstValue(), 10.0);
        QCOMPARE(slider.getSecondValue(), 20.0);
        slider.setFirstValue(15);
        QCOMPARE(slider.getFirstValue(), 15.0);
        QCOMPARE(pos(slider, 1), 0);
        QCOMPARE(spy.count(), 0);

        DoubleSlider vertical(nullptr, DslVertical);
        vertical.setRange(10, 20);
        vertical.setFirstValue(99);
        vertical.setSecondValue(-5);
        QCOMPARE(vertical.getFirstValue(), 20.0);
        QCOMPARE(vertical.getSecondValue(), 10.0);
    }

    void precision_data()
    {
        QTest::addColumn<int>("precision");
        QTest::addColumn<double>("lowest");
        QTest::addColumn<double>("min");
        QTest::newRow("single") << int(DslSinglePrecision)
                                << double(std::numeric_limits<float>::lowest()) << double(0.1f);
        QTest::newRow("double") << int(DslDoublePrecision) << std::numeric_limits<double>::lowest()
                                << 0.1;
    }
    void precision()
    {
        QFETCH(int, precision);
        QFETCH(double, lowest);
        QFETCH(double, min);
        DoubleSlider slider(nullptr, DslHorizontal, DslPrecision_t(precision));
        slider.resize(TrackWidth, 30);
        QCOMPARE(slider.getFirstValue(), lowest);
        QCOMPARE(slider.getSecondValue(), -lowest);
        QCOMPARE(slider.getMin(), 0.0);
        QCOMPARE(slider.getMax(), 0.0);
        slider.setRange(0.1, 0.9);
        QCOMPARE(slider.getMin(), min);
        QCOMPARE(slider.getFirstValue(), min);
    }
};

QTEST_MAIN(TestDoubleSlider)
#include "tst_doubleslider.moc"
