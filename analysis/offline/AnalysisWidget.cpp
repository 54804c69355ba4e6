/*
 * Base window for offline analyses. It builds the designed frame, keeps pointers to its controls,
 * and owns at most one running AnalysisGenerator together with that generator's analyzer.
 * startRun() connects the generator's progress to the bar and its end, queued, to onRunEnded().
 * onRunEnded() passes a completed run to onProcFinished() and then deletes both generator and
 * analyzer. Closing stops a run, and destruction stops it and waits for it. Export stores the
 * chosen separator and asks getCsvResult() for the body.
 */
#include "analysis/offline/AnalysisWidget.h"

#include "ui_AnalysisWidget.h"

#include "analysis/files/IMultiFileReader.h"
#include "analysis/offline/AnalysisGenerator.h"
#include "common/analysis/AnalysisExport.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/IRealTimeAnalyzer.h"

#include <qwt_plot.h>
#include <qwt_plot_curve.h>

#include <QActionGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QVBoxLayout>
#include <QGuiApplication>
#include <QScreen>

namespace pnq {

AnalysisWidget::AnalysisWidget(QWidget *parent) : QMainWindow(parent), frame(new Ui::AnalysisWidget)
{
    frame->setupUi(this);
    calcButton = frame->calcButton;
    exportButton = frame->exportButton;
    progressBar = frame->progressBar;
    fileMenu = frame->fileMenu;
    menuBarWidget = frame->menuBar;
    exportAction = frame->exportAction;
    linearFitAction = frame->linearFitAction;
    expFitAction = frame->expFitAction;
    gaussFitAction = frame->gaussFitAction;
    dataMenu = frame->dataMenu;
    fittingMenu = frame->fittingMenu;
    firstDataAction = frame->firstDataAction;
    resultPane = frame->resultPane;
    dataGroup = new QActionGroup(this);
    dataGroup->setExclusive(true);
    dataGroup->addAction(firstDataAction);

    connect(exportButton, &QPushButton::clicked, this, &AnalysisWidget::onExport);
    connect(exportAction, &QAction::triggered, this, &AnalysisWidget::onExportAction);
    connect(linearFitAction, &QAction::triggered, this, &AnalysisWidget::onLinearFit);
    connect(expFitAction, &QAction::triggered, this, &AnalysisWidget::onExpFit);
    connect(gaussFitAction, &QAction::triggered, this, &AnalysisWidget::onGaussFit);
}

AnalysisWidget::~AnalysisWidget()
{
    // discard() waits for the pool thread to leave run() before the analyzer is deleted.
    if (running) {
        running->stop();
        discard(running);
    }
    delete frame;
}

AnalysisExportTexts AnalysisWidget::exportTexts()
{
    return {QStringLiteral("PNQ"), QStringLiteral("/PNQ/Analysis/"), QStringLiteral("PNQ - select directory"),
            QStringLiteral("PNQ")};
}

QWidget *AnalysisWidget::contentWidget() const
{
    return frame->content;
}

void AnalysisWidget::setContentLayout(QLayout *layout)
{
    // The old layout is deleted first because QWidget::setLayout does nothing on a widget that
    // already has one.
    delete frame->content->layout();
    frame->content->setLayout(layout);
}

void AnalysisWidget::setContentForm(QWidget *form)
{
    auto *layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(form);
    setContentLayout(layout);
}

void AnalysisWidget::takeHeader(IMultiFileReader *reader)
{
    const MfrHeader_t header = reader->getHeader();
    // The reader's last channel is the voltage, so the current count is one fewer.
    channelsCount = reader->getChannelsCount() - 1;
    range = header.range;
    unit = "[" + header.rangeUnit + "]";
    samplingRate = header.samplingRateHz;
    // Channels are listed one-based: active channel 0 shows as "1".
    for (int channel : header.activeChannels)
        channelList->addItem(QString::number(channel + 1));
}

void AnalysisWidget::showSavedChannel(int channel)
{
    // With no channels listed, the saved channel is added as one entry; otherwise the value is
    // used as an index into the list.
    if (channelList->count() == 0)
        channelList->addItem(QString::number(channel + 1));
    else
        channelList->setCurrentIndex(channel);
    channelList->setEnabled(false);
}

void AnalysisWidget::drawFitCurve(QwtPlot *plot, const QVector<QPointF> &points)
{
    // The axes stay as the data set them: a fitted curve reaching far beyond
    // the data (an exponential over every bin) is clipped, not followed. The
    // curve still takes part in automatic scaling, so a reset shows all of it.
    plot->updateAxes();
    for (const int axis : {int(QwtPlot::xBottom), int(QwtPlot::yLeft)}) {
        if (plot->axisAutoScale(axis)) {
            const QwtInterval shown = plot->axisScaleDiv(axis).interval();
            plot->setAxisScale(axis, shown.minValue(), shown.maxValue(), plot->axisStepSize(axis));
        }
    }
    // Each call adds another curve to the plot.
    auto *fit = new QwtPlotCurve(QString());
    fit->setPen(Qt::red, 0, Qt::SolidLine);
    fit->setSamples(points);
    fit->attach(plot);
    plot->replot();
}

AnalysisPlot *AnalysisWidget::histogramPlot(QWidget *parent, const QString &title, const QString &xTitle)
{
    auto *plot = new AnalysisPlot(AnalysisPlot::Form::Light, parent);
    plot->setTitle(title, true);
    plot->setAxisTitle(QwtPlot::xBottom, xTitle);
    plot->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Count"));
    plot->enablePickers(true);
    return plot;
}

void AnalysisWidget::setEnabledProgBar(bool busy)
{
    // Starting a run resets the bar to 0.
    if (busy)
        progressBar->setValue(0);
    progressBar->setEnabled(busy);
    // Calculate is enabled only when no run is going and canCalculate() allows it.
    calcButton->setEnabled(!busy && canCalculate());
    exportButton->setEnabled(!busy);
    frame->content->setEnabled(!busy);
}

void AnalysisWidget::exportCsv(QTextStream &stream, const QString &body)
{
    utils::writeAnalysisCsv(stream, exportSeparator, getTag(), body);
}

void AnalysisWidget::onExport()
{
    // The separator chosen is the export separator before the body is built with it.
    utils::saveAnalysis(this, exportTexts(), getTag(), [this](const QString &separator) {
        exportSeparator = separator;
        return getCsvResult();
    });
}

void AnalysisWidget::onExportAction()
{
}

void AnalysisWidget::startRun(AnalysisGenerator *generator)
{
    // A second run while one is going is refused, and its generator and analyzer are deleted at
    // once, so the caller must not use them afterwards.
    if (running) {
        delete generator->getAnalysis();
        delete generator;
        return;
    }
    running = generator;
    connect(generator, &AnalysisGenerator::onProgress, progressBar, &QProgressBar::setValue);
    // The connection is queued because procFinished is emitted on the pool thread; this runs the
    // handler in the widget's thread.
    connect(generator, &AnalysisGenerator::procFinished, this, &AnalysisWidget::onRunEnded, Qt::QueuedConnection);
    generator->start();
}

void AnalysisWidget::onRunEnded(AnalysisGenerator *generator)
{
    // The end of a run that is no longer the current one is ignored.
    if (generator != running)
        return;
    running = nullptr;
    // What the run wrote is seen from here on, and the pool is done with the generator.
    generator->wait();
    setEnabledProgBar(false);
    // A stopped run shows no result and leaves the menu bar as it was.
    if (!generator->wasStopped()) {
        menuBarWidget->setEnabled(true);
        onProcFinished(generator);
    }
    discard(generator);
}

void AnalysisWidget::discard(AnalysisGenerator *generator)
{
    generator->wait();
    IRealTimeAnalyzer *analysis = generator->getAnalysis();
    delete generator;
    delete analysis;
}

void AnalysisWidget::closeEvent(QCloseEvent *event)
{
    // Closing only asks the run to stop; its queued end still reaches onRunEnded(), which releases
    // it.
    if (running)
        running->stop();
    QMainWindow::closeEvent(event);
}

void AnalysisWidget::placeOnScreen()
{
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    // On a 1920 x 1080 screen the window has a minimum of 192 x 108 and is placed at (192, 108)
    // with size 960 x 864.
    setMinimumSize(area.width() / 10, area.height() / 10);
    setGeometry(area.width() / 10, area.height() / 10, area.width() / 2, int(area.height() * 0.8));
}

} // namespace pnq
