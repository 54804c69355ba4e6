// The event detection view on a streaming device stand-in: the parameter
// rules, results and event rate across runs, the CSV body, the lab-book entry,
// refused starts, resets, zooms and a screenshot.
#include "acquisition/analyses/EventDetectionView.h"
#include "acquisition/recording/LabBookEventEventsDetection.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/HistogramCurve.h"
#include "common/widgets/ImageLabel.h"

#include "helper_ViewRig.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_engine.h>
#include <qwt_symbol.h>
#include <qwt_text_label.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLayout>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QtTest>

#include <random>

namespace {

using Rig = ViewRig<EventDetectionView>;

QDoubleSpinBox *box(const Rig &rig, const char *name)
{
    return rig.child<QDoubleSpinBox>(name);
}

// Sets a box without running the view's rules.
void arrange(QDoubleSpinBox *b, double value)
{
    // Blocking signals keeps valueChanged from reaching the view, so a test row can lay out a
    // starting state that the view's own rules would otherwise correct.
    const QSignalBlocker blocker(b);
    b->setValue(value);
}

QString text(const Rig &rig, const char *label)
{
    return rig.child<QLabel>(label)->text();
}

QList<AnalysisPlot *> plots(const Rig &rig)
{
    return rig.view->findChildren<AnalysisPlot *>();
}

AnalysisPlot *dwellPlot(const Rig &rig)
{
    return plots(rig).at(0);
}

AnalysisPlot *scatterPlot(const Rig &rig)
{
    return plots(rig).at(1);
}

QwtPlotCurve *scatterCurve(const Rig &rig)
{
    const QwtPlotItemList items = scatterPlot(rig)->itemList(QwtPlotItem::Rtti_PlotCurve);
    return items.size() == 1 ? static_cast<QwtPlotCurve *>(items.front()) : nullptr;
}

HistogramCurve *dwellCurve(const Rig &rig)
{
    const QwtPlotItemList items = dwellPlot(rig)->itemList(QwtPlotItem::Rtti_PlotHistogram);
    return items.size() == 1 ? static_cast<HistogramCurve *>(items.front()) : nullptr;
}

// Gathers the text of every QwtTextLabel under the plot, so axis titles and the plot title can be
// checked without knowing which label holds which.
QStringList cornerTexts(AnalysisPlot *plot)
{
    QStringList texts;
    for (const QwtTextLabel *l : plot->findChildren<QwtTextLabel *>())
        texts << l->text().text();
    return texts;
}

// A run at 1 kHz whose first batch the detector has taken once it counts `events`.
bool runOneBatch(Rig &rig, quint64 events, qint64 packets = 1024)
{
    rig.start();
    // With the timer stopped, refreshes happen only when a test calls updateView(); this keeps
    // rate counts such as "refresh 2" exact.
    rig.timer().stop();
    rig.device.send(packets);
    // Passes only when the held detector's channel-0 count is exactly events, so a test expecting
    // 2 also fails when 3 events are counted.
    return waitUntil([&] { return rig.held() && rig.held()->snapshot(0).eventsCount == events; });
}

} // namespace

class TestEventDetectionView : public QObject
{
    Q_OBJECT
private slots:
    void construction()
    {
        Rig rig(3);
        EventDetectionView &view = *rig.view;
        QCOMPARE(view.getTag(), QString("EventDetection"));
        auto *channel = rig.child<QSpinBox>("channelSpin");
        // The channel spin is 1-based: a three-channel device gives a maximum of 3, and wrapping
        // takes 3 back to the first channel.
        QCOMPARE(channel->maximum(), 3);
        QVERIFY(channel->wrapping());
        // "--" stands for "no result yet"; the rate starts at 0 instead.
        QCOMPARE(text(rig, "interEventValue"), QString("--"));
        QCOMPARE(text(rig, "dwellValue"), QString("--"));
        QCOMPARE(text(rig, "rateValue"), QString("0"));
        QCOMPARE(text(rig, "rateUnit"), QString("events/s"));
        QCOMPARE(rig.child<QCheckBox>("logScaleBox")->text(), QString("Log scale"));

        struct Expected
        {
            const char *name;
            double minimum, maximum, value;
        };
        // Both thresholds, the bin and the lower and upper duration limits, each with two decimals
        // and a step of 1.
        for (const Expected &e : {Expected{"firstThresholdSpin", -10000, 10000, 0},
                                  Expected{"secondThresholdSpin", -10000, 10000, 0}, Expected{"binSpin", 0.01, 1000, 0.01},
                                  Expected{"lowerSpin", 0, 1000000, 0}, Expected{"upperSpin", 0, 1000000, 10}}) {
            QDoubleSpinBox *b = box(rig, e.name);
            QVERIFY2(b, e.name);
            QCOMPARE(b->minimum(), e.minimum);
            QCOMPARE(b->maximum(), e.maximum);
            QCOMPARE(b->value(), e.value);
            QCOMPARE(b->decimals(), 2);
            QCOMPARE(b->singleStep(), 1.0);
        }
        QVERIFY(rig.child<QRadioButton>("positiveButton")->isChecked());
        QCOMPARE(rig.child<QLabel>("firstUnitLabel")->text(), QString("[pA]"));

        QWidget *window = view.parametersWindow();
        QVERIFY(window->isWindow());
        QVERIFY(window->isHidden());
        QVERIFY(window->windowFlags() & Qt::WindowTitleHint);
        // The window gets a title bar but no close button, so it can only be shut through its
        // CLOSE button, which also unchecks the opening button.
        QVERIFY(!(window->windowFlags() & Qt::WindowCloseButtonHint));
        // Passing nullptr takes the single ImageLabel under the view whatever its object name; it
        // holds the polarity picture.
        QVERIFY(rig.child<ImageLabel>(nullptr)->minimumSize() == QSize(440, 250));

        QStringList order;
        for (int i = 0; i < rig.child<QLayout>("topRow")->count(); ++i)
            if (auto *b = qobject_cast<QPushButton *>(rig.child<QLayout>("topRow")->itemAt(i)->widget()))
                order << b->toolTip();
        // Only layout items that are push buttons are collected, in layout order, so this pins the
        // button sequence of the top row.
        QCOMPARE(order, (QStringList{"Set analsyis' parameters", "Start analysis", "Export analysis results",
                                     "Stop analysis", "Reset analysis results", "Copy analysis results to labbook"}));
        // The dwell plot titles itself "Dwell time" with "count" and "ms" axes; the scatter plot's
        // "[pA]" follows the range unit (see rateAndRange).
        QVERIFY(cornerTexts(dwellPlot(rig)).contains("Dwell time"));
        QVERIFY(cornerTexts(dwellPlot(rig)).contains("count"));
        QVERIFY(cornerTexts(dwellPlot(rig)).contains("ms"));
        QVERIFY(cornerTexts(scatterPlot(rig)).contains("Dwell time/Amplitude"));
        QVERIFY(cornerTexts(scatterPlot(rig)).contains("[pA]"));
        QCOMPARE(scatterCurve(rig)->style(), QwtPlotCurve::NoCurve);
        QCOMPARE(scatterCurve(rig)->symbol()->style(), QwtSymbol::Diamond);
        QCOMPARE(scatterCurve(rig)->symbol()->size(), QSize(2, 2));
    }

    // The window opens from its checkable button and CLOSE shuts it and
    // unchecks the button; the picture follows the polarity.
    void parametersWindow()
    {
        QVERIFY(QFile::exists(":imgs/PosPulses.png"));
        QVERIFY(QFile::exists(":imgs/NegPulses.png"));
        QVERIFY(QFile::exists(":/imgs/analysis parameters.png"));
        Rig rig;
        QPushButton *open = rig.button("Set analsyis' parameters");
        QVERIFY(open->isCheckable());
        open->click();
        QVERIFY(rig.view->parametersWindow()->isVisible());
        auto *picture = rig.child<ImageLabel>(nullptr);
        // Reads the pixmap by value, so each call returns the current picture and the comparisons
        // below see changes made by the radio buttons.
        const auto shown = [picture] { return picture->pixmap(Qt::ReturnByValue).toImage(); };
        QTRY_VERIFY(!shown().isNull());
        const QImage positive = shown();
        rig.child<QRadioButton>("negativeButton")->click();
        // A negative polarity must show a different picture, and going back must show exactly the
        // first one again.
        QVERIFY(shown() != positive);
        rig.child<QRadioButton>("positiveButton")->click();
        QCOMPARE(shown(), positive);
        rig.child<QPushButton>("closeButton")->click();
        QVERIFY(rig.view->parametersWindow()->isHidden());
        QVERIFY(!open->isChecked());
    }

    // The duration window stays at least one bin wide, with at most 10000 bins.
    void valueRules_data()
    {
        QTest::addColumn<QString>("changed");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("bin");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("expectedLower");
        QTest::addColumn<double>("expectedUpper");
        QTest::addColumn<double>("expectedBin");
        QTest::newRow("upper 5 keeps bin 0.01") << "upper" << 0.0 << 10.0 << 0.01 << 5.0 << 0.0 << 5.0 << 0.01;
        // Lower 15 passes upper 10, so upper is pushed to lower + bin = 15.01.
        QTest::newRow("lower 15 over upper 10") << "lower" << 0.0 << 10.0 << 0.01 << 15.0 << 15.0 << 15.01 << 0.01;
        // Lower cannot go beyond upper's maximum less one bin, so it is pulled back to 1000000 -
        // 0.01 = 999999.99.
        QTest::newRow("lower at the upper maximum")
            << "lower" << 0.0 << 10.0 << 0.01 << 1000000.0 << 999999.99 << 1000000.0 << 0.01;
        // A bin wider than the 0..10 window is cut to the window's width, 10.
        QTest::newRow("bin 20 over 0..10") << "bin" << 0.0 << 10.0 << 0.01 << 20.0 << 0.0 << 10.0 << 10.0;
        // Upper 3 falls below lower 5, so lower drops to upper - bin = 2.99.
        QTest::newRow("upper below lower") << "upper" << 5.0 << 10.0 << 0.01 << 3.0 << 2.99 << 3.0 << 0.01;
        // Upper at 0 would leave no window, so it rises to one bin, 0.01.
        QTest::newRow("upper at its minimum") << "upper" << 0.0 << 10.0 << 0.01 << 0.0 << 0.0 << 0.01 << 0.01;
        // 0..1000 at bin 0.01 would need 100000 bins; the bin becomes 1000 / 10000 = 0.1.
        QTest::newRow("upper 1000 widens the bin") << "upper" << 0.0 << 10.0 << 0.01 << 1000.0 << 0.0 << 1000.0 << 0.1;
        QTest::newRow("lower 1 narrows nothing") << "lower" << 0.0 << 1000.0 << 0.1 << 1.0 << 1.0 << 1000.0 << 0.1;
        // 0.05 over 0..1000 would give 20000 bins, so the bin goes back to 0.1; the row above it,
        // at (1000 - 1) / 0.1 = 9990 bins, fits and keeps 0.1.
        QTest::newRow("bin below a 10000th") << "bin" << 0.0 << 1000.0 << 0.1 << 0.05 << 0.0 << 1000.0 << 0.1;
    }
    void valueRules()
    {
        QFETCH(QString, changed);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(double, bin);
        QFETCH(double, value);
        Rig rig;
        arrange(box(rig, "lowerSpin"), lower);
        arrange(box(rig, "upperSpin"), upper);
        arrange(box(rig, "binSpin"), bin);
        // Only this setValue runs unblocked, so only the named box's rule acts on the arranged
        // state.
        box(rig, qPrintable(changed + "Spin"))->setValue(value);
        QTEST(box(rig, "lowerSpin")->value(), "expectedLower");
        QTEST(box(rig, "upperSpin")->value(), "expectedUpper");
        QTEST(box(rig, "binSpin")->value(), "expectedBin");
    }

    // Labels from the detector; the rate divides the count by the refreshes
    // since the last reset, across stop and start (the count restarts with
    // every start).
    void resultsAndRate()
    {
        Rig rig;
        rig.view->onSamplingRateChanged(1000, 1000);
        box(rig, "firstThresholdSpin")->setValue(10);
        box(rig, "secondThresholdSpin")->setValue(5);
        // Two-instant events every 100 instants: 11 ms to the first, then 98 ms.
        rig.device.setValues([](qint64 n, int) { return n % 100 == 10 || n % 100 == 11 ? 50.0f : 0.0f; });
        QVERIFY(runOneBatch(rig, 10)); // refresh 1 at the start
        rig.view->updateView();        // 2
        // Ten intervals of 11 ms, then nine of 98 ms: (11 + 9 × 98) / 10 = 89.3. The dwell of 2 is
        // two instants at 1 kHz.
        QCOMPARE(text(rig, "interEventValue"), QString("89.3"));
        QCOMPARE(text(rig, "dwellValue"), QString("2"));
        // Ten events over refreshes 1 and 2 give 10 / 2 = 5.
        QCOMPARE(text(rig, "rateValue"), QString("5"));
        rig.stop(); // 3
        // Stopping counts as refresh 3, so the rate becomes 10/3, formatted with six significant
        // digits.
        QCOMPARE(text(rig, "rateValue"), QString::number(10 / 3.0, 'g', 6));

        EventDetectionAnalysis *detector = rig.held();
        rig.start(); // 4: the same detector, its count back to 0 from the first instant on
        rig.timer().stop();
        QCOMPARE(rig.held(), detector);
        rig.device.send(1024);
        QVERIFY(waitUntil([&] { return detector->snapshot(0).eventsCount >= 10; }));
        rig.view->updateView(); // 5
        const quint64 count = detector->snapshot(0).eventsCount;
        // The divisor keeps counting from the last reset, so the second run's count is divided by
        // all five refreshes.
        QCOMPARE(text(rig, "rateValue"), QString::number(double(count) / 5, 'g', 6));
        rig.stop();
    }

    // The body, byte for byte: rows of four fields, the non-negative bins
    // beside the scatter points, whichever list is longer.
    void csvBody_data()
    {
        QTest::addColumn<double>("upper");
        QTest::addColumn<double>("bin");
        QTest::addColumn<QVector<QPointF>>("high"); // (instant, value); the others are 0
        QTest::addColumn<quint64>("events");
        // In the first row the 3 ms event lies beyond upper 2, so it is neither binned, drawn nor
        // counted (count 2). Its 198 ms interval still enters the mean: (101 + 199 + 198) / 3 =
        // 166 ms = 0.166 s. The dwell is (1 + 2) / 2 = 1.5 ms, and bins 0, 0.5, 1, 1.5 and 2 hold
        // 0, 0, 1, 0, 1.
        QTest::addColumn<QString>("body");
        // 1 and 2 ms accepted, 3 ms discarded: intervals 101, 199, 198 ms.
        QTest::newRow("more bins than points")
            << 2.0 << 0.5
            << QVector<QPointF>{{100, 50}, {300, 40}, {301, 40}, {500, 30}, {501, 30}, {502, 30}} << quint64(2)
            << "Channel 1\nINTEREVENT,DWELL,COUNT\n0.166,0.0015,2\n"
               "HISTOGRAM X [ms],HISTOGRAM Y [events],SCATTER X [pA],SCATTER Y [ms]\n"
               "0,0,50,1\n0.5,0,40,2\n1,1,,\n1.5,0,,\n2,1,,\n";
        // Bins 0 and 1, with three 1 ms events in bin 1. The intervals are 101, 99 and 99 ms, a
        // mean of 0.0996667 s, and the third scatter point is written with empty histogram fields.
        QTest::newRow("more points than bins")
            << 1.0 << 1.0 << QVector<QPointF>{{100, 50}, {200, 50}, {300, 50}} << quint64(3)
            << "Channel 1\nINTEREVENT,DWELL,COUNT\n0.0996667,0.001,3\n"
               "HISTOGRAM X [ms],HISTOGRAM Y [events],SCATTER X [pA],SCATTER Y [ms]\n"
               "0,0,50,1\n1,3,50,1\n,,50,1\n";
    }
    void csvBody()
    {
        QFETCH(double, upper);
        QFETCH(double, bin);
        QFETCH(QVector<QPointF>, high);
        QFETCH(quint64, events);
        QFETCH(QString, body);
        Rig rig;
        // Before any run there is nothing to export, and the body is empty.
        QCOMPARE(rig.view->getCsvResult(), QString());
        rig.view->onSamplingRateChanged(1000, 1000);
        box(rig, "firstThresholdSpin")->setValue(10);
        box(rig, "secondThresholdSpin")->setValue(5);
        box(rig, "upperSpin")->setValue(upper);
        box(rig, "binSpin")->setValue(bin);
        rig.device.setValues([high](qint64 n, int) {
            for (const QPointF &p : high)
                if (qint64(p.x()) == n)
                    return float(p.y());
            return 0.0f;
        });
        // The values lambda gives each listed instant its value and 0 to every other instant, so
        // pulse lengths and amplitudes follow from the instants in the row.
        QVERIFY(runOneBatch(rig, events));
        rig.stop();
        // The separator is set after the stop, and the body uses it for every field.
        rig.view->setCsvSeparator(",");
        QCOMPARE(rig.view->getCsvResult(), body);
    }

    // With more accepted events than that, only the latest 65536 are drawn
    // and exported.
    void scatterKeepsTheLatestPoints()
    {
        Rig rig;
        rig.view->onSamplingRateChanged(1000, 1000);
        box(rig, "firstThresholdSpin")->setValue(10);
        box(rig, "secondThresholdSpin")->setValue(5);
        // One-instant events, each its number + 20 high.
        rig.device.setValues([](qint64 n, int) { return n % 2 == 0 ? float(20 + n / 2) : 0.0f; });
        // 140288 instants hold 70144 one-instant pulses; the wait ends once 70000 are counted.
        QVERIFY(runOneBatch(rig, 70000, 140288));
        rig.view->updateView();
        rig.stop();
        QwtPlotCurve *curve = scatterCurve(rig);
        QCOMPARE(curve->dataSize(), std::size_t(65536));
        // Event k has amplitude 20 + k, so keeping events 4464 to 69999 gives amplitudes 4484 to
        // 70019; each lasts 1 ms.
        QCOMPARE(curve->sample(0), QPointF(20 + 70000 - 65536, 1));
        QCOMPARE(curve->sample(65535), QPointF(20 + 69999, 1));
        const QStringList lines = rig.view->getCsvResult().split('\n');
        // Four header lines, one line per kept point, and the empty string after the final
        // newline.
        QCOMPARE(lines.size(), 4 + 65536 + 1);
        for (int i = 4; i < lines.size() - 1; ++i)
            QCOMPARE(lines[i].count(';'), 3);
        // With no separator set, fields are split by ';'. The first row pairs bin 0, which is
        // empty, with the oldest kept point, and the last row has empty histogram fields because
        // there are fewer bins than points.
        QCOMPARE(lines[4], QString("0;0;4484;1"));
        QCOMPARE(lines[4 + 65535], QString(";;70019;1"));
    }

    // The entry carries what the labels show; "--" reads as 0.
    void labBookEntry()
    {
        Rig rig;
        QList<LabBookEvent *> sent;
        connect(rig.view.get(), &AnalysisController::labBookEvent, this, [&](LabBookEvent *e) { sent << e; });
        // This first click, before any run, sends an entry built from "--" labels, which is read
        // as 0.
        rig.view->onLabBookClicked();
        rig.view->onSamplingRateChanged(1000, 1000);
        box(rig, "firstThresholdSpin")->setValue(10);
        box(rig, "secondThresholdSpin")->setValue(5);
        // One 1 ms pulse at instant 100 and one 2 ms pulse at 300 and 301: mean dwell 1.5 ms, mean
        // interval (101 + 199) / 2 = 150 ms, and 2 events over 2 refreshes give a rate of 1.
        rig.device.setValues([](qint64 n, int) { return n == 100 || n == 300 || n == 301 ? 50.0f : 0.0f; });
        rig.child<QSpinBox>("channelSpin")->setValue(1);
        QVERIFY(runOneBatch(rig, 2));
        rig.view->updateView();
        rig.button("Copy analysis results to labbook")->click();
        rig.stop();
        QCOMPARE(sent.size(), 2);
        // The test takes ownership of both emitted entries so they are deleted when it ends.
        std::unique_ptr<LabBookEvent> first(sent[0]), second(sent[1]);
        auto *before = dynamic_cast<LabBookEventEventsDetection *>(sent[0]);
        auto *after = dynamic_cast<LabBookEventEventsDetection *>(sent[1]);
        QVERIFY(before && after);
        QCOMPARE(before->channel, 1);
        QCOMPARE(before->averageDwellTime, 0.0);
        QCOMPARE(before->averageInterEventTime, 0.0);
        QCOMPARE(before->eventsRate, 0.0);
        QCOMPARE(before->dwellTimeUnit, QString("ms"));
        QCOMPARE(before->interEventTimeUnit, QString("ms"));
        QCOMPARE(before->eventsRateUnit, QString("events/s"));
        QCOMPARE(after->averageDwellTime, 1.5);
        QCOMPARE(after->averageInterEventTime, 150.0);
        QCOMPARE(after->eventsRate, 1.0);
    }

    // A start is refused, with a critical log and the start button enabled
    // again, when the histograms would pass 2^24 bins or when the device has
    // no current channel.
    void refusedStart_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("message");
        // The bin count in the message comes from the view; the regex is anchored, so the whole
        // message must match, and its parentheses are escaped.
        QTest::newRow("upper 1e6, lower 999990, bin 0.01")
            << 1 << "Event detection not started: its histograms would need 440000002 bins, more than 16777216 "
                    "\\(raise the histogram bin or lower the upper duration limit\\)";
        QTest::newRow("no current channel") << 0 << "Event detection not started: the device has no current channel";
    }
    void refusedStart()
    {
        QFETCH(int, channels);
        QFETCH(QString, message);
        Rig rig(channels);
        if (channels > 0) {
            // Setting upper after lower leaves lower and the bin untouched (checked just below),
            // so the oversized histogram reaches start().
            box(rig, "lowerSpin")->setValue(999990);
            box(rig, "upperSpin")->setValue(1000000);
            QCOMPARE(box(rig, "lowerSpin")->value(), 999990.0);
            QCOMPARE(box(rig, "binSpin")->value(), 0.01);
        }
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^" + message + "$"));
        rig.start();
        QVERIFY(!rig.view->isRunning());
        // A refused start holds no detector, leaves only Start enabled and leaves nothing to
        // export.
        QVERIFY(!rig.held());
        QVERIFY(rig.button("Start analysis")->isEnabled());
        QVERIFY(!rig.button("Stop analysis")->isEnabled());
        QVERIFY(!rig.button("Export analysis results")->isEnabled());
        QCOMPARE(rig.view->getCsvResult(), QString());
    }

    // A reset while running restarts with a new detector and fresh plots (the
    // log baseline kept); stopped, it only drops the detector: refreshes and
    // exports then have nothing to show, zooms move only the axes.
    void resets()
    {
        Rig rig;
        rig.start();
        EventDetectionAnalysis *first = rig.held();
        auto *log = rig.child<QCheckBox>("logScaleBox");
        // Log scale is switched on before the reset to show that the reset keeps it.
        log->click();
        QVERIFY(dynamic_cast<const QwtLogScaleEngine *>(dwellPlot(rig)->axisScaleEngine(QwtPlot::yLeft)));
        dwellCurve(rig)->setTitle("replaced");
        scatterCurve(rig)->setTitle("replaced");
        // The curves were retitled just above; empty titles afterwards show that the reset
        // replaced both curves rather than keeping them.
        rig.button("Reset analysis results")->click();
        QVERIFY(rig.view->isRunning());
        QVERIFY(rig.held() != first);
        QCOMPARE(dwellCurve(rig)->title().text(), QString());
        QCOMPARE(scatterCurve(rig)->title().text(), QString());
        QCOMPARE(scatterCurve(rig)->symbol()->style(), QwtSymbol::Diamond);
        // A histogram baseline of 1 keeps its bars drawable on the log axis that survived the
        // reset.
        QCOMPARE(dwellCurve(rig)->baseline(), 1.0);
        QVERIFY(dwellPlot(rig)->axisAutoScale(QwtPlot::xBottom));
        rig.stop();

        rig.view->reset();
        const QString rate = text(rig, "rateValue");
        rig.view->updateView();
        // A stopped reset holds no detector, so a refresh leaves the rate label as it was.
        QCOMPARE(text(rig, "rateValue"), rate);
        QCOMPARE(rig.view->getCsvResult(), QString());
        emit scatterPlot(rig)->zoomInRequest(QRectF(1, 2, 3, 4));
        scatterPlot(rig)->updateAxes();
        // The zoom rectangle starts at y = 2 with a height of 4, so the left axis becomes 2..6
        // even without a detector.
        QCOMPARE(scatterPlot(rig)->axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(2, 6));
        QCOMPARE(text(rig, "rateValue"), rate);
        // The next start builds the new detector.
        rig.start();
        QVERIFY(rig.held());
        // The detector built at the next start begins from a count of 0.
        QCOMPARE(rig.held()->snapshot(0).eventsCount, quint64(0));
        rig.stop();
    }

    // A channel change while running restarts on the new channel.
    void channelChange()
    {
        Rig rig(2);
        rig.start();
        EventDetectionAnalysis *first = rig.held();
        QCOMPARE(first->getChannelIndex(), 0);
        // Spin value 2 is the second channel, which the detector sees as index 1 and the CSV
        // header shows as "Channel 2".
        rig.child<QSpinBox>("channelSpin")->setValue(2);
        QVERIFY(rig.view->isRunning());
        QVERIFY(rig.held() != first);
        QCOMPARE(rig.held()->getChannelIndex(), 1);
        QVERIFY(rig.view->getCsvResult().startsWith("Channel 2\n"));
        rig.stop();
    }

    // The rate reaches the detector without a restart; a range changes units only.
    void rateAndRange()
    {
        Rig rig;
        rig.start();
        EventDetectionAnalysis *detector = rig.held();
        // The second argument is the rate the running detector takes.
        rig.view->onSamplingRateChanged(1000, 5000);
        QVERIFY(rig.view->isRunning());
        QCOMPARE(rig.held(), detector);
        QCOMPARE(detector->getSamplingRate(), 5000.0);
        CurrentRange_t range;
        range.max = 20;
        range.unit = "nA";
        // A new range must keep the same detector; only the unit labels and the scatter axis
        // change to nA.
        rig.view->setRange(range);
        QCOMPARE(rig.held(), detector);
        QCOMPARE(rig.child<QLabel>("firstUnitLabel")->text(), QString("[nA]"));
        QCOMPARE(rig.child<QLabel>("secondUnitLabel")->text(), QString("[nA]"));
        QVERIFY(cornerTexts(scatterPlot(rig)).contains("[nA]"));
        rig.stop();
    }

    void zooms()
    {
        Rig rig;
        rig.start();
        for (AnalysisPlot *plot : {dwellPlot(rig), scatterPlot(rig)}) {
            // A width of 0.000001 and a height of 0 are both too small to zoom, so neither request
            // pushes onto the zoom stack.
            emit plot->zoomInRequest(QRectF(0, 1, 0.000001, 5));
            emit plot->zoomInRequest(QRectF(0, 1, 5, 0));
            QVERIFY(plot->isEmptyZoomStack());
            emit plot->zoomInRequest(QRectF(2, 1, 5, 3));
            QVERIFY(!plot->isEmptyZoomStack());
            QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).interval(), QwtInterval(2, 7));
            // The dwell histogram keeps its count axis autoscaled when zoomed; the scatter plot
            // takes the rectangle's y range, 1..4.
            if (plot == dwellPlot(rig))
                QVERIFY(plot->axisAutoScale(QwtPlot::yLeft));
            else
                QCOMPARE(plot->axisScaleDiv(QwtPlot::yLeft).interval(), QwtInterval(1, 4));
            emit plot->zoomOutRequest();
            QVERIFY(plot->isEmptyZoomStack());
            // The first zoom-out empties the stack but leaves x at a fixed scale; only the second
            // zoom-out returns both axes to autoscale.
            QVERIFY(!plot->axisAutoScale(QwtPlot::xBottom));
            emit plot->zoomOutRequest();
            QVERIFY(plot->axisAutoScale(QwtPlot::xBottom));
            QVERIFY(plot->axisAutoScale(QwtPlot::yLeft));
        }
        rig.stop();
    }

    void screenshot()
    {
        Rig rig;
        // At 200 kHz one instant is 0.005 ms, so the 0.3 ms upper limit with a 0.01 bin gives 30
        // bins and pulses of up to 60 instants.
        rig.view->onSamplingRateChanged(200000, 200000);
        box(rig, "firstThresholdSpin")->setValue(50);
        box(rig, "secondThresholdSpin")->setValue(20);
        box(rig, "upperSpin")->setValue(0.3);
        box(rig, "binSpin")->setValue(0.01);
        // Pulses over noise: lengths mostly short (an exponential spread),
        // depths around two levels.
        std::mt19937 random(5);
        std::normal_distribution<float> noise(0.0f, 4.0f);
        // Pulses last 2 instants plus an exponential length with a mean of 14 instants; gaps last
        // 60 to 400 instants.
        std::exponential_distribution<double> dwell(1.0 / 14);
        std::uniform_int_distribution<int> gap(60, 400);
        std::vector<float> signal;
        while (signal.size() < 400000) {
            signal.resize(signal.size() + std::size_t(gap(random)), 0.0f);
            // About one pulse in three sits at 120 and the rest at 80, all above the 50 threshold.
            const float level = random() % 3 == 0 ? 120.0f : 80.0f;
            signal.resize(signal.size() + 2 + std::size_t(dwell(random)), level);
        }
        for (float &v : signal)
            v += noise(random);
        // The signal repeats through the modulo, so any instant the device asks for has a value.
        rig.device.setValues([signal](qint64 n, int) { return signal[std::size_t(n) % signal.size()]; });
        rig.view->resize(700, 640);
        rig.view->setLabbookActive(true);
        rig.view->show();
        // Sending 0 packets only waits for the run to hold a detector with a count of 0, before
        // any data arrives.
        QVERIFY(runOneBatch(rig, 0, 0));
        // With about 230 gap and 16 pulse instants per cycle, 400000 instants hold roughly 1600
        // pulses, so the 1500 awaited below leave some margin.
        rig.device.send(400000);
        // 400,000 instants: a sanitizer run on a busy machine takes its time.
        QVERIFY(waitUntil([&] { return rig.held()->snapshot(0).eventsCount >= 1500; }, 60000));
        rig.view->updateView();
        // The labels and plots are refreshed by hand first, since the timer was stopped.
        QVERIFY(saveScreenshot(rig.view.get(), "analysis-events.png"));
        rig.stop();
    }
};

QTEST_MAIN(TestEventDetectionView)
#include "tst_eventdetectionview.moc"
