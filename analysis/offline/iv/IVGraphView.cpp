/*
 * Runs the I/V analysis over a file reader's samples and shows what it finds in two plots. The
 * upper plot shows one plateau trace at a time on a 0–100 % axis, with a slider choosing the
 * region of interest that each run uses. The lower plot shows error bars, the fitted lines and a
 * slider choosing the range of the conductance fit. A run wraps a new IvAnalysis in IvFeed for an
 * AnalysisGenerator; onProcFinished takes the analysis back, wires requestConductance to it and
 * enables fitting. Results fill the values and units labels, indexed by direction (0 rising, 1
 * falling) and row.
 */
#include "analysis/offline/iv/IVGraphView.h"

#include "ui_IVGraphView.h"

#include "analysis/files/IMultiFileReader.h"
#include "analysis/offline/AnalysisGenerator.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/CsvLocale.h"
#include "common/analysis/IvAnalysis.h"
#include "common/analysis/IvCsv.h"
#include "common/analysis/IvDisplay.h"
#include "common/widgets/DoubleSlider.h"
#include "common/widgets/HoverPicture.h"

#include <qwt_interval_symbol.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_intervalcurve.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_widget.h>

#include <QIcon>
#include <QLocale>
#include <QTextStream>
#include <QTimer>

namespace pnq {

namespace {

// Number of samples per batch handed to the AnalysisGenerator.
constexpr int BatchSamples = 65536;
// Index 0 is the rising direction and index 1 the falling one; the same colours mark the lines and
// the result labels.
const QColor LineColors[2] = {QColor(255, 0, 0), QColor(0, 192, 0)};

// The run's handle on the analysis: the frame deletes what it ran with, while
// the window keeps the analysis of a finished run for its fits.
class IvFeed : public IRealTimeAnalyzer
{
public:
    explicit IvFeed(std::unique_ptr<IvAnalysis> analysis) : analysis(std::move(analysis)) {}
    void analyzeBuffer(std::vector<DataWrapper *> *batch) override { analysis->analyzeBuffer(batch); }
    // After take() the feed holds nothing, so it must not be fed again.
    std::unique_ptr<IvAnalysis> take() { return std::move(analysis); }

private:
    std::unique_ptr<IvAnalysis> analysis;
};

AnalysisPlot *ivPlotIn(QWidget *pane, const QString &title, const QString &yTitle, const QString &xTitle)
{
    auto *plot = new AnalysisPlot(AnalysisPlot::Form::Light, pane);
    plot->setMinimumWidth(150);
    plot->setTitle(title, true);
    plot->setAxisTitle(QwtPlot::yLeft, yTitle);
    plot->setAxisTitle(QwtPlot::xBottom, xTitle);
    plot->addGrid();
    plot->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    plot->setMinimumHeight(150);
    plot->setMaximumHeight(900);
    plot->enablePickers(true);
    // The pane's layout must be a QBoxLayout. The plot goes in at index 0, above the slider row
    // the form already holds.
    static_cast<QBoxLayout *>(pane->layout())->insertWidget(0, plot);
    return plot;
}

QwtPlotMarker *verticalLine(QwtPlot *plot)
{
    auto *marker = new QwtPlotMarker(QString());
    marker->setLineStyle(QwtPlotMarker::VLine);
    marker->attach(plot);
    // Markers stay hidden until their slider first moves.
    marker->hide();
    return marker;
}

QwtPlotCurve *line(QwtPlot *plot, const QColor &color, double width)
{
    auto *curve = new QwtPlotCurve();
    curve->setPen(color, width, Qt::SolidLine);
    curve->attach(plot);
    return curve;
}

void showBounds(QwtPlotMarker *const markers[2], const DoubleSlider *slider)
{
    // Marker 0 follows the slider's first value and marker 1 its second.
    markers[0]->setXValue(slider->getFirstValue());
    markers[1]->setXValue(slider->getSecondValue());
    markers[0]->show();
    markers[1]->show();
}

QString styleOf(const QColor &color)
{
    return QStringLiteral("color: rgb(%1,%2,%3);").arg(color.red()).arg(color.green()).arg(color.blue());
}

// "[pA]" -> "pA"; anything else has no prefixes.
QString bareUnit(const QString &unitText)
{
    // A one-character unit still works: "[%]" gives "%", while "[]" is too short and gives an
    // empty string.
    if (unitText.size() > 2 && unitText.startsWith('[') && unitText.endsWith(']'))
        return unitText.mid(1, unitText.size() - 2);
    return QString();
}

} // namespace

IVGraphView::IVGraphView(IMultiFileReader *reader, double start, double end)
    : ui(new Ui::IVGraphView), reader(reader), start(start), end(end)
{
    // The form is filled here and handed to setContentForm once every widget is built.
    auto *form = new QWidget;
    ui->setupUi(form);
    channelList = ui->channelList;
    channelsCount = 0;
    // Without a reader no header is taken, and unit keeps its current value until the caller sets
    // it.
    if (reader)
        takeHeader(reader);

    ui->helpIcon->setPixmap(QPixmap(QStringLiteral(":imgs/help.png")));
    attachHoverPicture(this, ui->helpIcon, QStringLiteral(":imgs/IV ROI selection.png"));
    ui->hysteresisButton->setIcon(QIcon(QStringLiteral(":/imgs/analysis hysteresis.png")));
    ui->fitButton->setIcon(QIcon(QStringLiteral(":/imgs/analysis linear fit.png")));

    roiPlot = ivPlotIn(ui->roiPane, QStringLiteral("Region of interest selection for I/V"), unit,
                       QStringLiteral("[%]"));
    roiPlot->setAxisScale(QwtPlot::xBottom, 0, 100);
    roiPlot->updateAxes();
    roiCurve = line(roiPlot, QColor(0, 0, 0, 255), 1);
    ivPlot = ivPlotIn(ui->ivPane, QStringLiteral("I/V Plot"), unit, QStringLiteral("[mV]"));

    errorBars = new QwtPlotIntervalCurve();
    errorBars->setStyle(QwtPlotIntervalCurve::NoCurve);
    auto *bar = new QwtIntervalSymbol(QwtIntervalSymbol::Bar);
    bar->setWidth(8);
    bar->setPen(QColor(0, 0, 255), 0);
    errorBars->setSymbol(bar);
    errorBars->attach(ivPlot);
    for (int d = 0; d < 2; ++d) {
        fitLines[d] = line(ivPlot, LineColors[d], 2.5);
        roiMarkers[d] = verticalLine(roiPlot);
        fitMarkers[d] = verticalLine(ivPlot);
    }

    roiSlider = new DoubleSlider(ui->roiPane, DslHorizontal, DslDoublePrecision);
    roiSlider->setRange(0, 100);
    ui->roiSliderRow->addWidget(roiSlider);
    conductanceSlider = new DoubleSlider(ui->ivPane, DslHorizontal, DslDoublePrecision);
    ui->conductanceSliderRow->addWidget(conductanceSlider);
    ui->splitter->setStretchFactor(0, 1);
    ui->splitter->setStretchFactor(1, 3);

    // Indexed as [direction][row][label, unit], with rows for conductance, offset and reversal.
    QLabel *const shown[2][3][2] = {
        {{ui->conductanceRising, ui->conductanceRisingUnit},
         {ui->offsetRising, ui->offsetRisingUnit},
         {ui->reversalRising, ui->reversalRisingUnit}},
        {{ui->conductanceFalling, ui->conductanceFallingUnit},
         {ui->offsetFalling, ui->offsetFallingUnit},
         {ui->reversalFalling, ui->reversalFallingUnit}}};
    for (int d = 0; d < 2; ++d) {
        for (int row = 0; row < 3; ++row) {
            values[d][row] = shown[d][row][0];
            units[d][row] = shown[d][row][1];
            values[d][row]->setStyleSheet(styleOf(LineColors[d]));
            units[d][row]->setStyleSheet(styleOf(LineColors[d]));
        }
    }
    // Falling results only mean something with hysteresis, which starts off.
    setHysteresisResultsVisible(false);
    setContentForm(form);

    connect(calcButton, &QPushButton::clicked, this, &IVGraphView::onCalcBtnClicked);
    connect(ui->traceSelector, QOverload<int>::of(&QSpinBox::valueChanged), this, &IVGraphView::onUpdateRoiPlot);
    for (QwtScaleWidget *axis : {roiPlot->axisWidget(QwtPlot::xBottom), roiPlot->axisWidget(QwtPlot::yLeft),
                                 ivPlot->axisWidget(QwtPlot::xBottom)})
        connect(axis, &QwtScaleWidget::scaleDivChanged, this, &IVGraphView::adjustDoubleSlider);
    for (AnalysisPlot *plot : {roiPlot, ivPlot}) {
        connect(plot, &AnalysisPlot::zoomInRequest, this, &IVGraphView::onZoomInRequest);
        connect(plot, &AnalysisPlot::zoomOutRequest, this, &IVGraphView::onZoomOutRequest);
    }
    connect(roiSlider, &DoubleSlider::onValueChanged, this, &IVGraphView::onRoiSelectorMoved);
    connect(conductanceSlider, &DoubleSlider::onValueChanged, this, &IVGraphView::onConductanceSelectorMoved);
    connect(ui->fitButton, &QPushButton::clicked, this, &IVGraphView::onCalcConductanceClicked);
    connect(ui->hysteresisButton, &QPushButton::clicked, this, &IVGraphView::setHysteresisResultsVisible);
    connect(channelList, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { tracesComplete = false; });

    setEnabledProgBar(false);
    exportButton->setEnabled(false);
    // Nothing to fit before a run has finished.
    ui->fitButton->setEnabled(false);
    placeOnScreen();
    // The curve fits take getData(), which this window leaves empty.
    fittingMenu->setEnabled(false);
}

IVGraphView::IVGraphView(std::set<std::pair<double, double>> points, int channel, QString savedUnit, int value)
    : IVGraphView(nullptr, 0, 1)
{
    calcButton->hide();
    progressBar->hide();
    menuBarWidget->setEnabled(true);
    ui->fitButton->setEnabled(true);
    selectedChannel = channel;
    savedValue = value;
    unit = savedUnit;
    showSavedChannel(channel);
    // Its fits have no samples to work on; the saved points are drawn as they were.
    analysis = std::make_unique<IvAnalysis>(channel, channel, value, value);
    connect(this, &IVGraphView::requestConductance, analysis.get(), &IvAnalysis::calculateConductance);
    connect(analysis.get(), &IvAnalysis::conductanceChanged, this, &IVGraphView::calculateConductance);
    for (const std::pair<double, double> &p : points)
        savedBars << QwtIntervalSample(p.first, p.second, p.second);
    ui->fitButton->setText(QStringLiteral("[nS]"));
    ivPlot->setAxisTitle(QwtPlot::yLeft, unit);
    updateView();
}

IVGraphView::~IVGraphView()
{
    delete ui;
}

bool IVGraphView::canCalculate() const
{
    return reader && channelList->count() > 0;
}

int IVGraphView::directions() const
{
    return ui->hysteresisButton->isChecked() ? 2 : 1;
}

void IVGraphView::onCalcBtnClicked(bool)
{
    // Clicks are ignored during a run or when there is no reader or channel.
    if (isRunning() || !canCalculate())
        return;
    selectedChannel = channelList->currentIndex();
    setEnabledProgBar(true);
    // Traces belong to a channel: a later run on the same one adds none.
    if (!tracesComplete) {
        traces.clear();
        traceShown = false;
    }
    // The region of interest is taken from the slider's two values at the moment of the click.
    auto next = std::make_unique<IvAnalysis>(channelsCount - 1, selectedChannel, roiSlider->getFirstValue(),
                                             roiSlider->getSecondValue());
    next->setOffline(true);
    next->onHysteresisActive(ui->hysteresisButton->isChecked());
    // Traces are only wired in while the list is still open. onAddRoiPlot also refuses them once
    // it is complete.
    if (!tracesComplete)
        connect(next.get(), &IvAnalysis::updateRoiPlot, this, &IVGraphView::onAddRoiPlot);
    startRun(new AnalysisGenerator(new IvFeed(std::move(next)), reader, BatchSamples, start, end));
}

void IVGraphView::onProcFinished(AnalysisGenerator *generator)
{
    // A generator whose analysis is not an IvFeed is ignored.
    auto *feed = dynamic_cast<IvFeed *>(generator->getAnalysis());
    if (!feed)
        return;
    ui->fitButton->setEnabled(true);
    std::unique_ptr<IvAnalysis> next = feed->take();
    // The plateau the range ended in; its trace arrives before the list closes.
    next->analyzeLastBuffer();
    // The old analysis is destroyed when analysis is replaced below, and its connections go with
    // it, so only the new one answers requestConductance.
    connect(this, &IVGraphView::requestConductance, next.get(), &IvAnalysis::calculateConductance);
    connect(next.get(), &IvAnalysis::conductanceChanged, this, &IVGraphView::calculateConductance);
    analysis = std::move(next);
    updateView();
    tracesComplete = true;
    const int count = traces.size();
    // The maximum is kept at least 1 so the selector stays valid when no trace arrived.
    ui->traceSelector->setMaximum(std::max(1, count));
    ui->traceCount->setText("/" + QString::number(count));
    roiPlot->replot();
}

void IVGraphView::onAddRoiPlot(std::vector<double> buffer)
{
    const std::size_t n = buffer.size();
    // Buffers of fewer than two samples are skipped, because their x positions divide by n - 1.
    // The list stops growing at MaxTraces.
    if (tracesComplete || n < 2 || traces.size() >= MaxTraces)
        return;
    QVector<QPointF> trace;
    trace.reserve(int(n));
    for (std::size_t i = 0; i < n; ++i)
        trace << QPointF(double(i) * 100.0 / double(n - 1), buffer[i]);
    traces << trace;
    // Once the user has picked a trace, new ones are stored but no longer replace the one on
    // screen.
    if (traceShown)
        return;
    roiCurve->setSamples(trace);
    // Thousands of plateaus arrive in a burst: one replot for all of them.
    if (!roiReplotPending) {
        roiReplotPending = true;
        // A zero-delay timer runs after the current burst of signals is handled, and the pending
        // flag keeps further traces from queueing more.
        QTimer::singleShot(0, this, [this] {
            roiReplotPending = false;
            roiPlot->replot();
        });
    }
}

void IVGraphView::onUpdateRoiPlot(int selectedRoiPlot)
{
    // The selector counts from 1. An index outside the stored traces clears the curve.
    const int index = selectedRoiPlot - 1;
    roiCurve->setSamples(index >= 0 && index < traces.size() ? traces[index] : QVector<QPointF>());
    traceShown = true;
    roiPlot->replot();
}

void IVGraphView::onRoiSelectorMoved(DoubleSlider *slider)
{
    showBounds(roiMarkers, slider);
    roiPlot->replot();
}

void IVGraphView::onConductanceSelectorMoved(DoubleSlider *slider)
{
    showBounds(fitMarkers, slider);
    ivPlot->replot();
}

void IVGraphView::alignSlider(AnalysisPlot *plot, QLayout *row)
{
    plot->updateLayout();
    // The row's left margin is set to the canvas's left edge, so the slider starts where the
    // canvas does.
    row->setContentsMargins(plot->plotLayout()->canvasRect().toRect().left(), 0, 10, 0);
}

// The sliders stay under their plots' canvases.
void IVGraphView::adjustDoubleSlider()
{
    QObject *axis = sender();
    // A change in the ROI plot's y axis can move its canvas, so the slider is realigned. Only the
    // x axis also changes the slider's range.
    if (axis == roiPlot->axisWidget(QwtPlot::xBottom) || axis == roiPlot->axisWidget(QwtPlot::yLeft)) {
        if (axis == roiPlot->axisWidget(QwtPlot::xBottom)) {
            const QwtInterval x = roiPlot->axisScaleDiv(QwtPlot::xBottom).interval();
            roiSlider->setRange(x.minValue(), x.maxValue());
        }
        alignSlider(roiPlot, ui->roiSliderRow);
    } else if (axis == ivPlot->axisWidget(QwtPlot::xBottom)) {
        const QwtInterval x = ivPlot->axisScaleDiv(QwtPlot::xBottom).interval();
        conductanceSlider->setRange(x.minValue(), x.maxValue());
        alignSlider(ivPlot, ui->conductanceSliderRow);
    }
    update();
}

void IVGraphView::setHysteresisResultsVisible(bool flag)
{
    ui->risingHeader->setVisible(flag);
    ui->fallingHeader->setVisible(flag);
    for (int row = 0; row < 3; ++row) {
        values[1][row]->setVisible(flag);
        units[1][row]->setVisible(flag);
    }
}

void IVGraphView::onCalcConductanceClicked(bool)
{
    emit requestConductance(conductanceSlider->getFirstValue(), conductanceSlider->getSecondValue());
}

void IVGraphView::calculateConductance()
{
    if (!analysis)
        return;
    // One direction, or two with hysteresis. The falling row is only filled when it is also shown.
    for (int d = 0; d < directions(); ++d) {
        const IvAnalysis::Fit fit = analysis->fit(d);
        const utils::IvFitTexts texts = utils::ivFitTexts(fit, bareUnit(unit));
        for (int row = 0; row < 3; ++row) {
            values[d][row]->setText(texts.texts[row]);
            units[d][row]->setText(utils::withPrefix(units[d][row]->text(), texts.prefixes[row]));
        }
        fitLines[d]->setSamples(utils::drawnFitLine(fit));
    }
    ivPlot->replot();
}

void IVGraphView::updateView()
{
    if (!analysis)
        return;
    // The saved points' bars come first, then those derived from the analysis for the shown
    // directions.
    errorBars->setSamples(savedBars + utils::ivErrorBars(*analysis, directions()));
    ivPlot->replot();
}

void IVGraphView::onZoomInRequest(QRectF rect)
{
    auto *plot = qobject_cast<AnalysisPlot *>(sender());
    if (!plot || !analysis)
        return;
    // A plateau runs from 0 to 100 %.
    plot->zoomTo(rect, false, plot == roiPlot ? QwtInterval(0.0, 100.0) : QwtInterval());
}

void IVGraphView::onZoomOutRequest()
{
    auto *plot = qobject_cast<AnalysisPlot *>(sender());
    if (plot && analysis)
        plot->zoomBack();
}

QString IVGraphView::getTag()
{
    return QStringLiteral("IV");
}

std::vector<QwtPlot *> IVGraphView::getPlot()
{
    return {ivPlot};
}

QString IVGraphView::getCsvResult()
{
    if (!analysis)
        return QString();
    // The stream's locale is derived from the system locale and the chosen separator before
    // anything is written.
    const QString sep = getCsvSeparator();
    QString body;
    QTextStream stream(&body);
    stream.setLocale(utils::csvLocale(QLocale::system(), sep));
    // The channel is written counting from 1.
    utils::writeIvCsv(stream, sep, selectedChannel + 1, unit, *analysis, directions());
    stream.flush();
    return body;
}

} // namespace pnq
