/*
 * Builds the event-detection view: its own parameters button and the base's five buttons in the
 * top row, a dwell-time histogram plot, a scatter plot and a separate parameters window. The
 * detector is built lazily when a start asks for an analysis, and the adapter base owns it.
 * reset() and a channel change only drop this view's pointer, so the next start builds a new
 * detector and the adapter deletes the old one. On every redraw, updateView() reads one snapshot
 * into the three labels and both curves, and getCsvResult() writes the histogram and the drawn
 * points side by side.
 */
#include "acquisition/analyses/EventDetectionView.h"

#include "ui_EventDetectionParameters.h"
#include "ui_EventDetectionView.h"

#include "acquisition/device/Device.h"
#include "acquisition/recording/LabBookEventEventsDetection.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/CsvLocale.h"
#include "common/analysis/EventLimits.h"
#include "common/analysis/HistogramCurve.h"
#include "common/widgets/ImageLabel.h"

#include <qwt_plot_curve.h>
#include <qwt_scale_engine.h>
#include <qwt_symbol.h>

#include <QDebug>
#include <QIcon>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QTextStream>

#include <algorithm>

EventDetectionView::EventDetectionView(DeviceManager *manager, Device *device, QWidget *parent)
    : AnalysisControllerAdapter<EventDetectionAnalysis>(manager, parent),
      ui(new Ui::EventDetectionView),
      parametersUi(new Ui::EventDetectionParameters),
      channelsCount(device ? device->getCurrentChannelsCount() : 0)
{
    ui->setupUi(this);
    // With no current channel the spin box still allows 1, and getNewAnalyzerInstance() refuses
    // the start instead.
    ui->channelSpin->setRange(1, std::max(channelsCount, 1));

    parametersButton = new QPushButton();
    parametersButton->setIcon(QIcon(QStringLiteral(":/imgs/analysis parameters.png")));
    parametersButton->setIconSize(QSize(30, 30));
    parametersButton->setFixedSize(32, 32);
    parametersButton->setToolTip(QStringLiteral("Set analsyis' parameters"));
    parametersButton->setCheckable(true);
    ui->topRow->addWidget(parametersButton);
    // Placing the buttons makes this view their parent, so the base destructor leaves them alone
    // and setLabbookActive() may show the lab-book button.
    for (QPushButton *button : {startButton, exportButton, stopButton, resetButton, labBookButton})
        ui->topRow->addWidget(button);

    dwellPlot = new AnalysisPlot(this, QString(), QStringLiteral("ms"), QStringLiteral("count"));
    dwellPlot->setTitle(QStringLiteral("Dwell time"), false);
    dwellPlot->enablePickers(true);
    ui->mainLayout->insertWidget(1, dwellPlot);
    // There is no consumer yet, so this first curve never gets the log-scale baseline.
    newDwellCurve();

    // Fallback of 200 pA when there is no device or no config.
    CurrentRange_t range;
    range.max = 200;
    range.unit = QStringLiteral("pA");
    if (device && device->getConfig())
        range = device->getConfig()->getRange();

    scatterPlot = new AnalysisPlot(this, QString(), QStringLiteral("pA"), QStringLiteral("ms"));
    scatterPlot->setTitle(QStringLiteral("Dwell time/Amplitude"), false);
    scatterPlot->enablePickers(true);
    ui->mainLayout->insertWidget(3, scatterPlot);
    newScatterCurve();

    createParametersWindow();
    // setRange() writes into the parameters window's unit labels and the scatter plot, so both
    // must exist before it runs.
    setRange(range);

    connect(ui->channelSpin, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &EventDetectionView::onChannelChanged);
    // Needs the window from createParametersWindow(): the checkable button's clicked(checked)
    // shows or hides it.
    connect(parametersButton, &QPushButton::clicked, parameters, &QWidget::setVisible);
    connect(parametersUi->positiveButton, &QRadioButton::clicked, this, &EventDetectionView::onPulseChanged);
    connect(parametersUi->negativeButton, &QRadioButton::clicked, this, &EventDetectionView::onPulseChanged);
    for (QDoubleSpinBox *box : {parametersUi->binSpin, parametersUi->lowerSpin, parametersUi->upperSpin})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &EventDetectionView::onValueChanged);
    // toggle() unchecks the button without emitting clicked(), so the next connection hides the
    // window rather than setVisible.
    connect(parametersUi->closeButton, &QPushButton::clicked, parametersButton, &QPushButton::toggle);
    connect(parametersUi->closeButton, &QPushButton::clicked, this, &EventDetectionView::onHideParametersWindow);
    for (AnalysisPlot *plot : {dwellPlot, scatterPlot}) {
        connect(plot, &AnalysisPlot::zoomInRequest, this, &EventDetectionView::onZoomInRequest);
        connect(plot, &AnalysisPlot::zoomOutRequest, this, &EventDetectionView::onZoomOutRequest);
    }
    connect(ui->logScaleBox, &QCheckBox::clicked, this, &EventDetectionView::logScaleChecked);
}

EventDetectionView::~EventDetectionView()
{
    parameters->hide();
    // Deleted here rather than left to child cleanup; the detector is not touched, since the
    // adapter base deletes it after waiting for the worker.
    delete parameters;
    delete parametersUi;
    delete ui;
}

void EventDetectionView::createParametersWindow()
{
    // A window of its own, owned (and deleted) by the view.
    parameters = new QWidget(this, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    parametersUi->setupUi(parameters);
    pulsePicture = new ImageLabel(QString(), parameters);
    pulsePicture->setMinimumSize(440, 250);
    pulsePicture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    parametersUi->parametersGrid->addWidget(pulsePicture, 1, 0, 1, 3);
    parameters->hide();
    // The first picture follows whichever pulse button setupUi left checked; the argument is
    // ignored.
    onPulseChanged(true);
}

QString EventDetectionView::getTag()
{
    return QStringLiteral("EventDetection");
}

unsigned int EventDetectionView::getBufferSize()
{
    // Passed by the adapter base as the AnalyzerAdapter's batch size.
    return 1000;
}

EventDetectionAnalysis *EventDetectionView::getNewAnalyzerInstance()
{
    // Null refuses the start, and the base's onStart() restores the buttons.
    if (channelsCount <= 0) {
        qCritical().noquote() << "Event detection not started: the device has no current channel";
        return nullptr;
    }
    if (!detector) {
        // The channel index is 0-based: a spin value of 2 gives 1. The duration window, the bin
        // and the channel are read only here, for this detector's whole life.
        detector = EventDetectionAnalysis::create(
            channelsCount, ui->channelSpin->value() - 1, float(parametersUi->firstThresholdSpin->value()),
            float(parametersUi->secondThresholdSpin->value()), parametersUi->negativeButton->isChecked(),
            float(parametersUi->binSpin->value()), parametersUi->lowerSpin->value(),
            parametersUi->upperSpin->value(), float(parametersUi->binSpin->value()));
        // A null from create() refuses the start in the same way.
        if (!detector)
            return nullptr;
    }
    // Before the consumer is listed, so that the run's first batch already
    // sees the rate and the thresholds.
    detector->frequencyChanged(samplingRate);
    detector->setThresholds(float(parametersUi->firstThresholdSpin->value()),
                            float(parametersUi->secondThresholdSpin->value()),
                            parametersUi->negativeButton->isChecked());
    // Usually the same pointer the adapter holds; after a reset it is new, so the adapter waits
    // for the old consumer and deletes the old detector.
    return detector;
}

void EventDetectionView::onSamplingRateChanged(double, double osrSamplingRate)
{
    // Unlike the base, this never restarts the run: a running detector gets the new rate directly,
    // and a stopped view keeps it for the next start.
    samplingRate = osrSamplingRate;
    if (detector)
        detector->frequencyChanged(osrSamplingRate);
}

void EventDetectionView::setRange(CurrentRange_t range)
{
    currentRange = range;
    // A unit of pA gives the labels "[pA]".
    const QString unit = "[" + range.unit + "]";
    parametersUi->firstUnitLabel->setText(unit);
    parametersUi->secondUnitLabel->setText(unit);
    scatterPlot->setXUnit(range.unit);
    repaint();
}

void EventDetectionView::newDwellCurve()
{
    if (dwellCurve) {
        // Detached before deletion so the plot keeps no pointer to it.
        dwellCurve->detach();
        delete dwellCurve;
    }
    dwellCurve = new HistogramCurve();
    // A log scale keeps its baseline on the new curve: bars from 0 would not show.
    if (ui->logScaleBox->isChecked() && consumer)
        dwellCurve->setBaseline(1.0);
    dwellCurve->attach(dwellPlot);
}

void EventDetectionView::newScatterCurve()
{
    if (scatterCurve) {
        scatterCurve->detach();
        delete scatterCurve;
    }
    scatterCurve = new QwtPlotCurve();
    scatterCurve->setStyle(QwtPlotCurve::NoCurve);
    scatterCurve->setSymbol(new QwtSymbol(QwtSymbol::Diamond, QBrush(Qt::blue), QPen(Qt::blue), QSize(2, 2)));
    scatterCurve->attach(scatterPlot);
}

void EventDetectionView::reset()
{
    if (running) {
        // The adapter's onStop() waits for the worker and finishes the detector's consumption
        // before the pointer is dropped; onStart() then builds a new detector from the current
        // settings.
        onStop();
        detector = nullptr;
        onStart();
    } else {
        // The adapter deletes it once its consumer is gone.
        detector = nullptr;
    }
    // Fresh empty curves and a zero refresh count, whether or not a run was going.
    newDwellCurve();
    dwellPlot->setAxisAutoScale(QwtPlot::xBottom);
    newScatterCurve();
    refreshes = 0;
}

void EventDetectionView::onChannelChanged(int)
{
    // The channel is read only when a detector is built, so a reset is what makes it take effect.
    reset();
}

void EventDetectionView::updateView()
{
    // Nothing to draw before the first start or after a reset while stopped.
    if (!detector)
        return;
    // refreshes counts the calls since the last reset: with eventsCount 50 and refreshes 10 the
    // rate label shows 5. The times are multiplied by 1000 for ms, so 0.0025 shows 2.5.
    ++refreshes;
    const EventDetectionAnalysis::Snapshot s = detector->snapshot(MaxScatterPoints);
    ui->interEventValue->setText(QString::number(s.avgInterEventTime * 1000, 'g', 6));
    ui->dwellValue->setText(QString::number(s.avgDwellTime * 1000, 'g', 6));
    ui->rateValue->setText(QString::number(double(s.eventsCount) / refreshes, 'g', 6));

    // The histogram is rebuilt from the detector's counts, given the lower and upper duration
    // values.
    dwellCurve->generateHistogram(detector->dwellHistogram(), float(parametersUi->lowerSpin->value()),
                                  float(parametersUi->upperSpin->value()));
    dwellPlot->replot();

    QVector<QPointF> points;
    points.reserve(int(s.points.size()));
    for (const auto &p : s.points)
        points.append(QPointF(p.first, p.second));
    // The curve gets the snapshot's points, which were asked for with MaxScatterPoints.
    scatterCurve->setSamples(points);
    scatterPlot->replot();
    repaint();
}

void EventDetectionView::onPulseChanged(bool)
{
    pulsePicture->setPixmap(QPixmap(parametersUi->positiveButton->isChecked() ? QStringLiteral(":imgs/PosPulses.png")
                                                                               : QStringLiteral(":imgs/NegPulses.png")));
}

void EventDetectionView::onHideParametersWindow()
{
    parameters->hide();
}

void EventDetectionView::onValueChanged(double)
{
    // sender() tells the helper which of the three boxes changed.
    utils::settleEventLimitBoxes(parametersUi->binSpin, parametersUi->lowerSpin, parametersUi->upperSpin, sender());
}

void EventDetectionView::onZoomInRequest(QRectF rect)
{
    // qobject_cast yields null when the slot is called directly rather than from a plot, and the
    // request is dropped.
    if (auto *plot = qobject_cast<AnalysisPlot *>(sender()))
        zoomIn(plot, rect);
}

void EventDetectionView::onZoomOutRequest()
{
    if (auto *plot = qobject_cast<AnalysisPlot *>(sender()))
        zoomOut(plot);
}

// The dwell-time histogram's counts follow the data.
void EventDetectionView::zoomIn(AnalysisPlot *plot, const QRectF &rect)
{
    // Redraws only when zoomTo() reports that it zoomed.
    if (plot->zoomTo(rect, plot == dwellPlot))
        updateView();
}

void EventDetectionView::zoomOut(AnalysisPlot *plot)
{
    if (plot->zoomBack(plot == dwellPlot))
        updateView();
}

void EventDetectionView::logScaleChecked(bool checked)
{
    // Before the first start there is no consumer and the box does not change the curve;
    // newDwellCurve() uses the same condition.
    if (!consumer)
        return;
    dwellCurve->setLogScale(dwellPlot, checked);
}

QString EventDetectionView::getCsvResult()
{
    // No detector yet gives an empty body.
    if (!detector)
        return QString();
    const QString sep = getCsvSeparator();
    const EventDetectionAnalysis::Snapshot s = detector->snapshot(0);
    const std::vector<qint64> bins = detector->nonNegativeDwellCounts();
    const float width = detector->getDwellBin();
    // The scatter columns export exactly what the curve draws.
    const std::size_t shown = scatterCurve->dataSize();

    QString body;
    QTextStream stream(&body);
    // Numbers follow the locale that utils::csvLocale() derives from the system locale and the
    // separator.
    stream.setLocale(utils::csvLocale(QLocale::system(), sep));
    stream << "Channel " << ui->channelSpin->value() << "\n";
    stream << "INTEREVENT" << sep << "DWELL" << sep << "COUNT\n";
    stream << s.avgInterEventTime << sep << s.avgDwellTime << sep << s.eventsCount << "\n";
    stream << "HISTOGRAM X [ms]" << sep << "HISTOGRAM Y [events]" << sep << "SCATTER X [" << currentRange.unit
           << "]" << sep << "SCATTER Y [ms]\n";
    // The row count is the longer column: with 3 bins and 5 points, the fourth and fifth rows
    // begin with two empty fields.
    for (std::size_t i = 0; i < std::max(bins.size(), shown); ++i) {
        if (i < bins.size())
            stream << width * float(i) << sep << bins[i] << sep;
        else
            stream << sep << sep;
        if (i < shown) {
            const QPointF p = scatterCurve->sample(i);
            stream << p.x() << sep << p.y();
        } else {
            stream << sep;
        }
        stream << "\n";
    }
    // Flushes the stream into body before body is returned.
    stream.flush();
    return body;
}

void EventDetectionView::onLabBookClicked()
{
    auto *entry = new LabBookEventEventsDetection();
    entry->dwellTimeUnit = QStringLiteral("ms");
    entry->interEventTimeUnit = QStringLiteral("ms");
    entry->eventsRateUnit = QStringLiteral("events/s");
    entry->channel = ui->channelSpin->value();
    // What the labels show; "--" reads as 0.
    entry->averageDwellTime = ui->dwellValue->text().toDouble();
    entry->averageInterEventTime = ui->interEventValue->text().toDouble();
    entry->eventsRate = ui->rateValue->text().toDouble();
    // The entry leaves through the signal, and the view keeps no pointer to it.
    emit labBookEvent(entry);
}
