/*
 * Shows where one channel's current level jumps between flat levels over a range of a recording,
 * and serves the results to the AnalysisWidget frame for export and fitting. Two kinds of run go
 * through the same startRun and AnalysisGenerator path: plotSamples reads the chosen channel's
 * samples for the raw plot through a RawTraceCollector, and onCalcBtnClicked runs a
 * CurrentStepDetectionAnalysis. onProcFinished tells the two apart by the analysis type. A channel
 * change during a run sets rawPending, and the trace is read again once that run ends. The result
 * is held in a unique_ptr and feeds the labels, plots, CSV body, fit data and zooming; without it
 * they stay empty.
 */
#include "analysis/offline/stepview/CurrentStepView.h"

#include "ui_CurrentStepView.h"

#include "analysis/files/IMultiFileReader.h"
#include "analysis/offline/AnalysisGenerator.h"
#include "analysis/offline/Histogram.h"
#include "analysis/offline/steps/CurrentStepDetectionAnalysis.h"
#include "analysis/offline/steps/CurrentStepReport.h"
#include "analysis/offline/steps/TraceThinning.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/CsvLocale.h"
#include "common/analysis/HistogramCurve.h"

#include <qwt_plot_curve.h>

#include <QLocale>

#include <algorithm>

namespace pnq {

namespace {

// Samples per batch handed to AnalysisGenerator, for both the trace read and the step calculation.
constexpr int BatchSamples = 65536;

// Baseline 0 so the bars rise from a zero count; attaching here is what puts the curve on its
// plot.
HistogramCurve *histogramCurve(QwtPlot *plot)
{
    auto *curve = new HistogramCurve;
    curve->setBaseline(0);
    curve->attach(plot);
    return curve;
}

} // namespace

// With a null reader the header is not taken and channelsCount stays 0. canCalculate then stays
// false, so neither the trace read nor a calculation can start.
CurrentStepView::CurrentStepView(IMultiFileReader *reader, double start, double end)
    : ui(new Ui::CurrentStepView), reader(reader), start(start), end(end)
{
    auto *form = new QWidget;
    ui->setupUi(form);
    channelList = ui->channelList;
    channelsCount = 0;
    if (reader)
        takeHeader(reader);
    // Both the threshold limits and the default threshold use range, so they are set after the
    // header is taken.
    limitThreshold();
    // setValue comes after setRange, so the default is clamped into the limits; with range 200 it
    // is 1.0.
    ui->thresholdSpin->setValue(range / 200.0);

    rawPlot = new AnalysisPlot(AnalysisPlot::Form::Light, form);
    rawPlot->setTitle(QStringLiteral("Raw data with identified steps"), true);
    rawPlot->setAxisTitle(QwtPlot::xBottom, QStringLiteral("Time [s]"));
    rawPlot->enablePickers(true);
    rawCurve = new QwtPlotCurve(QString());
    rawCurve->attach(rawPlot);
    stepCurve = new QwtPlotCurve(QString());
    stepCurve->setPen(QColor(0, 255, 0), 2.5, Qt::DashLine);
    stepCurve->attach(rawPlot);
    ui->rawArea->addWidget(rawPlot);

    amplitudePlot = histogramPlot(form, QStringLiteral("Current steps amplitude histogram"), QString());
    durationPlot = histogramPlot(form, QStringLiteral("Current steps duration histogram"),
                                 QStringLiteral("Steps durartion [ms]"));
    amplitudeCurve = histogramCurve(amplitudePlot);
    durationCurve = histogramCurve(durationPlot);
    ui->histogramRow->addWidget(amplitudePlot);
    ui->histogramRow->addWidget(durationPlot);
    // All three plots send their zoom requests to the same two slots, which tell them apart by
    // sender().
    for (AnalysisPlot *plot : {rawPlot, amplitudePlot, durationPlot}) {
        connect(plot, &AnalysisPlot::zoomInRequest, this, &CurrentStepView::onZoomInRequest);
        connect(plot, &AnalysisPlot::zoomOutRequest, this, &CurrentStepView::onZoomOutRequest);
    }
    ui->viewLayout->setStretch(1, 1);
    ui->viewLayout->setStretch(2, 1);
    showUnit();
    setContentForm(form);

    connect(calcButton, &QPushButton::clicked, this, &CurrentStepView::onCalcBtnClicked);
    // A change of channel reads that channel's trace again; the int argument is dropped.
    connect(channelList, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CurrentStepView::plotSamples);
    setEnabledProgBar(false);
    exportButton->setEnabled(false);
    placeOnScreen();

    firstDataAction->setText(QStringLiteral("Current Steps Amplitude Histogram"));
    durationDataAction = new QAction(QStringLiteral("Current Steps Duration Histogram"), this);
    durationDataAction->setCheckable(true);
    dataGroup->addAction(durationDataAction);
    dataMenu->addAction(durationDataAction);
    // Starts reading the trace at once, so the raw plot fills without a calculation; with a null
    // reader it returns at once.
    plotSamples();
}

// Delegates with a null reader and a zero range, so no trace is read and the raw curve stays
// empty. Only the step line and the histograms of the saved result are drawn.
CurrentStepView::CurrentStepView(CurrentStepDetectionResult *saved, int channel, QString savedUnit,
                                 double savedThreshold, double savedMinDuration)
    : CurrentStepView(nullptr, 0, 0)
{
    // Takes ownership of the saved result; a null pointer leaves the window without data and
    // export stays disabled.
    result.reset(saved);
    unit = savedUnit;
    selectedChannel = channel;
    threshold = savedThreshold;
    minDuration = savedMinDuration;
    // The range is not passed: the amplitude histogram, built over twice the
    // range and a tenth beyond, tells it.
    const ::Histogram *amplitude = result ? result->amplitudeHistogram.get() : nullptr;
    if (amplitude && amplitude->getBinsCount() > 0)
        range = std::max(1, qRound(double(amplitude->getMaxIdx()) * amplitude->getIntervalSize() / 2.2));
    limitThreshold();
    // The saved threshold is set after the limits change, so the box clamps it to the limits taken
    // from the recovered range.
    ui->thresholdSpin->setValue(threshold);
    ui->durationSpin->setValue(minDuration);
    ui->thresholdSpin->setEnabled(false);
    ui->durationSpin->setEnabled(false);
    showUnit();
    showSavedChannel(channel);
    progressBar->hide();
    calcButton->hide();
    menuBarWidget->setEnabled(true);
    // Export is possible only when a result was given.
    exportButton->setEnabled(result != nullptr);
    updateView();
}

CurrentStepView::~CurrentStepView()
{
    delete ui;
}

void CurrentStepView::limitThreshold()
{
    // Limits from a thousandth-and-a-half to a tenth of range, stepping by the lower limit: with
    // range 200, 0.1 to 20 in steps of 0.1.
    ui->thresholdSpin->setRange(range / 2000.0, range / 10.0);
    ui->thresholdSpin->setSingleStep(range / 2000.0);
}

void CurrentStepView::showUnit()
{
    ui->thresholdUnit->setText(unit);
    ui->amplitudeUnit->setText(unit);
    rawPlot->setAxisTitle(QwtPlot::yLeft, "Current " + unit);
    amplitudePlot->setAxisTitle(QwtPlot::xBottom, "Steps amplitude " + unit);
}

bool CurrentStepView::canCalculate() const
{
    return reader && channelList->count() > 0;
}

void CurrentStepView::plotSamples()
{
    // No reader or no channel: nothing to read.
    if (!canCalculate())
        return;
    // Only one run at a time; the request is remembered and replayed from onProcFinished.
    if (isRunning()) {
        rawPending = true;
        return;
    }
    // Truncated, as the range's ends are on the recording view.
    const qint64 first = std::max<qint64>(0, qint64(start * samplingRate));
    // Clipped to the recording's length and kept at or after first, so the sample count below is
    // never negative. For example, 0 to 0.7 s at 1000 Hz gives samples 0 to 700.
    const qint64 last = std::max(first, std::min<qint64>(qint64(end * samplingRate), reader->getSize()));
    setEnabledProgBar(true);
    auto *collector = new RawTraceCollector(channelList->currentIndex(), last - first, samplingRate);
    // Unlike the calculation, the trace is read by sample indices, so both ends are the truncated
    // ones computed above.
    startRun(new AnalysisGenerator(collector, reader, BatchSamples, AnalysisGenerator::Samples{first, last}));
}

void CurrentStepView::onCalcBtnClicked(bool)
{
    if (isRunning() || !canCalculate())
        return;
    setEnabledProgBar(true);
    // The parameters are stored at the start of the run, so the CSV body reports what was
    // calculated, not later edits of the boxes.
    selectedChannel = channelList->currentIndex();
    threshold = ui->thresholdSpin->value();
    minDuration = ui->durationSpin->value();
    auto *analysis = new CurrentStepDetectionAnalysis(selectedChannel, channelsCount, threshold, minDuration, start,
                                                      samplingRate, range);
    startRun(new AnalysisGenerator(analysis, reader, BatchSamples, start, end));
}

void CurrentStepView::onProcFinished(AnalysisGenerator *generator)
{
    // The finished run is identified by its analysis type: a trace read or a calculation.
    if (auto *collector = dynamic_cast<RawTraceCollector *>(generator->getAnalysis())) {
        rawCurve->setSamples(collector->takePoints());
        rawPlot->replot();
    } else if (auto *analysis = dynamic_cast<CurrentStepDetectionAnalysis *>(generator->getAnalysis())) {
        // The last level is closed and the averages computed before the result is taken over;
        // reset deletes any previous result.
        analysis->checkLastStep();
        analysis->computeAverages();
        result.reset(analysis->takeResult());
        updateView();
    }
    // Reading the trace is no calculation: nothing to export or fit yet.
    if (!result) {
        menuBarWidget->setEnabled(false);
        exportButton->setEnabled(false);
    }
    if (rawPending) {
        rawPending = false;
        // Queued, so the new read starts from the event loop after this finish handler has
        // returned, not inside it.
        QMetaObject::invokeMethod(this, &CurrentStepView::plotSamples, Qt::QueuedConnection);
    }
}

void CurrentStepView::updateView()
{
    // Without a result the labels keep their initial text.
    if (!result)
        return;
    ui->insertedLabel->setText(QString::number(result->upwardSteps));
    ui->amplitudeLabel->setText(stepAverageText(result->averageAmplitude));
    // A number and its unit label, shown separately; for example "250" and "[ms]".
    const std::pair<QString, QString> duration = stepDurationText(result->averageDuration);
    ui->averageDurationLabel->setText(duration.first);
    ui->averageDurationUnit->setText(duration.second);
    stepCurve->setSamples(stepLine(result->steps));
    rawPlot->replot();
    if (result->amplitudeHistogram)
        amplitudeCurve->generateHistogram(result->amplitudeHistogram.get(), float(-2.0 * range),
                                          float(2.0 * range));
    if (result->durationHistogram)
        durationCurve->generateHistogram(result->durationHistogram.get(), 0.0f, 1000.0f);
    amplitudePlot->replot();
    durationPlot->replot();
}

// The raw plot zooms both axes; on the histograms the counts follow the data.
void CurrentStepView::onZoomInRequest(QRectF rect)
{
    auto *plot = qobject_cast<AnalysisPlot *>(sender());
    // Zooming is ignored until there is a result.
    if (result && plot)
        plot->zoomTo(rect, plot != rawPlot);
}

void CurrentStepView::onZoomOutRequest()
{
    auto *plot = qobject_cast<AnalysisPlot *>(sender());
    if (result && plot)
        plot->zoomBack(plot != rawPlot);
}

QString CurrentStepView::getTag()
{
    return QStringLiteral("CurrentStepDetection");
}

std::vector<QwtPlot *> CurrentStepView::getPlot()
{
    // The raw plot is not among the plots handed out.
    return {amplitudePlot, durationPlot};
}

QString CurrentStepView::getCsvResult()
{
    if (!result)
        return QString();
    const QString sep = getCsvSeparator();
    // The same separator is passed to the number locale, so decimal marks can be chosen to avoid
    // it.
    const CurrentStepBodyInfo info{selectedChannel, double(range), unit, threshold, minDuration};
    return currentStepBody(*result, info, sep, utils::csvLocale(QLocale::system(), sep));
}

bool CurrentStepView::amplitudeChosen() const
{
    // The amplitude entry is the first data action; when it is unchecked, the duration histogram
    // is used.
    return firstDataAction->isChecked();
}

std::vector<std::pair<double, double>> CurrentStepView::getData()
{
    if (!result)
        return {};
    const ::Histogram *histogram =
        amplitudeChosen() ? result->amplitudeHistogram.get() : result->durationHistogram.get();
    // A missing histogram gives no points rather than failing.
    return histogram ? binPoints(*histogram) : std::vector<std::pair<double, double>>();
}

void CurrentStepView::addFitCurve(QVector<QPointF> fitted)
{
    // The fit is drawn on the plot whose histogram getData returned.
    drawFitCurve(amplitudeChosen() ? amplitudePlot : durationPlot, fitted);
}

} // namespace pnq
