/*
 * Shows a histogram of one channel's samples, either calculated from a recording or restored from
 * a saved analysis. A calculation runs a HistogramAnalysis through an AnalysisGenerator.
 * onProcFinished keeps the chosen channel's histogram, and updateView draws it over valueWindow.
 * The zoom, log and type slots only redraw from the histogram already held; none of them
 * recalculates.
 */
#include "analysis/offline/HistogramView.h"

#include "ui_HistogramView.h"

#include "analysis/files/IMultiFileReader.h"
#include "analysis/offline/AnalysisGenerator.h"
#include "analysis/offline/Histogram.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/CsvLocale.h"
#include "common/analysis/HistogramAnalysis.h"
#include "common/analysis/HistogramCsv.h"
#include "common/analysis/HistogramCurve.h"

#include <qwt_plot_marker.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

#include <QLocale>
#include <QTextStream>

namespace pnq {

namespace {
// Passed to each AnalysisGenerator as its batch size in samples.
constexpr int BatchSamples = 65536;
}

HistogramView::HistogramView(IMultiFileReader *reader, double start, double end)
    : ui(new Ui::HistogramView), reader(reader), start(start), end(end)
{
    auto *form = new QWidget;
    ui->setupUi(form);
    channelList = ui->channelList;
    // Without a reader, as in the saved-histogram constructor, no header is read; that constructor
    // then sets range and unit itself.
    if (reader)
        takeHeader(reader);
    // The window spans -range to +range: range 200 gives x = -200 and width 400, and the default
    // bin below becomes 2.
    valueWindow = QRectF(-range, 0, 2.0 * range, 0);
    ui->binSpin->setValue(range / 100.0);
    ui->unitLabel->setText(unit);

    plot = new AnalysisPlot(AnalysisPlot::Form::Light, form);
    plot->setAxisTitle(QwtPlot::xBottom, unit);
    plot->setAxisTitle(QwtPlot::yLeft, QStringLiteral("[Count]"));
    curve = new HistogramCurve;
    curve->attach(plot);
    plot->enablePickers(true);
    connect(plot, &AnalysisPlot::zoomInRequest, this, &HistogramView::onZoomInRequest);
    connect(plot, &AnalysisPlot::zoomOutRequest, this, &HistogramView::onZoomOutRequest);
    peakMarker = new QwtPlotMarker;
    peakMarker->setSymbol(new QwtSymbol(QwtSymbol::Cross, QBrush(Qt::red), QPen(Qt::red), QSize(8, 8)));
    peakMarker->setLabelAlignment(Qt::AlignRight);
    peakMarker->attach(plot);
    peakMarker->show();
    ui->plotArea->addWidget(plot);
    ui->viewLayout->setStretch(1, 1);
    setContentForm(form);

    connect(calcButton, &QPushButton::clicked, this, &HistogramView::onCalcBtnClicked);
    connect(ui->logScaleBox, &QCheckBox::clicked, this, &HistogramView::onLogScaleChecked);
    connect(ui->conventionalButton, &QRadioButton::clicked, this, &HistogramView::onTypeHistChange);
    connect(ui->cumulativeButton, &QRadioButton::clicked, this, &HistogramView::onTypeHistChange);
    setEnabledProgBar(false);
    exportButton->setEnabled(false);
    placeOnScreen();
    firstDataAction->setText(QStringLiteral("Histogram"));
}

HistogramView::HistogramView(::Histogram *saved, int savedRange, QString savedUnit, double savedBinSize,
                             int channel)
    : HistogramView(nullptr, 0, 1)
{
    histogram.reset(saved);
    range = savedRange;
    unit = savedUnit;
    binSize = savedBinSize;
    // Written back as it was read, should the window be saved again.
    selectedChannel = channel;
    valueWindow = QRectF(-range, 0, 2.0 * range, 0);
    progressBar->hide();
    calcButton->hide();
    ui->unitLabel->setText(unit);
    plot->setAxisTitle(QwtPlot::xBottom, unit);
    updateView();
    showSavedChannel(channel);
    ui->binSpin->setValue(binSize);
    // The bin width belongs to the saved counts, so it is shown but cannot be edited.
    ui->binSpin->setEnabled(false);
    menuBarWidget->setEnabled(true);
}

HistogramView::~HistogramView()
{
    delete ui;
}

bool HistogramView::canCalculate() const
{
    return reader && channelList->count() > 0;
}

void HistogramView::onCalcBtnClicked(bool)
{
    // Only one run at a time: a click during a run does nothing.
    if (isRunning() || !canCalculate())
        return;
    setEnabledProgBar(true);
    // The channel and bin width are read when the run starts. onProcFinished then takes this
    // channel's histogram even if the list changes during the run.
    selectedChannel = channelList->currentIndex();
    binSize = ui->binSpin->value();
    auto *analysis = new HistogramAnalysis(range, float(binSize), channelsCount, selectedChannel);
    startRun(new AnalysisGenerator(analysis, reader, BatchSamples, start, end));
}

void HistogramView::onProcFinished(AnalysisGenerator *generator)
{
    auto *analysis = dynamic_cast<HistogramAnalysis *>(generator->getAnalysis());
    // A generator carrying another kind of analysis leaves the current histogram in place.
    if (!analysis)
        return;
    // The shown channel's histogram leaves the analysis, which deletes the others.
    histogram.reset(analysis->takeHistogram(selectedChannel));
    updateView();
}

void HistogramView::updateView()
{
    if (!histogram)
        return;
    // Only the x span of valueWindow bounds the bars.
    const float from = float(valueWindow.x());
    const float to = float(valueWindow.x() + valueWindow.width());
    if (ui->conventionalButton->isChecked()) {
        curve->generateHistogram(histogram.get(), from, to);
        // The busiest bin of the whole histogram, whatever the zoom.
        const ::Histogram::Mode mode = histogram->getMode();
        const double peak = histogram->binAt(mode.index).centre;
        peakMarker->setValue(peak, double(mode.count));
        QwtText label(QString::number(peak, 'g', 6) + " " + unit);
        label.setColor(Qt::red);
        peakMarker->setLabel(label);
        peakMarker->show();
    } else {
        curve->generateCumulativeHistogram(histogram.get(), from, to);
        // The cumulative view has no peak marker; switching back shows it again at the mode.
        peakMarker->hide();
    }
    plot->replot();
}

void HistogramView::onTypeHistChange()
{
    if (histogram)
        updateView();
}

void HistogramView::onLogScaleChecked(bool checked)
{
    curve->setLogScale(plot, checked);
}

// The counts follow the data; the value window is what the bars cover.
void HistogramView::onZoomInRequest(QRectF rect)
{
    // A zoom the plot refuses leaves both the view and valueWindow unchanged.
    if (!histogram || !plot->zoomTo(rect, true))
        return;
    valueWindow = rect;
    updateView();
}

void HistogramView::onZoomOutRequest()
{
    if (!histogram)
        return;
    // With no earlier zoom to go back to, the window stays as it is, but the bars are still
    // redrawn.
    if (const std::optional<QRectF> last = plot->zoomBack(true))
        valueWindow = *last;
    updateView();
}

QString HistogramView::getTag()
{
    return QStringLiteral("Histogram");
}

std::vector<QwtPlot *> HistogramView::getPlot()
{
    return {plot};
}

QString HistogramView::getCsvResult()
{
    // Before any calculation or restore there is nothing to export, so the text is empty.
    if (!histogram)
        return QString();
    const QString sep = getCsvSeparator();
    QString body;
    QTextStream stream(&body);
    // Numbers are written in the locale that utils::csvLocale gives for the system locale and this
    // separator.
    stream.setLocale(utils::csvLocale(QLocale::system(), sep));
    // Channels are written counting from 1, so selectedChannel 0 appears as channel 1.
    utils::writeHistogramCsv(stream, sep, selectedChannel + 1, binSize, unit, histogram.get());
    stream.flush();
    return body;
}

std::vector<std::pair<double, double>> HistogramView::getData()
{
    if (!histogram)
        return {};
    return binPoints(*histogram);
}

void HistogramView::addFitCurve(QVector<QPointF> fitted)
{
    drawFitCurve(plot, fitted);
}

} // namespace pnq
