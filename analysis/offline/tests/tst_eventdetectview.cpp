// The event window: a run over square pulses, times in ms on screen and in s
// in the body, the body's rows with their empty fields, and the fits' data.
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/EventDetectView.h"
#include "common/analysis/EventDetectionResult.h"
#include "helper_Views.h"

#include <QAction>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>

using pnq::EventDetectView;

namespace {

// Channel 1 carries pulses of 100 for 20 samples in every 100, else 0.
class PulseReader : public FakeReader
{
public:
    PulseReader() : FakeReader(20000, 2, 10000) { header.rangeUnit = "pA"; }
    float getSampleAt(long long sample, int channel) override
    {
        if (channel == 0)
            return sample % 100 < 20 ? 100.0f : 0.0f;
        return FakeReader::getSampleAt(sample, channel);
    }
};

QString label(EventDetectView &view, const char *name)
{
    return view.findChild<QLabel *>(name)->text();
}

// Dwell bins up to index 2, inter-event bins up to index 4, four points.
EventDetectionResult *handMade()
{
    auto *result = new EventDetectionResult;
    result->avgInterEventTime = 0.0123;
    result->avgDwellTime = 0.0045;
    result->eventsCount = 4;
    result->dwellHistogram = new Histogram(1, 0.5);
    result->dwellHistogram->increment(0.5f);
    result->dwellHistogram->increment(0.5f);
    result->dwellHistogram->increment(1.0f);
    result->interEventHistogram = new Histogram(2, 0.5);
    for (int i = 0; i < 3; ++i)
        result->interEventHistogram->increment(2.0f);
    result->amplitudeDwellPoints = new std::vector<std::pair<double, double>>{{10.5, 1.5}, {-20, 0.5}, {30.25, 1}, {40, 2}};
    return result;
}

} // namespace

class TestEventDetectView : public QObject
{
    Q_OBJECT

private slots:
    // 100 pulses of 2 ms every 10 ms in 1 s: the averages in ms and the rate
    // on screen, the same times in s in the body.
    void squarePulses()
    {
        PulseReader reader;
        EventDetectView view(&reader, 0, 1);
        view.findChild<QDoubleSpinBox *>("firstThresholdSpin")->setValue(50);
        view.findChild<QDoubleSpinBox *>("secondThresholdSpin")->setValue(50);
        QVERIFY(calculate(view));
        QCOMPARE(label(view, "interEventLabel"), QString("7.921"));
        QCOMPARE(label(view, "dwellLabel"), QString("2"));
        QCOMPARE(label(view, "rateLabel"), QString("100"));
        const QStringList lines = bodyLines(view, ";");
        QCOMPARE(lines[0], QString("Channel 1"));
        QCOMPARE(lines[2], QString("0.007921;0.002;100"));
        QCOMPARE(lines[3], QString("DWELL TIME HIST X [ms];DWELL TIME HIST Y [events];INTER EVENT HIST X [ms];"
                                   "INTER EVENT HIST Y [events];SCATTER X [pA];SCATTER Y [ms]"));
        QCOMPARE(lines.size(), 4 + 1101);
        QCOMPARE(lines[4 + 10], QString("0.1;0;0.1;1;100;2"));
        QCOMPARE(lines[4 + 200], QString("2;100;2;0;;"));
        QCOMPARE(lines[4 + 800], QString("8;0;8;99;;"));
        QCOMPARE(view.getPlot().size(), std::size_t(2));
        QVERIFY(screenshot(view, "offline-event-window"));
    }

    // Rows up to the largest of the two histograms' top index + 1 and the
    // points; what a part lacks is two empty fields.
    void bodyRows()
    {
        EventDetectView view(handMade(), 1, 200, "[nA]", 5, 2, 0.5, 0, 2, true, 0, 2);
        const QStringList lines = bodyLines(view, ";");
        QCOMPARE(lines, (QStringList{"Channel 2", "INTEREVENT;DWELL;COUNT", "0.0123;0.0045;4",
                                     "DWELL TIME HIST X [ms];DWELL TIME HIST Y [events];INTER EVENT HIST X [ms];"
                                     "INTER EVENT HIST Y [events];SCATTER X [nA];SCATTER Y [ms]",
                                     "0;0;0;0;10.5;1.5", "0.5;2;0.5;0;-20;0.5", "1;1;1;0;30.25;1",
                                     ";;1.5;0;40;2", ";;2;3;;"}));
        QCOMPARE(label(view, "interEventLabel"), QString("12.3"));
        QCOMPARE(label(view, "dwellLabel"), QString("4.5"));
        QCOMPARE(label(view, "rateLabel"), QString("2"));
        // The saved parameters shown, nothing to change or calculate.
        QVERIFY(view.findChild<QRadioButton *>("negativeButton")->isChecked());
        QCOMPARE(view.findChild<QDoubleSpinBox *>("aboveSpin")->value(), 2.0);
        QVERIFY(!view.findChild<QDoubleSpinBox *>("binSpin")->isEnabled());
        QVERIFY(!view.findChild<QPushButton *>("calcButton")->isEnabled());
        QVERIFY(view.findChild<QPushButton *>("exportButton")->isEnabled());
    }

    // The fits take the checked histogram: (k w, count of bin k), every bin.
    void dataToFit()
    {
        EventDetectView view(handMade(), 0, 200, "[pA]", 5, 2, 0.5, 0, 2, false, 0, 2);
        std::vector<std::pair<double, double>> data = view.getData();
        QCOMPARE(data.size(), std::size_t(5));
        QCOMPARE(data[3], std::make_pair(0.5, 2.0));
        QCOMPARE(data[4], std::make_pair(1.0, 1.0));
        QAction *interEvent = nullptr;
        for (QAction *a : view.findChildren<QAction *>())
            if (a->text() == "InterEvent Histogram")
                interEvent = a;
        QVERIFY(interEvent);
        interEvent->trigger();
        data = view.getData();
        QCOMPARE(data.size(), std::size_t(9));
        QCOMPARE(data[8], std::make_pair(2.0, 3.0));
    }

    // The discard limits keep a bin between them: a lower limit set to the
    // upper one pushes it up by a bin.
    void limitsKeepABin()
    {
        FakeReader reader(100, 1);
        EventDetectView view(&reader, 0, 0.01);
        auto *below = view.findChild<QDoubleSpinBox *>("belowSpin");
        auto *above = view.findChild<QDoubleSpinBox *>("aboveSpin");
        view.findChild<QDoubleSpinBox *>("binSpin")->setValue(0.5);
        below->setValue(10);
        QCOMPARE(above->value(), 10.5);
        QCOMPARE(below->value(), 10.0);
    }
};

QTEST_MAIN(TestEventDetectView)
#include "tst_eventdetectview.moc"
