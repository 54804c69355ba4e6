/*
 * Builds the event-detection window: a form with the two thresholds, bin and discard limits and a
 * pulse-direction picture, two histogram plots (dwell and inter-event times) and a scatter plot of
 * each event's mean amplitude against its dwell time. Calculate copies the controls into members,
 * builds an EventDetectionAnalysis and hands it with the reader to startRun. onProcFinished then
 * takes the result over, and updateView redraws the labels, histograms and scatter from it. The
 * saved-result constructor delegates with no reader, so canCalculate stays false, and draws at
 * once from the values it was given. getCsvResult and getData read the same held result; the
 * checked Data entry picks the histogram the fits use.
 */
#include "analysis/offline/EventDetectView.h"

#include "ui_EventDetectView.h"

#include "analysis/files/IMultiFileReader.h"
#include "analysis/offline/AnalysisGenerator.h"
#include "analysis/offline/Histogram.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/CsvLocale.h"
#include "common/analysis/EventDetectionAnalysis.h"
#include "common/analysis/EventLimits.h"
#include "common/analysis/HistogramCurve.h"
#include "common/widgets/ImageLabel.h"
#include "common/widgets/Seam.h"

#include <qwt_plot_curve.h>
#include <qwt_symbol.h>

#include <QActionGroup>
#include <QLocale>
#include <QTextStream>

#include <algorithm>

namespace pnq {

namespace {

// Samples the generator reads per batch; a stop request from closing the window takes effect only
// between batches.
constexpr int BatchSamples = 65536;

// Six significant digits, e.g. 0.00123456789 shows as "0.00123457".
QString shown(double value)
{
    return QString::number(value, 'g', 6);
}

// A histogram's pair of a body row: bin i's value and count, or two empty fields.
void writeBin(QTextStream &stream, const QString &sep, const ::Histogram *histogram, qint64 i)
{
    // Past the last index, or with no histogram, one separator is still written. With the
    // separator getCsvResult adds after it, each histogram always fills two fields. The x value is
    // the index times the interval size, e.g. interval 0.5 and i = 3 give 1.5.
    if (histogram && i <= histogram->getMaxIdx())
        stream << float(i) * histogram->getIntervalSize() << sep << histogram->getValueAt(long(i));
    else
        stream << sep;
}

} // namespace

// The reader may be null (the saved-result constructor); takeHeader is then skipped and the
// frame's defaults for channels, range, unit and rate stay.
EventDetectView::EventDetectView(IMultiFileReader *reader, double start, double end)
    : ui(new Ui::EventDetectView), reader(reader), start(start), end(end)
{
    auto *form = new QWidget;
    ui->setupUi(form);
    // Must be set before takeHeader, which fills this list, and before canCalculate reads it.
    channelList = ui->channelList;
    if (reader)
        takeHeader(reader);

    pulsePicture = new ImageLabel(QString(), form);
    pulsePicture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The picture spans rows 2 to 9 of column 0 of the parameter grid.
    ui->parameterGrid->addWidget(pulsePicture, 2, 0, 8, 1);
    connect(ui->positiveButton, &QRadioButton::clicked, this, &EventDetectView::onPulseChanged);
    connect(ui->negativeButton, &QRadioButton::clicked, this, &EventDetectView::onPulseChanged);
    // Only the bin and discard boxes are kept consistent with one another; the thresholds are left
    // free.
    for (QDoubleSpinBox *box : {ui->binSpin, ui->belowSpin, ui->aboveSpin})
        connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), this, &EventDetectView::onValueChanged);
    // Shows the picture for whichever radio button starts checked; the argument is ignored.
    onPulseChanged(false);

    dwellPlot = histogramPlot(form, QStringLiteral("Dwell time histogram"), QStringLiteral("Dwell time [ms]"));
    interEventPlot = histogramPlot(form, QStringLiteral("Inter-event time histogram"),
                                   QStringLiteral("Inter-Event time [ms]"));
    dwellCurve = new HistogramCurve;
    dwellCurve->attach(dwellPlot);
    interEventCurve = new HistogramCurve;
    interEventCurve->attach(interEventPlot);
    ui->histogramRow->addWidget(dwellPlot);
    ui->histogramRow->addWidget(interEventPlot);
    connect(ui->logScaleBox, &QCheckBox::clicked, this, &EventDetectView::logScaleChecked);

    scatterPlot = new AnalysisPlot(AnalysisPlot::Form::Light, form);
    // At this point the unit is what takeHeader set, or the frame's default; the saved constructor
    // sets this title again after replacing the unit.
    scatterPlot->setAxisTitle(QwtPlot::xBottom, "Average amplitude " + unit);
    scatterPlot->setAxisTitle(QwtPlot::yLeft, QStringLiteral("Dwell Time [ms]"));
    scatterPlot->enablePickers(true);
    scatterCurve = new QwtPlotCurve(QString());
    scatterCurve->setStyle(QwtPlotCurve::NoCurve);
    // No line joins the points; each event is drawn as a 2×2 diamond.
    scatterCurve->setSymbol(new QwtSymbol(QwtSymbol::Diamond, QBrush(), QPen(), QSize(2, 2)));
    scatterCurve->attach(scatterPlot);
    ui->scatterArea->addWidget(scatterPlot);
    // All three plots share the zoom slots, which use sender() to tell which plot asked.
    for (AnalysisPlot *plot : {dwellPlot, interEventPlot, scatterPlot}) {
        connect(plot, &AnalysisPlot::zoomInRequest, this, &EventDetectView::onZoomInRequest);
        connect(plot, &AnalysisPlot::zoomOutRequest, this, &EventDetectView::onZoomOutRequest);
    }
    // Items 2 and 4 of the view layout take the spare height.
    ui->viewLayout->setStretch(2, 1);
    ui->viewLayout->setStretch(4, 1);
    setContentForm(form);

    ui->firstUnitLabel->setText(unit);
    ui->secondUnitLabel->setText(unit);
    connect(calcButton, &QPushButton::clicked, this, &EventDetectView::onCalcBtnClicked);
    // Not busy. Export stays off until a result exists.
    setEnabledProgBar(false);
    exportButton->setEnabled(false);
    placeOnScreen();

    // The dwell histogram is the first entry, which dwellChosen reads; the inter-event entry joins
    // the same group, so checking one unchecks the other.
    firstDataAction->setText(QStringLiteral("Dwell Histogram"));
    interEventDataAction = new QAction(QStringLiteral("InterEvent Histogram"), this);
    interEventDataAction->setCheckable(true);
    dataGroup->addAction(interEventDataAction);
    dataMenu->addAction(interEventDataAction);
}

// Delegating with a null reader leaves canCalculate false. The menu bar, otherwise enabled only
// after a finished run, is enabled here because a result exists. The saved result is owned from
// here on.
EventDetectView::EventDetectView(EventDetectionResult *saved, int channel, int savedRange, QString savedUnit,
                                 double first, double second, double savedBin, double below, double above,
                                 bool negative, double start, double end)
    : EventDetectView(nullptr, start, end)
{
    menuBarWidget->setEnabled(true);
    setEnabledProgBar(false);
    result.reset(saved);
    unit = savedUnit;
    range = savedRange;
    selectedChannel = channel;
    firstThreshold = first;
    secondThreshold = second;
    bin = savedBin;
    discardBelow = below;
    discardAbove = above;
    negativePulse = negative;

    scatterPlot->setAxisTitle(QwtPlot::xBottom, "Average amplitude " + unit);
    showSavedChannel(channel);
    ui->firstUnitLabel->setText(unit);
    ui->secondUnitLabel->setText(unit);
    // In this order, the limits' rule applying as they are set.
    ui->firstThresholdSpin->setValue(first);
    ui->secondThresholdSpin->setValue(second);
    ui->binSpin->setValue(savedBin);
    ui->belowSpin->setValue(below);
    ui->aboveSpin->setValue(above);
    // Every parameter control is disabled, so the saved values can only be shown.
    for (QWidget *control : std::initializer_list<QWidget *>{ui->firstThresholdSpin, ui->secondThresholdSpin,
                                                            ui->binSpin, ui->belowSpin, ui->aboveSpin,
                                                            ui->positiveButton, ui->negativeButton})
        control->setEnabled(false);
    (negative ? ui->negativeButton : ui->positiveButton)->setChecked(true);
    // Reads the radio buttons, so it must follow setChecked.
    onPulseChanged(negative);
    // Draws the saved result without any run.
    updateView();
}

EventDetectView::~EventDetectView()
{
    delete ui;
}

bool EventDetectView::canCalculate() const
{
    // False for saved windows (no reader) and for a recording with no channels listed.
    return reader && channelList->count() > 0;
}

void EventDetectView::onPulseChanged(bool)
{
    pulsePicture->setPixmap(
        QPixmap(ui->negativeButton->isChecked() ? QStringLiteral(":imgs/NegPulses.png") : QStringLiteral(":imgs/PosPulses.png")));
}

void EventDetectView::onValueChanged(double)
{
    // The box that changed is passed along as sender(), so the helper knows which limit was
    // edited.
    utils::settleEventLimitBoxes(ui->binSpin, ui->belowSpin, ui->aboveSpin, sender());
}

void EventDetectView::onCalcBtnClicked(bool)
{
    // Guards against a second run while one lasts, and against windows that cannot run.
    if (isRunning() || !canCalculate())
        return;
    selectedChannel = channelList->currentIndex();
    firstThreshold = ui->firstThresholdSpin->value();
    secondThreshold = ui->secondThresholdSpin->value();
    bin = ui->binSpin->value();
    discardBelow = ui->belowSpin->value();
    discardAbove = ui->aboveSpin->value();
    negativePulse = ui->negativeButton->isChecked();
    EventDetectionAnalysis *analysis =
        EventDetectionAnalysis::create(reader->getChannelsCount() - 1, selectedChannel, float(firstThreshold),
                                       float(secondThreshold), negativePulse, float(bin), discardBelow,
                                       discardAbove, float(bin));
    // A null analysis means the bin and discard limits give too many histogram bins. Nothing runs
    // and the window stays not busy.
    if (!analysis) {
        Seam::instance().message(this, QMessageBox::Critical, QStringLiteral("PNQ"),
                                 QStringLiteral("Too many histogram bins: raise the dwell histogram bin or lower "
                                                "the upper discard limit"));
        return;
    }
    setEnabledProgBar(true);
    // The analysis is given the recording's rate before it starts.
    analysis->frequencyChanged(samplingRate);
    // The generator owns the analysis, and startRun takes the generator.
    startRun(new AnalysisGenerator(analysis, reader, BatchSamples, start, end));
}

void EventDetectView::onProcFinished(AnalysisGenerator *generator)
{
    // A generator whose analysis is not an event detection leaves the current result untouched.
    auto *analysis = dynamic_cast<EventDetectionAnalysis *>(generator->getAnalysis());
    if (!analysis)
        return;
    // The result is taken over, and the previous one is freed by the unique_ptr.
    result.reset(analysis->takeResult());
    updateView();
}

void EventDetectView::updateView()
{
    if (!result)
        return;
    // Averages are multiplied by 1000 for display, e.g. 0.0025 shows as 2.5.
    ui->interEventLabel->setText(shown(result->avgInterEventTime * 1000));
    ui->dwellLabel->setText(shown(result->avgDwellTime * 1000));
    // Events per unit of the range, e.g. 120 events over start 0 and end 60 give 2.
    ui->rateLabel->setText(shown(double(result->eventsCount) / (end - start)));
    // The histograms are cut to the discard boxes as they stand now, not to the values of the last
    // run.
    const float from = float(ui->belowSpin->value());
    const float to = float(ui->aboveSpin->value());
    dwellCurve->generateHistogram(result->dwellHistogram, from, to);
    interEventCurve->generateHistogram(result->interEventHistogram, from, to);
    dwellPlot->replot();
    interEventPlot->replot();
    QVector<QPointF> points;
    // With no scatter points, the scatter is emptied rather than left with old samples.
    if (result->amplitudeDwellPoints) {
        points.reserve(int(result->amplitudeDwellPoints->size()));
        for (const std::pair<double, double> &p : *result->amplitudeDwellPoints)
            points.append(QPointF(p.first, p.second));
    }
    scatterCurve->setSamples(points);
    scatterPlot->replot();
}

void EventDetectView::logScaleChecked(bool on)
{
    dwellCurve->setLogScale(dwellPlot, on);
    interEventCurve->setLogScale(interEventPlot, on);
}

// On the histograms the counts follow the data.
void EventDetectView::onZoomInRequest(QRectF rect)
{
    auto *plot = qobject_cast<AnalysisPlot *>(sender());
    // No zoom before a result exists.
    if (result && plot)
        plot->zoomTo(rect, plot != scatterPlot);
}

void EventDetectView::onZoomOutRequest()
{
    auto *plot = qobject_cast<AnalysisPlot *>(sender());
    if (result && plot)
        plot->zoomBack(plot != scatterPlot);
}

QString EventDetectView::getTag()
{
    return QStringLiteral("EventDetection");
}

std::vector<QwtPlot *> EventDetectView::getPlot()
{
    // The export takes the dwell histogram and the scatter plot.
    return {dwellPlot, scatterPlot};
}

QString EventDetectView::getCsvResult()
{
    if (!result)
        return QString();
    const QString sep = getCsvSeparator();
    QString body;
    QTextStream stream(&body);
    // Numbers are written in the locale that csvLocale derives from the system locale and the
    // separator.
    stream.setLocale(utils::csvLocale(QLocale::system(), sep));
    // Channels are written counted from 1.
    stream << "Channel " << selectedChannel + 1 << "\n";
    stream << "INTEREVENT" << sep << "DWELL" << sep << "COUNT\n";
    stream << result->avgInterEventTime << sep << result->avgDwellTime << sep << result->eventsCount << "\n";
    stream << "DWELL TIME HIST X [ms]" << sep << "DWELL TIME HIST Y [events]" << sep << "INTER EVENT HIST X [ms]"
           << sep << "INTER EVENT HIST Y [events]" << sep << "SCATTER X " << unit << sep << "SCATTER Y [ms]\n";
    const ::Histogram *dwell = result->dwellHistogram;
    const ::Histogram *interEvent = result->interEventHistogram;
    const std::size_t scatter = result->amplitudeDwellPoints ? result->amplitudeDwellPoints->size() : 0;
    // Rows run to the longest of the three columns. Example: dwell max index 49 (50 bins),
    // inter-event 79 (80 bins) and 30 points give 80 rows; dwell fields are empty from row 50 and
    // scatter fields from row 30.
    const qint64 rows = std::max({dwell ? dwell->getMaxIdx() + 1 : 0, interEvent ? interEvent->getMaxIdx() + 1 : 0,
                                  qint64(scatter)});
    for (qint64 i = 0; i < rows; ++i) {
        writeBin(stream, sep, dwell, i);
        stream << sep;
        writeBin(stream, sep, interEvent, i);
        stream << sep;
        if (std::size_t(i) < scatter) {
            const std::pair<double, double> &p = (*result->amplitudeDwellPoints)[std::size_t(i)];
            stream << p.first << sep << p.second;
        } else {
            // One separator for the two empty scatter fields keeps every row at six fields.
            stream << sep;
        }
        stream << "\n";
    }
    // Flushes so the string holds everything written before it is returned.
    stream.flush();
    return body;
}

bool EventDetectView::dwellChosen() const
{
    return firstDataAction->isChecked();
}

std::vector<std::pair<double, double>> EventDetectView::getData()
{
    if (!result)
        return {};
    const ::Histogram *histogram = dwellChosen() ? result->dwellHistogram : result->interEventHistogram;
    // An absent histogram gives no points, so the fit has nothing to take.
    return histogram ? binPoints(*histogram) : std::vector<std::pair<double, double>>();
}

void EventDetectView::addFitCurve(QVector<QPointF> fitted)
{
    // The curve goes on the histogram that getData just gave the points from, as both read the
    // same Data choice.
    drawFitCurve(dwellChosen() ? dwellPlot : interEventPlot, fitted);
}

} // namespace pnq
