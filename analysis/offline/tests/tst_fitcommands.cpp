// The Fitting menu on a histogram window: cancelled, no bins, the closed-form
// fits with their curves, and two Gaussian peaks fitted from the dialog.
#include "analysis/offline/Histogram.h"
#include "analysis/offline/HistogramView.h"
#include "analysis/offline/fits/FunctionGaussian.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_Views.h"

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTextEdit>
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_div.h>

#include <algorithm>
#include <cmath>
#include <functional>

using pnq::HistogramView;

Q_DECLARE_METATYPE(std::vector<long>)

namespace QTest {
// Lets QCOMPARE print a QwtInterval as "[min, max]" when a comparison fails. QTest frees the
// returned string with delete[], hence qstrdup.
template <>
char *toString(const QwtInterval &interval)
{
    return qstrdup(qPrintable(QStringLiteral("[%1, %2]").arg(interval.minValue()).arg(interval.maxValue())));
}
} // namespace QTest

namespace {

// A saved-results window whose bins from the lowest index up hold `counts`
// (range `range`, bins of `width`).
HistogramView *windowWith(int range, double width, const std::function<long(double x)> &count)
{
    auto *histogram = new pnq::Histogram(range, width);
    // The bins reach 10% past the range on each side. Range 20 with width 0.5 gives lround(44.0) =
    // 44, so bins -44 to 44 cover values -22 to 22. Range 2 with width 1 gives 2, five bins from
    // -2 to 2.
    const long lowest = std::lround(1.1 * range / width);
    for (long i = -lowest; i <= lowest; ++i)
        histogram->setValueAt(float(i * width), count(i * width));
    return new HistogramView(histogram, range, "[pA]", width, 0);
}

// The fitted curves: every red curve on the window's plot.
QVector<QPointF> fitted(HistogramView &view, int *curves = nullptr)
{
    // Only red curves count as fitted ones. Their points are appended one curve after another, and
    // the number of curves goes to `curves` when it is given.
    QVector<QPointF> points;
    int found = 0;
    for (QwtPlotItem *item : view.getPlot().front()->itemList(QwtPlotItem::Rtti_PlotCurve)) {
        auto *curve = static_cast<QwtPlotCurve *>(item);
        if (curve->pen().color() != QColor(Qt::red))
            continue;
        ++found;
        for (size_t i = 0; i < curve->dataSize(); ++i)
            points.append(curve->sample(int(i)));
    }
    if (curves)
        *curves = found;
    return points;
}

QTextEdit *pane(HistogramView &view)
{
    return view.findChild<QTextEdit *>("resultPane");
}

// Answers the next fitting dialog: checks its title, lets `fill` set it up,
// then clicks one of its buttons.
void answerFitting(ScriptedSeam &seam, const QString &title, const char *button,
                   std::function<void(QDialog *)> fill = {})
{
    // The dialog is answered later, when the fitting command opens it, so the lambda copies title,
    // button and fill rather than refer to this function's arguments.
    seam.answerDialogBy([=](QDialog *dialog) {
        QCOMPARE(dialog->windowTitle(), title);
        if (fill)
            fill(dialog);
        dialog->findChild<QPushButton *>(button)->click();
    });
}

// Two peaks (A 20000, mu -7.5, sigma 2) and (40000, 7, 3) in whole counts,
// each on a bin's value: a peak between two bins of equal height is no maximum.
long twoPeaks(double x)
{
    // Each peak's height is a / (sigma × Scale), so a wider peak is lower for the same A. Both
    // peaks are summed before rounding to a whole count.
    auto peak = [x](double a, double mu, double sigma) {
        const double z = (x - mu) / sigma;
        return a / (sigma * pnq::FunctionGaussian::Scale) * std::exp(-0.5 * z * z);
    };
    // Both means, -7.5 and 7, are multiples of the 0.5 bin width used with this function, so each
    // maximum lands on a single bin.
    return std::lround(peak(20000, -7.5, 2) + peak(40000, 7, 3));
}

// The values of one parameter (e.g. "mu") in a Gaussian result text, peak by peak.
QVector<double> parameter(const QString &text, const QString &name)
{
    QVector<double> values;
    // MultilineOption makes ^ and $ match at every line. So each "mu1: …", "mu2: …" line yields
    // one value, in the order the text lists them.
    QRegularExpressionMatchIterator it =
        QRegularExpression("^" + name + "\\d+: (\\S+)$", QRegularExpression::MultilineOption).globalMatch(text);
    while (it.hasNext())
        values.append(it.next().captured(1).toDouble());
    return values;
}

void typeStart(QDialog *dialog, int terms, const QStringList &texts)
{
    // Manual start values. Texts fill term fields three per term, texts[i] going to
    // term(i/3+1)_(i%3+1). Seven texts fill term1_1 to term2_3, and the last one goes to the
    // constant field.
    dialog->findChild<QRadioButton *>("manualButton")->click();
    dialog->findChild<QSpinBox *>("termsSpin")->setValue(terms);
    for (int i = 0; i + 1 < texts.size(); ++i)
        dialog->findChild<QLineEdit *>(QStringLiteral("term%1_%2").arg(i / 3 + 1).arg(i % 3 + 1))->setText(texts[i]);
    dialog->findChild<QLineEdit *>("constant")->setText(texts.last());
}

} // namespace

class TestFitCommands : public QObject
{
    Q_OBJECT

    void commands()
    {
        // Shared columns for the three *_data slots. It stays outside `private slots` so QTest
        // does not run it as a test of its own.
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::newRow("linear") << "linearFitAction" << "Linear Fitting";
        QTest::newRow("exponential") << "expFitAction" << "Exponential Fitting";
        QTest::newRow("gaussian") << "gaussFitAction" << "Gaussian Fitting";
    }

private slots:
    void cancelled_data() { commands(); }

    // A cancelled dialog changes nothing.
    void cancelled()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        ScriptedSeam seam;
        std::unique_ptr<HistogramView> view(windowWith(20, 0.5, twoPeaks));
        // The dialog of each command is cancelled through the seam; nothing may land in the pane
        // or on the plot.
        answerFitting(seam, title, "cancelButton");
        view->findChild<QAction *>(action)->trigger();
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(pane(*view)->isHidden());
        QVERIFY(pane(*view)->toPlainText().isEmpty());
        // Set to -1 so the check below proves that fitted() wrote the count.
        int curves = -1;
        fitted(*view, &curves);
        QCOMPARE(curves, 0);
    }

    void noPoints_data() { commands(); }

    // A window with nothing to fit says so in one line, and the program goes on.
    void noPoints()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        ScriptedSeam seam;
        // A window built from no reader has no bins, so every command finds nothing to fit.
        HistogramView view(nullptr, 0, 1);
        QVERIFY(view.getData().empty());
        answerFitting(seam, title, "calculateButton");
        view.findChild<QAction *>(action)->trigger();
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(!pane(view)->isHidden());
        const QString text = pane(view)->toPlainText();
        // The message must be a single line ending in its newline.
        QVERIFY2(text.startsWith("Cannot fit: ") && text.count('\n') == 1, qPrintable(text));
        int curves = -1;
        fitted(view, &curves);
        QCOMPARE(curves, 0);
    }

    void closedForm_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("points");
        QTest::addColumn<QPointF>("first");
        // The linear row's counts are 1, 3, 5, 7, 9, fitted exactly by m 2 and q 5. Its curve has
        // three points, from (-2, 1) to (2, 9).
        QTest::addColumn<QPointF>("last");
        // Five bins of values -2 ... 2.
        QTest::newRow("linear: counts 2x + 5") << "linearFitAction" << "Linear Fitting"
                                               << "Fitted Params:\n\nm: 2\nq: 5\n" << 3 << QPointF(-2, 1)
                                               << QPointF(2, 9);
        // 2^(x+2) = 4·e^(x·ln 2), so A is 4 and B is ln 2 ≈ 0.693147. This curve has 200 points,
        // from (-2, 1) to (2, 16).
        QTest::newRow("exponential: counts 2^(x + 2)")
            << "expFitAction" << "Exponential Fitting" << "Fitted Params:\n\nA: 4\nB: 0.693147\n" << 200
            << QPointF(-2, 1) << QPointF(2, 16);
    }

    // The parameters in the pane, the red curve over the bins' span.
    void closedForm()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        QFETCH(int, points);
        QFETCH(QPointF, first);
        QFETCH(QPointF, last);
        ScriptedSeam seam;
        const bool linear = action == "linearFitAction";
        // Both count functions give whole numbers here, so the rounding changes nothing: 1 to 9
        // for the linear case and 1, 2, 4, 8, 16 for the exponential one.
        std::unique_ptr<HistogramView> view(windowWith(2, 1.0, [linear](double x) {
            return linear ? std::lround(2 * x + 5) : std::lround(std::exp2(x + 2));
        }));
        QCOMPARE(view->getData().size(), std::size_t(5));
        answerFitting(seam, title, "calculateButton");
        view->findChild<QAction *>(action)->trigger();
        QVERIFY(seam.unexpected.isEmpty());
        QVERIFY(!pane(*view)->isHidden());
        QTEST(pane(*view)->toPlainText(), "text");
        int curves = 0;
        const QVector<QPointF> curve = fitted(*view, &curves);
        QCOMPARE(curves, 1);
        QCOMPARE(curve.size(), points);
        QCOMPARE(curve.front().x(), first.x());
        QCOMPARE(curve.back().x(), last.x());
        // The end points' y values are compared within 1e-5 rather than exactly.
        QVERIFY(std::fabs(curve.front().y() - first.y()) < 1e-5);
        QVERIFY(std::fabs(curve.back().y() - last.y()) < 1e-5);
    }

    // Two peaks found on their own, fitted and drawn over every bin.
    void twoGaussianPeaks()
    {
        ScriptedSeam seam;
        std::unique_ptr<HistogramView> view(windowWith(20, 0.5, twoPeaks));
        // Only the number of peaks is set. The start values are left to the dialog, which finds
        // the peaks itself.
        answerFitting(seam, "Gaussian Fitting", "calculateButton",
                      [](QDialog *dialog) { dialog->findChild<QSpinBox *>("termsSpin")->setValue(2); });
        view->findChild<QAction *>("gaussFitAction")->trigger();
        QVERIFY(seam.unexpected.isEmpty());
        const QString text = pane(*view)->toPlainText();
        QVERIFY2(text.startsWith("Fitted Params:\n\nA1: ") && text.endsWith("\n"), qPrintable(text));

        // Highest first: the peak at 7 (5320 high, the other 3990) starts as peak 1.
        const QVector<double> a = parameter(text, "A"), mu = parameter(text, "mu"), sigma = parameter(text, "sigma");
        QCOMPARE(mu.size(), 2);
        QVERIFY2(std::fabs(mu[0] - 7) < 0.01 && std::fabs(mu[1] + 7.5) < 0.01, qPrintable(text));
        // Sigma and A are compared by absolute value, so a fit that ends with a negative sign
        // still passes.
        QVERIFY2(std::fabs(std::fabs(sigma[0]) - 3) < 0.01 && std::fabs(std::fabs(sigma[1]) - 2) < 0.01,
                 qPrintable(text));
        QVERIFY2(std::fabs(std::fabs(a[0]) / 40000 - 1) < 1e-3 && std::fabs(std::fabs(a[1]) / 20000 - 1) < 1e-3,
                 qPrintable(text));

        const std::vector<std::pair<double, double>> bins = view->getData();
        const QVector<QPointF> curve = fitted(*view);
        // The curve has one point per bin, at the bin's x, and lies within one count of each bin's
        // value.
        QCOMPARE(std::size_t(curve.size()), bins.size());
        for (std::size_t i = 0; i < bins.size(); ++i) {
            QCOMPARE(curve[int(i)].x(), bins[i].first);
            QVERIFY(std::fabs(curve[int(i)].y() - bins[i].second) < 1.0);
        }
        QVERIFY(screenshot(*view, "offline-histogram-gaussian-fit"));
    }

    void axesKept_data() { commands(); }

    // A fitted curve reaching beyond the bars (every fit spans all the bins,
    // the exponential far above them) leaves the axes as they were; a reset
    // shows the whole curve.
    void axesKept()
    {
        QFETCH(QString, action);
        QFETCH(QString, title);
        ScriptedSeam seam;
        std::unique_ptr<HistogramView> view(windowWith(20, 0.5, twoPeaks));
        QwtPlot *plot = view->getPlot().front();
        const QwtInterval x = plot->axisScaleDiv(QwtPlot::xBottom).interval();
        const QwtInterval y = plot->axisScaleDiv(QwtPlot::yLeft).interval();
        // Before fitting, the x axis stops short of 21, inside the -22 to 22 span of the bins that
        // every fitted curve covers.
        QVERIFY(x.maxValue() < 21);
        answerFitting(seam, title, "calculateButton",
                      [](QDialog *dialog) { dialog->findChild<QSpinBox *>("termsSpin")->setValue(2); });
        view->findChild<QAction *>(action)->trigger();
        QVERIFY(seam.unexpected.isEmpty());
        int curves = 0;
        const QVector<QPointF> curve = fitted(*view, &curves);
        QCOMPARE(curves, 1);
        QCOMPARE(curve.front().x(), -22.0);
        QCOMPARE(curve.back().x(), 22.0);
        QCOMPARE(plot->axisScaleDiv(QwtPlot::xBottom).interval(), x);
        QCOMPARE(plot->axisScaleDiv(QwtPlot::yLeft).interval(), y);
        // The data tag goes into the file name, giving one screenshot per command.
        QVERIFY(screenshot(*view, "offline-histogram-axes-after-" + QString(QTest::currentDataTag()) + "-fit"));

        // After the reset, every curve point must lie within both axes, including the
        // exponential's points far above the bars.
        view->onZoomOutRequest();
        const QwtInterval resetX = plot->axisScaleDiv(QwtPlot::xBottom).interval();
        const QwtInterval resetY = plot->axisScaleDiv(QwtPlot::yLeft).interval();
        for (const QPointF &p : curve) {
            QVERIFY2(resetX.contains(p.x()) && resetY.contains(p.y()),
                     qPrintable(QStringLiteral("(%1, %2) outside").arg(p.x()).arg(p.y())));
        }
    }

    void typedStart_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("start"); // how the pane's text starts
        // Each row types A, mu and sigma for each peak, then the constant, with a comma as decimal
        // sign.
        QTest::newRow("near the peaks")
            << QStringList{"25000,0000", "-7,0000", "2,5000", "35000,0000", "6,0000", "2,5000", "0"}
            << "Fitted Params:\n\nA1: ";
        // A sigma of 0 and an empty field are each refused before fitting, and the message names
        // the reason.
        QTest::newRow("sigma typed as 0")
            << QStringList{"25000,0000", "-7,0000", "0,0000", "35000,0000", "6,0000", "2,5000", "0"}
            << "Cannot fit: sigma1 starts at 0\n";
        QTest::newRow("a field emptied")
            << QStringList{"25000,0000", "", "2,5000", "35000,0000", "6,0000", "2,5000", "0"}
            << "Cannot fit: a start value is not a finite number\n";
    }

    // Start values typed in the dialog reach the fit; those it cannot start
    // from are told in the pane.
    void typedStart()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, start);
        ScriptedSeam seam;
        std::unique_ptr<HistogramView> view(windowWith(20, 0.5, twoPeaks));
        answerFitting(seam, "Gaussian Fitting", "calculateButton",
                      [texts](QDialog *dialog) { typeStart(dialog, 2, texts); });
        view->findChild<QAction *>("gaussFitAction")->trigger();
        QVERIFY(seam.unexpected.isEmpty());
        const QString text = pane(*view)->toPlainText();
        QVERIFY2(text.startsWith(start), qPrintable(text));
        int curves = -1;
        fitted(*view, &curves);
        // A refused start draws no curve; a fit draws exactly one.
        QCOMPARE(curves, start.startsWith("Fitted") ? 1 : 0);
        if (curves == 1) {
            const QVector<double> mu = parameter(text, "mu");
            QCOMPARE(mu.size(), 2);
            // Here the peaks keep the typed order, -7.5 first. The automatic start instead puts
            // the higher peak, at 7, first.
            QVERIFY2(std::fabs(mu[0] + 7.5) < 0.01 && std::fabs(mu[1] - 7) < 0.01, qPrintable(text));
        }
    }
};

QTEST_MAIN(TestFitCommands)
#include "tst_fitcommands.moc"
