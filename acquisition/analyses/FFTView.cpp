/*
 * Shows the averaged spectrum of one current channel on a Qwt plot and exports it as CSV. Each
 * start builds a new FFT from the bins box, channel spin, integration seconds and sampling rate.
 * Later channel changes reach the running analysis through setChannel, and integration changes
 * reach it as a block count over a queued connection. Each redraw copies the analysis result,
 * places bin k at k times the rate over the bin count, and shows either the stored value or its
 * square root.
 */
#include "acquisition/analyses/FFTView.h"

#include "ui_FFTView.h"

#include "acquisition/device/Device.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/CsvLocale.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_engine.h>

#include <QDebug>
#include <QLocale>
#include <QPushButton>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cmath>

FFTView::FFTView(DeviceManager *manager, Device *device, QWidget *parent)
    : AnalysisControllerAdapter<FFT>(manager, parent),
      ui(new Ui::FFTView),
      channelsCount(device ? device->getCurrentChannelsCount() : 0)
{
    ui->setupUi(this);
    // The upper bound is kept at least 1, so a device with no current channel (count 0) still
    // gives the valid range 1 to 1.
    ui->channelSpin->setRange(1, std::max(channelsCount, 1));
    for (QPushButton *button : {startButton, exportButton, stopButton, resetButton})
        ui->controlRow->addWidget(button);

    plot = new AnalysisPlot(this, QString(), QStringLiteral("Hz"), QStringLiteral("pA/√Hz"));
    plot->setTitle(QStringLiteral("Ch 1"), false);
    plot->setMinimumWidth(150);
    plot->addGrid();
    plot->enablePickers(true);
    ui->mainLayout->insertWidget(1, plot);
    curve = new QwtPlotCurve();
    curve->attach(plot);

    connect(plot, &AnalysisPlot::zoomInRequest, this, &FFTView::onZoomInRequest);
    connect(plot, &AnalysisPlot::zoomOutRequest, this, &FFTView::onZoomOutRequest);
    connect(ui->channelSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &FFTView::onChannelChanged);
    // The bin count is passed to the FFT only at construction, so a change of bins calls reset
    // instead of reaching the running analysis.
    connect(ui->binsBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { reset(); });
    connect(ui->integrationSpin, QOverload<int>::of(&QSpinBox::valueChanged), this, &FFTView::onIntegrationChanged);
    connect(ui->logYBox, &QCheckBox::clicked, this, &FFTView::logScaleCheckedY);
    connect(ui->logXBox, &QCheckBox::clicked, this, &FFTView::logScaleCheckedX);
}

FFTView::~FFTView()
{
    delete ui;
}

QString FFTView::getTag()
{
    return QStringLiteral("FFT");
}

unsigned int FFTView::getBufferSize()
{
    // An index outside transformSizes, such as -1 for an empty box, falls back to the first size,
    // 1024.
    return transformSizes.value(ui->binsBox->currentIndex(), transformSizes.first());
}

unsigned int FFTView::integrationBlocks(int seconds, double rate, unsigned int N)
{
    // Rounds to the nearest whole block and never goes below 1. For example, 10 s at 100000 Hz
    // with N = 4096 gives 1000000 / 4096 = 244.1, so 244 blocks; 0 s gives 1.
    return unsigned(std::lround(std::max(1.0, seconds * rate / N)));
}

FFT *FFTView::getNewAnalyzerInstance()
{
    if (channelsCount <= 0) {
        qCritical().noquote() << "FFT not started: the device has no current channel";
        return nullptr;
    }
    const unsigned int n = getBufferSize();
    auto *fft = new FFT(channelsCount, ui->channelSpin->value() - 1, n,
                        integrationBlocks(ui->integrationSpin->value(), samplingRate, n), samplingRate);
    // Queued, so the block count is delivered through the receiver's event loop and not inside
    // this view's emit.
    connect(this, &FFTView::integrationChanged, fft, &FFT::onIntegrationChanged, Qt::QueuedConnection);
    return fft;
}

void FFTView::onIntegrationChanged(int seconds)
{
    emit integrationChanged(integrationBlocks(seconds, samplingRate, getBufferSize()));
}

void FFTView::setRange(CurrentRange_t range)
{
    currentRange = range;
    // The view is the timer's context, so the delayed reset is dropped if the view is destroyed
    // first.
    QTimer::singleShot(300, this, [this] { reset(); });
}

void FFTView::onChannelChanged(int channel)
{
    plot->setTitle("Ch " + QString::number(channel), false);
    // The spin counts from 1 and the analysis from 0, as in getNewAnalyzerInstance.
    if (analysis)
        analysis->setChannel(channel - 1);
    updateView();
}

void FFTView::updateView()
{
    if (!analysis)
        return;
    const std::vector<double> spectrum = analysis->copyResult();
    const double n = analysis->getBinsNum();
    const bool squared = ui->squaredBox->isChecked();
    plot->setYUnit(currentRange.unit + (squared ? "²/Hz" : "/√Hz"));
    // 0 Hz is left out: it has no place on a logarithmic axis.
    QVector<QPointF> points;
    points.reserve(int(spectrum.size()));
    for (std::size_t k = 1; k < spectrum.size(); ++k)
        points.append(QPointF(double(k) * samplingRate / n, squared ? spectrum[k] : std::sqrt(spectrum[k])));
    curve->setSamples(points);
    plot->replot();
}

void FFTView::onZoomInRequest(QRectF rect)
{
    plot->zoomTo(rect);
}

// Fully zoomed out, the frequency axis keeps its range.
void FFTView::onZoomOutRequest()
{
    plot->zoomBack(false, false);
}

void FFTView::logScaleCheckedY(bool checked)
{
    logScaleChecked(QwtPlot::yLeft, checked);
}

void FFTView::logScaleCheckedX(bool checked)
{
    logScaleChecked(QwtPlot::xBottom, checked);
}

void FFTView::logScaleChecked(int axis, bool checked)
{
    if (checked)
        plot->setAxisScaleEngine(axis, new QwtLogScaleEngine(10));
    else
        plot->setAxisScaleEngine(axis, new QwtLinearScaleEngine(10));
    plot->replot();
}

QString FFTView::getCsvResult()
{
    if (!analysis)
        return QString();
    const QString sep = getCsvSeparator();
    const std::vector<double> spectrum = analysis->copyResult();
    const double n = analysis->getBinsNum();
    QString body;
    QTextStream stream(&body);
    stream.setLocale(utils::csvLocale(QLocale::system(), sep));
    stream << "Channel" << sep << "Bins" << sep << "Frequency\n";
    // The field under the Frequency heading is the sampling rate, not a bin frequency.
    stream << ui->channelSpin->value() << sep << ui->binsBox->currentText() << sep << samplingRate << "\n";
    stream << "Frequency" << sep << "Module[" << currentRange.unit << QStringLiteral("/√Hz]\n");
    // The amplitude density whatever the plot shows, 0 Hz included.
    for (std::size_t k = 0; k < spectrum.size(); ++k)
        stream << double(k) * samplingRate / n << sep << std::sqrt(spectrum[k]) << "\n";
    stream.flush();
    return body;
}
