// The histogram window: the marked peak, the bin set from a saved count, the
// channel and unit of the body, and counts against numpy's on the same samples.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/Histogram.h"
#include "analysis/offline/HistogramView.h"
#include "analysis/offline/fits/CurveFits.h"
#include "common/testsupport/References.h"
#include "helper_Views.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRadioButton>
#include <QTemporaryDir>
#include <qwt_plot.h>
#include <qwt_plot_histogram.h>
#include <qwt_plot_marker.h>
#include <qwt_text.h>

#include <map>

using pnq::HistogramView;

namespace {

const QwtPlotMarker *markerOf(HistogramView &view)
{
    const QwtPlotItemList markers = view.getPlot().front()->itemList(QwtPlotItem::Rtti_PlotMarker);
    return markers.size() == 1 ? static_cast<const QwtPlotMarker *>(markers.front()) : nullptr;
}

} // namespace

class TestHistogramView : public QObject
{
    Q_OBJECT

private slots:
    // setValueAt: the bin of the value, the outermost beyond the span; the
    // mode moves to a count above its own, a tie keeps it.
    void setValueAt_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<long>("count");
        QTest::addColumn<long>("bin");
        QTest::addColumn<long>("modeIndex");
        // A histogram of range 200, bin 0.5 (bins -440 to 440), with 5 in bin 12.
        QTest::newRow("a new maximum moves the mode") << 3.0f << 6L << 6L << 6L;
        QTest::newRow("a tie keeps it") << 3.0f << 5L << 6L << 12L;
        QTest::newRow("beyond the span: the top bin") << 1000.0f << 9L << 440L << 440L;
        QTest::newRow("below it: the lowest bin") << -1000.0f << 1L << -440L << 12L;
        QTest::newRow("halves away from zero") << -0.25f << 2L << -1L << 12L;
    }
    void setValueAt()
    {
        QFETCH(float, value);
        QFETCH(long, count);
        QFETCH(long, bin);
        pnq::Histogram histogram(200, 0.5);
        histogram.setValueAt(6.0f, 5);
        QCOMPARE(histogram.getValueAt(12), qint64(5));
        histogram.setValueAt(value, count);
        QCOMPARE(histogram.getValueAt(bin), qint64(count));
        QTEST(long(histogram.getMode().index), "modeIndex");
        QCOMPARE(histogram.getValueAt(441), qint64(0));
    }

    // The busiest bin, 12 at bin 0.5, is marked at 6 with the unit; the
    // cumulative bars hide the mark, the conventional ones show it again.
    void peakMarker()
    {
        auto *histogram = new pnq::Histogram(200, 0.5);
        histogram->setValueAt(6.0f, 30);
        histogram->setValueAt(-3.0f, 10);
        HistogramView view(histogram, 200, "[pA]", 0.5, 0);
        const QwtPlotMarker *marker = markerOf(view);
        QVERIFY(marker);
        QCOMPARE(marker->value(), QPointF(6, 30));
        QCOMPARE(marker->label().text(), QString("6 [pA]"));
        QCOMPARE(marker->label().color(), QColor(Qt::red));
        QVERIFY(marker->isVisible());
        view.findChild<QRadioButton *>("cumulativeButton")->click();
        QVERIFY(!marker->isVisible());
        view.findChild<QRadioButton *>("conventionalButton")->click();
        QVERIFY(marker->isVisible());
        // The saved window: its unit, bin and channel shown, nothing to calculate.
        QVERIFY(view.findChild<QPushButton *>("calcButton")->isHidden());
        QCOMPARE(view.findChild<QDoubleSpinBox *>("binSpin")->value(), 0.5);
        QCOMPARE(view.findChild<QComboBox *>("channelList")->currentText(), QString("1"));
        const QStringList lines = bodyLines(view, ";");
        QCOMPARE(lines, (QStringList{"Channel;1", "Bin Size;0.5; [pA]", "BIN;COUNT", "-3;10", "6;30"}));
        QCOMPARE(view.getData().size(), std::size_t(881));
        QCOMPARE(view.getData()[452], std::make_pair(6.0, 30.0));
    }

    void peakAtItsValue_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("width");
        QTest::newRow("3 in bins of 0.5") << 3.0 << 0.5;
        QTest::newRow("-12 in bins of 2") << -12.0 << 2.0;
        QTest::newRow("0 in bins of 1") << 0.0 << 1.0;
    }

    // Values spread evenly about v: the tallest bar stands on v, from v - w/2
    // to v + w/2, the peak is marked at v and a Gaussian fits to v.
    void peakAtItsValue()
    {
        QFETCH(double, value);
        QFETCH(double, width);
        auto *histogram = new pnq::Histogram(50, float(width));
        const double step = width / 20; // no value on a bin's edge
        for (int k = -300; k < 300; ++k) {
            const double offset = (k + 0.5) * step;
            const long times = std::lround(200 * std::exp(-0.5 * std::pow(offset / (2 * width), 2)));
            for (long i = 0; i < times; ++i)
                histogram->increment(float(value + offset));
        }
        HistogramView view(histogram, 50, "[pA]", width, 0);

        const QwtPlotItemList items = view.getPlot().front()->itemList(QwtPlotItem::Rtti_PlotHistogram);
        QCOMPARE(items.size(), 1);
        const auto *bars = static_cast<const QwtPlotHistogram *>(items.front());
        QwtIntervalSample tallest;
        for (size_t i = 0; i < bars->dataSize(); ++i) {
            if (bars->sample(int(i)).value > tallest.value)
                tallest = bars->sample(int(i));
        }
        QCOMPARE(tallest.interval, QwtInterval(value - width / 2, value + width / 2));
        QCOMPARE(markerOf(view)->xValue(), value);

        const pnq::FitOutcome fit = pnq::gaussianFit(view.getData(), 1);
        QVERIFY2(fit.ok, qPrintable(fit.text));
        const double mu = fit.text.section("mu1: ", 1).section('\n', 0, 0).toDouble();
        QVERIFY2(std::fabs(mu - value) < width / 100, qPrintable(fit.text));
    }

    // With recorded channels 1 and 3, the body counts the list position from
    // 1; the unit is the recording's (pA bodies as before).
    void channelAndUnit_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<QString>("binLine");
        QTest::newRow("nA") << "nA" << "Bin Size,2, [nA]";
        QTest::newRow("pA") << "pA" << "Bin Size,2, [pA]";
    }
    void channelAndUnit()
    {
        QFETCH(QString, unit);
        FakeReader reader(2000, 2);
        reader.header.range = 200;
        reader.header.rangeUnit = unit;
        reader.header.activeChannels = {0, 2};
        HistogramView view(&reader, 0, 0.2);
        auto *channels = view.findChild<QComboBox *>("channelList");
        QCOMPARE(channels->count(), 2);
        QCOMPARE(channels->itemText(1), QString("3"));
        channels->setCurrentIndex(1);
        QVERIFY(calculate(view));
        const QStringList lines = bodyLines(view, ",");
        QCOMPARE(lines[0], QString("Channel,2"));
        QTEST(lines[1], "binLine");
        // The counts are those of the second recorded channel.
        ::Histogram direct(200, 2);
        for (qint64 i = 0; i < 2000; ++i)
            direct.increment(FakeReader::value(i, 1));
        qint64 total = 0;
        for (const QString &line : lines.mid(3)) {
            const long bin = std::lround(line.section(',', 0, 0).toDouble() / 2);
            QCOMPARE(line.section(',', 1).toLongLong(), direct.getValueAt(bin));
            total += line.section(',', 1).toLongLong();
        }
        QCOMPARE(total, qint64(2000));
    }

    // The counts of the samples in the range, as numpy counts the same float32
    // values; samples outside the range would land in the top bin.
    void againstTheReference()
    {
        const std::vector<float> samples = referenceSamples();
        QVERIFY(!samples.empty());
        QFile table(REFERENCE_DIR "/histogram_200_0.5_counts.txt");
        QVERIFY(table.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList head = QString(table.readLine()).split(' ');
        const qint64 c = head[0].toLongLong();
        std::map<QString, qint64> expected;
        for (qint64 k = -c; k <= c; ++k) {
            const qint64 count = table.readLine().trimmed().toLongLong();
            if (count != 0)
                expected[QString::number(float(k) * 0.5f)] = count;
        }

        const qint64 pad = 3000;
        QTemporaryDir dir;
        fixture::Spec spec;
        spec.folder = dir.path() + "/";
        spec.channels = 1;
        spec.rateHz = 10000;
        spec.samples = qint64(samples.size()) + 2 * pad;
        spec.current = [&](qint64 i, int) {
            return i < pad || i >= pad + qint64(samples.size()) ? 1e6f : samples[std::size_t(i - pad)];
        };
        const fixture::Recording recording = fixture::write(spec);
        QVERIFY(recording.ok);
        MultiFileReader reader(recording.header);
        QCOMPARE(reader.getStatus(), 0);

        HistogramView view(&reader, pad / 10000.0, (pad + qint64(samples.size())) / 10000.0);
        view.findChild<QDoubleSpinBox *>("binSpin")->setValue(0.5);
        QVERIFY(calculate(view));
        const QStringList lines = bodyLines(view, ",");
        QCOMPARE(lines[1], QString("Bin Size,0.5, [pA]"));
        std::map<QString, qint64> counted;
        qint64 total = 0;
        for (const QString &line : lines.mid(3)) {
            counted[line.section(',', 0, 0)] = line.section(',', 1).toLongLong();
            total += line.section(',', 1).toLongLong();
        }
        QCOMPARE(total, qint64(samples.size()));
        QVERIFY(counted == expected);
        QVERIFY(screenshot(view, "offline-histogram-window"));
    }

    // Exporting before any calculation gives an empty body.
    void nothingYet()
    {
        FakeReader reader(100, 1);
        HistogramView view(&reader, 0, 0.01);
        QVERIFY(view.getCsvResult().isEmpty());
        QVERIFY(!view.findChild<QPushButton *>("exportButton")->isEnabled());
        QVERIFY(view.getData().empty());
    }
};

QTEST_MAIN(TestHistogramView)
#include "tst_histogramview.moc"
