/*
 * Builds the spectrum window: a bins list offered from the range's sample count, one plot, and
 * checkboxes for log axes and squared values. Calculate turns the chosen entry into a transform
 * length, splits the range into whole blocks of that length and runs an FFT over them.
 * onProcFinished takes the spectrum, derives the frequency step and redraws; updateView plots
 * either the square root or the squared value. The saved-result constructor delegates with no
 * reader and a 0–1 range, hides Calculate and the bar, and draws the saved spectrum. The export
 * reads the held spectrum; the fits read the plotted points.
 */
#include "analysis/offline/FFTView.h"

#include "ui_FFTView.h"

#include "analysis/files/IMultiFileReader.h"
#include "analysis/offline/AnalysisGenerator.h"
#include "analysis/offline/SpectrumRange.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/CsvLocale.h"
#include "common/analysis/FFT.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_engine.h>

#include <QLocale>
#include <QTextStream>

#include <algorithm>
#include <climits>
#include <cmath>

namespace pnq {

FFTView::FFTView(IMultiFileReader *reader, double start, double end)
    : ui(new Ui::FFTView), reader(reader), start(start), end(end)
{
    auto *form = new QWidget;
    ui->setupUi(form);
    channelList = ui->channelList;
    if (reader) {
        takeHeader(reader);
        // The bare unit word: the axis titles add their own brackets.
        unit = reader->getHeader().rangeUnit;
    } else {
        // With no reader there are no channels, and canCalculate is false anyway.
        channelsCount = 0;
        unit = QStringLiteral("pA");
    }
    // Entries come from the range's sample count. Each transform length is twice its entry, e.g.
    // 1024 gives 2048, and lengths keeps the same index as binsList.
    for (int entry : spectrum::binsEntries(AnalysisGenerator::sampleAt(end - start, samplingRate))) {
        ui->binsList->addItem(QString::number(entry));
        lengths.append(2 * entry);
    }

    plot = new AnalysisPlot(AnalysisPlot::Form::Light, form);
    plot->setAxisTitle(QwtPlot::xBottom, QStringLiteral("[Hz]"));
    // yTitle uses the unit, so the unit must be set first.
    plot->setAxisTitle(QwtPlot::yLeft, yTitle(false));
    plot->addGrid();
    plot->enablePickers(true);
    plot->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
    connect(plot, &AnalysisPlot::zoomInRequest, this, &FFTView::onZoomInRequest);
    connect(plot, &AnalysisPlot::zoomOutRequest, this, &FFTView::onZoomOutRequest);
    curve = new QwtPlotCurve(QString());
    curve->attach(plot);
    ui->plotArea->addWidget(plot);
    ui->viewLayout->setStretch(1, 1);
    setContentForm(form);

    connect(ui->logXBox, &QCheckBox::clicked, this, &FFTView::onLogScaleChecked);
    connect(ui->logYBox, &QCheckBox::clicked, this, &FFTView::onLogScaleChecked);
    connect(ui->squaredBox, &QCheckBox::clicked, this, &FFTView::onSquareValueChecked);
    connect(calcButton, &QPushButton::clicked, this, &FFTView::onCalcBtnClicked);
    setEnabledProgBar(false);
    exportButton->setEnabled(false);
    firstDataAction->setText(QStringLiteral("FFT data"));
}

// The list is filled for a 0–1 range at the default rate. The saved bins are selected only if that
// list has them, but binsText keeps the saved count for the export either way.
FFTView::FFTView(std::vector<double> *saved, int channel, int bins, double rate) : FFTView(nullptr, 0, 1)
{
    menuBarWidget->setEnabled(true);
    calcButton->hide();
    progressBar->hide();
    spectrum.reset(saved);
    selectedChannel = channel;
    binsText = QString::number(bins);
    samplingRate = rate;
    showSavedChannel(channel);
    const int entry = ui->binsList->findText(binsText);
    if (entry >= 0)
        ui->binsList->setCurrentIndex(entry);
    ui->binsList->setEnabled(false);
    // Frequency per bin, e.g. rate 1000 and 500 bins give 2; zero bins give a step of 0 rather
    // than a division by zero.
    step = bins != 0 ? rate / bins : 0.0;
    updateView();
}

FFTView::~FFTView()
{
    delete ui;
}

bool FFTView::canCalculate() const
{
    // With no bins entries there is no length to run with.
    return reader && channelList->count() > 0 && !lengths.isEmpty();
}

QString FFTView::yTitle(bool squared) const
{
    // E.g. unit "pA" gives "[pA²/Hz]" when squared and "[pA/√Hz]" otherwise.
    return squared ? "[" + unit + QStringLiteral("²/Hz]") : "[" + unit + QStringLiteral("/√Hz]");
}

void FFTView::onCalcBtnClicked(bool)
{
    if (isRunning() || !canCalculate())
        return;
    setEnabledProgBar(true);
    selectedChannel = channelList->currentIndex();
    // With no current entry (index −1), the first length is used.
    const int length = lengths.value(ui->binsList->currentIndex(), lengths.first());
    const spectrum::Blocks blocks = spectrum::blocksOf(samplingRate, start, end, length);
    // Held until the run finishes, so the export always names the bins of the spectrum it writes.
    pendingBinsText = ui->binsList->currentText();
    // The block count is capped at UINT_MAX to fit the FFT's unsigned argument.
    auto *fft = new FFT(channelsCount, selectedChannel, unsigned(length),
                        unsigned(std::min<qint64>(blocks.blocks, UINT_MAX)), samplingRate);
    // One block per batch; what is left after the last whole block is not read.
    startRun(new AnalysisGenerator(fft, reader, length, AnalysisGenerator::Samples{blocks.first, blocks.end()}));
}

void FFTView::onProcFinished(AnalysisGenerator *generator)
{
    auto *fft = dynamic_cast<FFT *>(generator->getAnalysis());
    if (!fft)
        return;
    spectrum.reset(fft->takeResult());
    // E.g. rate 1000 over 1024 bins gives about 0.977 per index.
    step = samplingRate / fft->getBinsNum();
    binsText = pendingBinsText;
    updateView();
}

void FFTView::updateView()
{
    if (!spectrum)
        return;
    const bool squared = ui->squaredBox->isChecked();
    // points is kept as a member because getData hands these plotted points, without index 0, to
    // the fits.
    points.clear();
    // 0 Hz is left out of the plot.
    for (std::size_t i = 1; i < spectrum->size(); ++i) {
        const double value = (*spectrum)[i];
        // Unsquared values are square roots, e.g. 4 plots as 2.
        points.append(QPointF(double(i) * step, squared ? value : std::sqrt(value)));
    }
    curve->setSamples(points);
    plot->replot();
}

void FFTView::onSquareValueChecked(bool squared)
{
    plot->setAxisTitle(QwtPlot::yLeft, yTitle(squared));
    updateView();
}

void FFTView::onLogScaleChecked(bool)
{
    // Both axes are rebuilt from both boxes each time, so one slot serves both checkboxes; the
    // base is 10.
    const auto engine = [](bool log) -> QwtScaleEngine * {
        if (log)
            return new QwtLogScaleEngine(10);
        return new QwtLinearScaleEngine(10);
    };
    plot->setAxisScaleEngine(QwtPlot::xBottom, engine(ui->logXBox->isChecked()));
    plot->setAxisScaleEngine(QwtPlot::yLeft, engine(ui->logYBox->isChecked()));
    plot->replot();
}

void FFTView::onZoomInRequest(QRectF rect)
{
    // No zoom before a spectrum exists.
    if (spectrum)
        plot->zoomTo(rect);
}

void FFTView::onZoomOutRequest()
{
    if (spectrum)
        plot->zoomBack();
}

QString FFTView::getTag()
{
    return QStringLiteral("FFT");
}

std::vector<QwtPlot *> FFTView::getPlot()
{
    return {plot};
}

QString FFTView::getCsvResult()
{
    if (!spectrum)
        return QString();
    const QString sep = getCsvSeparator();
    QString body;
    QTextStream stream(&body);
    stream.setLocale(utils::csvLocale(QLocale::system(), sep));
    stream << "Channel" << sep << "Bins" << sep << "Frequency\n";
    stream << selectedChannel + 1 << sep << binsText << sep << samplingRate << "\n";
    // The Module column is always the square root, whatever the squared box shows.
    stream << "Frequency" << sep << "Module\n";
    // The frequencies of the transform that made the spectrum, 0 Hz included.
    for (std::size_t i = 0; i < spectrum->size(); ++i)
        stream << double(i) * step << sep << std::sqrt((*spectrum)[i]) << "\n";
    stream.flush();
    return body;
}

std::vector<std::pair<double, double>> FFTView::getData()
{
    std::vector<std::pair<double, double>> data;
    // Empty until updateView has plotted a spectrum.
    data.reserve(std::size_t(points.size()));
    for (const QPointF &p : points)
        data.emplace_back(p.x(), p.y());
    return data;
}

void FFTView::addFitCurve(QVector<QPointF> fitted)
{
    drawFitCurve(plot, fitted);
}

} // namespace pnq
