/*
 * Shows and exports the live current histogram of the channel chosen in the spin. It is drawn
 * either conventionally, with a red cross on the mode, or cumulatively without the cross.
 * getNewAnalyzerInstance hands back the kept HistogramAnalysis and builds one only when none is
 * kept, storing its result vector for shownHistogram. reset clears kept, so the next start builds
 * a new analysis with the current range and bin size. Zoom requests move the visible value window,
 * which limits the bars that are drawn. The lab book entry reads its peak from the mode marker.
 */
#include "acquisition/analyses/HistogramAnalysisView.h"

#include "ui_HistogramAnalysisView.h"

#include "acquisition/device/Device.h"
#include "acquisition/recording/LabBookEventHistogram.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/BestUnitForValue.h"
#include "common/analysis/CsvLocale.h"
#include "common/analysis/HistogramCsv.h"
#include "common/analysis/HistogramCurve.h"

#include <qwt_plot_marker.h>
#include <qwt_scale_engine.h>
#include <qwt_symbol.h>
#include <qwt_text.h>

#include <QLocale>
#include <QPushButton>
#include <QTextStream>

HistogramAnalysisView::HistogramAnalysisView(DeviceManager *manager, Device *device, QWidget *parent)
    : AnalysisControllerAdapter<HistogramAnalysis>(manager, parent),
      ui(new Ui::HistogramAnalysisView),
      channelsCount(device ? device->getCurrentChannelsCount() : 0)
{
    ui->setupUi(this);
    // These are the defaults until setRange arrives; the first histogram spans -200 to 200 pA,
    // which matches the initial visible window.
    currentRange.max = 200;
    currentRange.unit = QStringLiteral("pA");

    ui->channelSpin->setRange(1, channelsCount);
    for (QPushButton *button : {startButton, exportButton, stopButton, resetButton, labBookButton})
        ui->topRow->addWidget(button);

    plot = new AnalysisPlot(this, QString(), QString(), QString());
    plot->setTitle(QStringLiteral("Ch 1"), false);
    plot->setWindowTitle(QStringLiteral("Ch 1"));
    plot->setMinimumWidth(150);
    plot->enablePickers(true);
    ui->mainLayout->insertWidget(1, plot);

    curve = new HistogramCurve();
    curve->attach(plot);

    modeMarker = new QwtPlotMarker();
    modeMarker->setSymbol(new QwtSymbol(QwtSymbol::Cross, QBrush(Qt::red), QPen(Qt::red), QSize(8, 8)));
    modeMarker->setLabelAlignment(Qt::AlignRight);
    modeMarker->attach(plot);
    modeMarker->show();

    connect(ui->channelSpin, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &HistogramAnalysisView::onChannelChanged);
    connect(ui->logScaleBox, &QCheckBox::clicked, this, &HistogramAnalysisView::logScaleChecked);
    connect(ui->conventionalButton, &QRadioButton::toggled, this, &HistogramAnalysisView::updateView);
    connect(plot, &AnalysisPlot::zoomInRequest, this, &HistogramAnalysisView::onZoomInRequest);
    connect(plot, &AnalysisPlot::zoomOutRequest, this, &HistogramAnalysisView::onZoomOutRequest);
}

HistogramAnalysisView::~HistogramAnalysisView()
{
    delete ui;
}

QString HistogramAnalysisView::getTag()
{
    return QStringLiteral("Histogram");
}

unsigned int HistogramAnalysisView::getBufferSize()
{
    return 1000;
}

HistogramAnalysis *HistogramAnalysisView::getNewAnalyzerInstance()
{
    // Set before the kept check, so the log-scale box works from any start on, whether the
    // analysis is new or reused.
    started = true;
    if (!kept) {
        plot->clearZoomStack();
        // The range max becomes an int bound, the bin size from binSpin becomes a float, and the
        // channel index is 0-based.
        kept = new HistogramAnalysis(int(currentRange.max), float(ui->binSpin->value()), channelsCount,
                                     ui->channelSpin->value() - 1);
        plot->setAxisAutoScale(QwtPlot::yLeft);
        plot->replot();
        // The count axis scales itself while the current axis is pinned symmetrically, for example
        // -200 to 200 for a 200 pA range.
        plot->setAxisScale(QwtPlot::xBottom, -currentRange.max, currentRange.max);
        plot->setAxisTitle(QwtPlot::xBottom, "[" + currentRange.unit + "]");
        result = kept->getResult();
        selectedChannel = ui->channelSpin->value() - 1;
    }
    // At every start, the first included.
    logScaleChecked(ui->logScaleBox->isChecked());
    return kept;
}

Histogram *HistogramAnalysisView::shownHistogram() const
{
    const int channel = ui->channelSpin->value() - 1;
    // Null while no analysis is held, while no result has been taken, or when the spin points past
    // the result's channel list.
    if (!analysis || !result || channel < 0 || channel >= int(result->size()))
        return nullptr;
    return (*result)[std::size_t(channel)];
}

void HistogramAnalysisView::updateView()
{
    if (!analysis)
        return;
    Histogram *histogram = shownHistogram();
    const float from = float(visible.x());
    const float to = float(visible.x() + visible.width());
    // With no histogram the cumulative branch is taken, whatever the radio buttons say.
    if (histogram && ui->conventionalButton->isChecked()) {
        curve->generateHistogram(histogram, from, to);
        const Histogram::Mode mode = histogram->getMode();
        // The marker stands at the centre of the mode's bin, at the height of that bin's count.
        const double value = histogram->binAt(mode.index).centre;
        modeMarker->setValue(value, double(mode.count));
        QwtText label(QString::number(value, 'g', 6) + " " + currentRange.unit);
        label.setColor(Qt::red);
        modeMarker->setLabel(label);
        modeMarker->show();
    } else {
        curve->generateCumulativeHistogram(histogram, from, to);
        modeMarker->hide();
    }
    plot->replot();
}

// The counts follow the data; the value window is what the bars cover.
void HistogramAnalysisView::onZoomInRequest(QRectF rect)
{
    // When zoomTo reports no zoom, the visible window is left as it is.
    if (!plot->zoomTo(rect, true))
        return;
    visible = rect;
    updateView();
}

void HistogramAnalysisView::onZoomOutRequest()
{
    // zoomBack yields the earlier rectangle only when there is one to go back to.
    if (const std::optional<QRectF> last = plot->zoomBack(true)) {
        visible = *last;
        updateView();
    }
}

void HistogramAnalysisView::onChannelChanged(int channel)
{
    plot->setTitle("Ch " + QString::number(channel), false);
    updateView();
}

void HistogramAnalysisView::reset()
{
    // Stop, drop and start, in this order, so that the start builds a new analysis instead of
    // reusing the kept one.
    if (running) {
        onStop();
        kept = nullptr;
        onStart();
    } else {
        // The display keeps the last histogram until the next start.
        kept = nullptr;
    }
    // Only x and width change. For a 150 pA range, visible becomes -150 to 150 and its y values
    // are kept.
    visible.setRect(-currentRange.max, visible.y(), 2.0 * currentRange.max, visible.height());
    updateView();
}

void HistogramAnalysisView::setRange(CurrentRange_t range)
{
    AnalysisControllerAdapter<HistogramAnalysis>::setRange(range);
    // Besides the adapter's handling of the range, only the unit label is updated here.
    ui->unitLabel->setText("[" + range.unit + "]");
}

void HistogramAnalysisView::logScaleChecked(bool checked)
{
    if (!started)
        return;
    curve->setLogScale(plot, checked);
}

QString HistogramAnalysisView::getCsvResult()
{
    const QString sep = getCsvSeparator();
    QString body;
    QTextStream stream(&body);
    stream.setLocale(utils::csvLocale(QLocale::system(), sep));
    // "[pA]" whatever the range, as this program's saved histograms have it.
    utils::writeHistogramCsv(stream, sep, ui->channelSpin->value(), ui->binSpin->value(), QStringLiteral("[pA]"),
                             shownHistogram());
    stream.flush();
    return body;
}

void HistogramAnalysisView::onLabBookClicked()
{
    auto *entry = new LabBookEventHistogram();
    entry->channel = ui->channelSpin->value();
    double peak = modeMarker->xValue();
    // The unit's first character, such as p in pA, is the prefix bestUnitForValue starts from; it
    // may rescale the prefix along with the value.
    QChar prefix = currentRange.unit.isEmpty() ? QChar() : currentRange.unit.at(0);
    utils::bestUnitForValue(peak, prefix);
    entry->peak = peak;
    // No unit at all: no prefix character either, rather than a NUL in the line.
    entry->peakUnit = (prefix.isNull() ? QString() : QString(prefix)) + "A";
    emit labBookEvent(entry);
}
