// Saved analyses reopened into their windows: the tag picks the window, and a
// window computed from a recording, saved and reopened shows the same results.
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/EventDetectView.h"
#include "analysis/offline/FFTView.h"
#include "analysis/offline/HistogramView.h"
#include "analysis/offline/iv/IVGraphView.h"
#include "analysis/offline/reopen/AnalysisParser.h"
#include "analysis/offline/reopen/SavedFields.h"
#include "analysis/offline/stepview/CurrentStepView.h"
#include "analysis/offline/tests/helper_Views.h"

#include <QDoubleSpinBox>
#include <QLabel>

#include <qwt_plot.h>
#include <qwt_plot_intervalcurve.h>

#include <algorithm>
#include <memory>

using namespace pnq;

namespace {

// The fields of the file a window's export writes with this separator.
QStringList savedFields(AnalysisWidget &view, const QString &separator)
{
    // The separator must be set before the export so that the first line carries it;
    // readSavedFields takes it back from after "Analysis".
    view.setCsvSeparator(separator);
    QString text;
    QTextStream out(&text);
    view.exportCsv(out, view.getCsvResult());
    // The writes are buffered, so the flush has to come before a second stream reads the same
    // string.
    out.flush();
    QTextStream in(&text);
    QStringList fields;
    // The result is not checked here; a bad export shows up later when the reopened window is
    // compared with the original.
    readSavedFields(in, &fields);
    return fields;
}

// 0, 10, 20 and 5 pA for 100, 200, 300 and 400 ms at 1 kHz.
class StaircaseReader : public FakeReader
{
public:
    StaircaseReader() : FakeReader(1000, 1, 1000)
    {
        header.range = 200;
        header.rangeUnit = "pA";
    }
    float getSampleAt(long long i, int channel) override
    {
        // Channels other than 0 keep the fake reader's own samples.
        if (channel != 0)
            return FakeReader::getSampleAt(i, channel);
        // Samples 0 to 99 read 0, 100 to 299 read 10, 300 to 599 read 20, and from 600 on 5. At 1
        // kHz these are the 100, 200, 300 and 400 ms levels.
        return i < 100 ? 0.0f : i < 300 ? 10.0f : i < 600 ? 20.0f : 5.0f;
    }
};

// A complete histogram body: channel "2" (counted from 1), a bin width with its unit in a separate
// field, and two bins. No trailing newline, so no trailing empty field.
const QString HistogramBody = "Channel;2\nBin Size;0.5; [pA]\nBIN;COUNT\n-1.5;3\n0;12";

// Both sweeps: -20 mV twice.
const QString IvBody = "Channel; 2\nVoltage [mV]; Current Mean [nA]; Current Std [nA]\n-20; -1.5; 0.1\n0; 0; 0\n"
                       "20; 1.5; 0.2\n-20; -1.25; 0.1";

QStringList fieldsOf(const QString &firstLine, const QString &body)
{
    // Splitting at both ';' and newline gives the same flat list as readSavedFields with ';', but
    // without the first-line check. This lets rows such as "no tag" be built freely.
    return (firstLine + "\n" + body).split(QRegularExpression("[;\n]"));
}

} // namespace

class TestAnalysisParser : public QObject
{
    Q_OBJECT

private slots:
    void dispatch_data()
    {
        // Each row pairs a field list with the class name fromFile should give, or an empty name
        // where it should open nothing.
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("window");
        QTest::newRow("histogram") << fieldsOf("Analysis;Histogram", HistogramBody) << "pnq::HistogramView";
        // Tags are matched case-sensitively, so "histogram" opens nothing.
        QTest::newRow("lower case") << fieldsOf("Analysis;histogram", HistogramBody) << "";
        QTest::newRow("other tag") << fieldsOf("Analysis;Noise", HistogramBody) << "";
        QTest::newRow("no tag") << QStringList{"Analysis"} << "";
        QTest::newRow("FFT") << fieldsOf("Analysis;FFT", "Channel;Bins;Frequency\n1;512;10000\nFrequency;Module\n0;1")
                             << "pnq::FFTView";
        // The empty last two fields are the scatter columns of a row with no point.
        QTest::newRow("events") << fieldsOf("Analysis;EventDetection",
                                            "Channel 1\nINTEREVENT;DWELL;COUNT\n0;0;0\nDWELL TIME HIST X [ms];"
                                            "DWELL TIME HIST Y [events];INTER EVENT HIST X [ms];"
                                            "INTER EVENT HIST Y [events];SCATTER X [pA];SCATTER Y [ms]\n0;0;0;0;;")
                                << "pnq::EventDetectView";
        QTest::newRow("IV") << fieldsOf("Analysis;IV", IvBody) << "pnq::IVGraphView";
        QTest::newRow("current steps")
            << fieldsOf("Analysis;CurrentStepDetection",
                        "Channel;0\nRange;200 [pA]\nMin Step Current;1 [pA];Min Step Time;5[ms]\n"
                        "Average Current step size;--- [pA]\nAverage Step to Step size;--- [ms]\n"
                        "Current Baseline [pA];Step Start Time [ms];Step Duration [ms];Amplitude hist X [pA];"
                        "Amplitude hit Y [events];Duration hist X [ms];Duration hit Y [events]\n;;;0;0;0;0")
            << "pnq::CurrentStepView";
        // The tag is valid but a bin width of 0 is refused, so a damaged body still gives no
        // window.
        QTest::newRow("damaged body") << fieldsOf("Analysis;Histogram", "Channel;2\nBin Size;0; [pA]\nBIN;COUNT")
                                      << "";
    }

    void dispatch()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, window);
        std::unique_ptr<AnalysisWidget> view(AnalysisParser().fromFile(&fields));
        // The meta-object's class name shows which window type came back without any cast.
        QCOMPARE(view ? QString(view->metaObject()->className()) : QString(), window);
        // A null field list must give no window either.
        QVERIFY(!AnalysisParser().fromFile(nullptr));
    }

    // The bins with a count, the bin size and the channel come back; the
    // window shows them without a way to calculate.
    void histogram()
    {
        FakeReader reader(10000);
        reader.header.range = 100;
        HistogramView view(&reader, 0.1, 0.6);
        // Index 1 is written as channel "2", and the reopened window shows it the same way.
        view.findChild<QComboBox *>("channelList")->setCurrentIndex(1);
        QVERIFY(calculate(view));
        // A tab separator: the fields read back must not depend on which separator the export
        // used.
        QStringList fields = savedFields(view, "\t");
        std::unique_ptr<HistogramView> reopened(AnalysisParser().histogramFile(&fields));
        QVERIFY(reopened);
        QCOMPARE(bodyLines(*reopened, "\t"), bodyLines(view, "\t"));
        // A reopened histogram has no recording behind it, so the calculate button is hidden.
        QVERIFY(reopened->findChild<QPushButton *>("calcButton")->isHidden());
        QCOMPARE(reopened->findChild<QComboBox *>("channelList")->currentText(), QString("2"));
        QVERIFY(screenshot(*reopened, "reopened-histogram"));
    }

    // The spectrum at the same frequencies: the rows and the points shown
    // agree, the transform length (twice the "Bins") giving the saved step.
    void spectrum()
    {
        FakeReader reader(10000);
        FFTView view(&reader, 0, 0.5);
        QVERIFY(calculate(view));
        // With "," as the separator, numbers cannot use a comma decimal point. This is the case
        // the C-locale fallback in toNumber reads.
        QStringList fields = savedFields(view, ",");
        std::unique_ptr<FFTView> reopened(AnalysisParser().fftFile(&fields));
        QVERIFY(reopened);
        const QStringList saved = bodyLines(view, ",");
        const QStringList again = bodyLines(*reopened, ",");
        // Channel 1, 512 bins and a 10000 Hz rate. The reopened window uses a transform length of
        // 1024, twice the bins, to give the same frequency step.
        QCOMPARE(saved[1], QString("1,512,10000"));
        // The first two lines are left out of this comparison; from the third line on, the
        // frequency and module rows must match text for text.
        QCOMPARE(again.mid(2), saved.mid(2));
        const std::vector<std::pair<double, double>> shown = view.getData();
        const std::vector<std::pair<double, double>> reshown = reopened->getData();
        QCOMPARE(reshown.size(), shown.size());
        QCOMPARE(shown.size(), std::size_t(512));
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // The tolerance is relative because the body holds rounded text and the power is the
            // module squared. At frequency 0 the tolerance is 0, so that point must match exactly.
            QVERIFY(qAbs(reshown[i].first - shown[i].first) <= 1e-5 * shown[i].first);
            QVERIFY(qAbs(reshown[i].second - shown[i].second) <= 1e-5 * shown[i].second);
        }
    }

    // Averages, count, both histograms and the points come back: the body
    // and the data the fits take are the same.
    void events()
    {
        FakeReader reader(10000);
        EventDetectView view(&reader, 0, 1);
        view.findChild<QDoubleSpinBox *>("firstThresholdSpin")->setValue(30);
        view.findChild<QDoubleSpinBox *>("secondThresholdSpin")->setValue(20);
        view.findChild<QDoubleSpinBox *>("binSpin")->setValue(0.2);
        QVERIFY(calculate(view));
        QStringList fields = savedFields(view, ";");
        std::unique_ptr<EventDetectView> reopened(AnalysisParser().eventDetectFile(&fields));
        QVERIFY(reopened);
        const QStringList saved = bodyLines(view, ";");
        // More than ten lines ensures there are data rows, so the comparison below is not just the
        // headings.
        QVERIFY(saved.size() > 10);
        QCOMPARE(bodyLines(*reopened, ";"), saved);
        // getData is the data the fits take, so the fits of the reopened window work on the same
        // input.
        QCOMPARE(reopened->getData(), view.getData());
        QCOMPARE(reopened->findChild<QLabel *>("dwellLabel")->text(), view.findChild<QLabel *>("dwellLabel")->text());
    }

    // The levels, both histograms and the averages come back: the body and
    // the results shown are the same.
    void currentSteps()
    {
        StaircaseReader reader;
        CurrentStepView view(&reader, 0, 1);
        // The view starts working when it is built, so the test waits up to 60 s for it to finish
        // before changing the duration and calculating.
        QVERIFY(QTest::qWaitFor([&] { return !view.isRunning(); }, 60000));
        view.findChild<QDoubleSpinBox *>("durationSpin")->setValue(5);
        QVERIFY(calculate(view));
        // Checking the count before saving ensures the round trip compares a non-empty result.
        QCOMPARE(view.findChild<QLabel *>("insertedLabel")->text(), QString("2"));
        QStringList fields = savedFields(view, ";");
        std::unique_ptr<CurrentStepView> reopened(AnalysisParser().currentStepFile(&fields));
        QVERIFY(reopened);
        QCOMPARE(bodyLines(*reopened, ";"), bodyLines(view, ";"));
        // The unit label is compared as well, so a reopened window cannot show the right number
        // with the wrong unit.
        for (const char *label : {"insertedLabel", "amplitudeLabel", "averageDurationLabel", "averageDurationUnit"})
            QCOMPARE(reopened->findChild<QLabel *>(label)->text(), view.findChild<QLabel *>(label)->text());
        QVERIFY(screenshot(*reopened, "reopened-current-steps"));
    }

    // The saved points drawn as they were, one per row, with the channel and
    // the unit; nothing to calculate.
    void iv()
    {
        // Built from text alone: no recording or computed window is needed for the IV body.
        QStringList fields = fieldsOf("Analysis;IV", IvBody);
        std::unique_ptr<IVGraphView> reopened(AnalysisParser().ivGraphFile(&fields));
        QVERIFY(reopened);
        QwtPlot *plot = reopened->getPlot().at(0);
        // Every row of both sweeps goes into one interval curve.
        const QwtPlotItemList bars = plot->itemList(QwtPlotItem::Rtti_PlotIntervalCurve);
        QCOMPARE(bars.size(), 1);
        const QwtSeriesData<QwtIntervalSample> *drawn = static_cast<QwtPlotIntervalCurve *>(bars[0])->data();
        QVector<QPointF> points;
        for (std::size_t i = 0; i < drawn->size(); ++i)
            points << QPointF(drawn->sample(i).value, drawn->sample(i).interval.minValue());
        // Drawing order is not fixed, so the points are sorted by (x, y). -20 mV appears twice,
        // once for each sweep.
        std::sort(points.begin(), points.end(),
                  [](QPointF a, QPointF b) { return std::make_pair(a.x(), a.y()) < std::make_pair(b.x(), b.y()); });
        QCOMPARE(points, (QVector<QPointF>{{-20, -1.5}, {-20, -1.25}, {0, 0}, {20, 1.5}}));
        // The axis title is the unit with its brackets, taken from the "Current Mean [nA]"
        // heading.
        QCOMPARE(plot->axisTitle(QwtPlot::yLeft).text(), QString("[nA]"));
        QCOMPARE(reopened->findChild<QComboBox *>("channelList")->currentText(), QString("2"));
        QVERIFY(reopened->findChild<QPushButton *>("calcButton")->isHidden());
    }
};

// A full application object is needed because the views under test are widgets.
QTEST_MAIN(TestAnalysisParser)
#include "tst_analysisparser.moc"
