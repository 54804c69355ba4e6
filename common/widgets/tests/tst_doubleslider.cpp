#include "common/widgets/DoubleSlider.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <cmath>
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

// Presses a handle, moves the pointer by `delta` pixels along the axis, releases.
void drag(DoubleSlider &slider, int n, int delta)
{
    QPushButton *h = handle(slider, n);
    QTest::mousePress(h, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    const QPoint start = QCursor::pos();
    const QPoint to = start + (slider.getDirection() == DslHorizontal ? QPoint(delta, 0) : QPoint(0, delta));
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(h, &move);
    QTest::mouseRelease(h, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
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

        // Inside the range they stay, up to the pixel rounding of the read-back.
        slider.setRange(0, 3);
        QVERIFY(std::abs(slider.getFirstValue() - 3.0) < 3.0 / 200 + 1e-6);
        slider.setRange(-1, 7);
        QVERIFY(std::abs(slider.getFirstValue() - 3.0) < 8.0 / 200 + 1e-6);
    }

    // Neither an empty range nor a track as short as a handle divides by zero:
    // both values go to the minimum and the handles to the ends of the track.
    void degenerateGeometryDividesByNothing_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("max");
        QTest::addColumn<int>("end");
        QTest::newRow("empty range") << int(DslHorizontal) << QSize(TrackWidth, 30) << 5.0 << 5.0 << 200;
        QTest::newRow("narrow") << int(DslHorizontal) << QSize(10, 30) << 0.0 << 100.0 << 0;
        QTest::newRow("narrower") << int(DslHorizontal) << QSize(4, 30) << 0.0 << 100.0 << 0;
        QTest::newRow("vertical empty") << int(DslVertical) << QSize(100, 110) << -2.0 << -2.0 << 100;
        QTest::newRow("vertical low") << int(DslVertical) << QSize(100, 10) << 0.0 << 100.0 << 0;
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
        QCOMPARE(slider.getFirstValue(), min);
        QCOMPARE(slider.getSecondValue(), min);
        QCOMPARE(pos(slider, 1), 0);
        QCOMPARE(pos(slider, 2), end);

        drag(slider, 1, 50);
        drag(slider, 2, -50);
        QVERIFY(std::isfinite(slider.getFirstValue()));
        QVERIFY(std::isfinite(slider.getSecondValue()));
        QCOMPARE(slider.getFirstValue(), min);
    }

    // Handles placed from values closer than the gap end exactly the gap
    // apart, inside the track.
    void layoutKeepsTheMinimumGap_data()
    {
        QTest::addColumn<double>("first");
        QTest::addColumn<double>("second");
        QTest::addColumn<int>("pos1");
        QTest::addColumn<int>("pos2");
        QTest::newRow("equal values") << 50.0 << 50.0 << 100 << 101;
        QTest::newRow("both at the maximum") << 100.0 << 100.0 << 199 << 200;
        QTest::newRow("both at the minimum") << 0.0 << 0.0 << 0 << 1;
        QTest::newRow("crossed") << 80.0 << 20.0 << 160 << 161;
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
        QCOMPARE(slider.getFirstValue(), pos1 * 0.5);
        QCOMPARE(slider.getSecondValue(), pos2 * 0.5);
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
