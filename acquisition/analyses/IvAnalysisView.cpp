/*
 * Builds by hand a two-plot I/V view. The upper plot shows the chosen channel's current plateau
 * over 0-100 % of its span, with a double slider that selects the region of interest. The lower
 * plot shows error bars per voltage and up to two linear fits, one per voltage direction when
 * hysteresis is on. getNewAnalyzerInstance keeps the analysis across stop and start, and reset
 * deletes it; a channel change, the hysteresis button and a delayed range change all call reset.
 * Slider moves and fit requests travel as signals to the IvAnalysis, and its conductanceChanged
 * and updateRoiPlot signals come back to redraw the fit table and the plateau. Each slider's range
 * and left margin follow its plot's x axis.
 */
#include "acquisition/analyses/IvAnalysisView.h"

#include "acquisition/device/Device.h"
#include "acquisition/recording/LabBookEventIVGraph.h"
#include "common/analysis/AnalysisPlot.h"
#include "common/analysis/CsvLocale.h"
#include "common/analysis/IvCsv.h"
#include "common/analysis/IvDisplay.h"
#include "common/widgets/DoubleSlider.h"
#include "common/widgets/LabelWithImage.h"

#include <qwt_interval_symbol.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_intervalcurve.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_widget.h>

#include <QCursor>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMetaMethod>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTextStream>
#include <QVBoxLayout>

#include <cmath>

namespace {

// These are the row names of the fit table, in the same order as the three fit values used in
// calculateConductance: conductance, offset, reversal.
const QString Names[3] = {QStringLiteral("Conductance"), QStringLiteral("Current offset"),
                          QStringLiteral("Reversal potential")};
// The starting unit of each row; calculateConductance rewrites each one with the prefix its value
// needs.
const QString InitialUnits[3] = {QStringLiteral("nS"), QStringLiteral("pA"), QStringLiteral("mV")};
// Index 0 colours the rising-voltage fit and its results, index 1 the falling ones.
const QColor Colors[2] = {QColor(255, 0, 0), QColor(0, 192, 0)};

QPushButton *iconButton(const QString &icon, const QString &toolTip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(30, 30));
    button->setFixedSize(32, 32);
    button->setToolTip(toolTip);
    return button;
}

QwtPlotMarker *verticalLine(AnalysisPlot *plot)
{
    auto *marker = new QwtPlotMarker();
    marker->setLineStyle(QwtPlotMarker::VLine);
    marker->setLinePen(QPen(Qt::darkGray, 1, Qt::DashLine));
    marker->attach(plot);
    // Hidden until its slider is first moved.
    marker->hide();
    return marker;
}

// A plot with its slider in a row of its own below it.
QWidget *pane(AnalysisPlot *plot, DoubleSlider *slider, QHBoxLayout **row)
{
    auto *widget = new QWidget();
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(plot);
    *row = new QHBoxLayout();
    (*row)->setContentsMargins(80, 0, 20, 0);
    (*row)->addWidget(slider);
    // The caller gets the slider row back through row, so alignSlider can later move its left
    // margin to the plot canvas.
    layout->addLayout(*row);
    return widget;
}

} // namespace

IvAnalysisView::IvAnalysisView(DeviceManager *manager, Device *device, QWidget *parent)
    : AnalysisControllerAdapter<IvAnalysis>(manager, parent), channels(device->getCurrentChannelsCount())
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(1, 1, 1, 1);
    outer->setSpacing(2);

    auto *top = new QHBoxLayout();
    top->setSpacing(2);
    top->addWidget(new QLabel(QStringLiteral("Channel"), this));
    channelBox = new QSpinBox(this);
    channelBox->setRange(1, channels);
    // Wrapping lets the spin step from the last channel back to 1.
    channelBox->setWrapping(true);
    top->addWidget(channelBox);
    helpIcon = new LabelWithImage(this);
    helpIcon->setFixedSize(32, 32);
    helpIcon->setScaledContents(true);
    helpIcon->setPixmap(QPixmap(QStringLiteral(":imgs/help.png")));
    top->addWidget(helpIcon);
    // A tool-tip window with the ROI help image; the lambda below moves it next to the cursor and
    // shows it only while the mouse is over the help icon.
    helpWindow = new QLabel(this, Qt::ToolTip);
    helpWindow->setPixmap(QPixmap(QStringLiteral(":imgs/IV ROI selection.png")));
    helpWindow->hide();
    top->addStretch(1);
    hysteresisButton = iconButton(QStringLiteral(":/imgs/analysis hysteresis.png"),
                                  QStringLiteral("Compute histogram with hysteresis"), this);
    hysteresisButton->setCheckable(true);
    top->addWidget(hysteresisButton);
    for (QPushButton *button : {startButton, exportButton, stopButton, resetButton})
        top->addWidget(button);
    outer->addLayout(top);

    roiPlot = new AnalysisPlot(this, QString(), QStringLiteral("%"), QStringLiteral("pA"));
    roiPlot->setTitle(QStringLiteral("Region of interest"), false);
    roiPlot->setXUnit(QStringLiteral("%"));
    roiPlot->setYUnit(QStringLiteral("pA"));
    roiPlot->addGrid();
    roiPlot->enablePickers(true);
    // The plateau axis is in percent of its span, 0 to 100, which matches the slider range set
    // below and the x values that onUpdateRoiPlot produces.
    roiPlot->setAxisScale(QwtPlot::xBottom, 0, 100);
    roiPlot->updateAxes();
    ivPlot = new AnalysisPlot(this, QStringLiteral("I/V"), QStringLiteral("mV"), QStringLiteral("pA"));
    ivPlot->setXUnit(QStringLiteral("mV"));
    ivPlot->setYUnit(QStringLiteral("pA"));
    ivPlot->addGrid();
    ivPlot->enablePickers(true);
    for (AnalysisPlot *plot : {roiPlot, ivPlot}) {
        plot->setMinimumWidth(150);
        plot->setMinimumHeight(150);
        plot->setMaximumHeight(900);
        plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }

    roiCurve = new QwtPlotCurve();
    roiCurve->setPen(QPen(Qt::black, 1));
    roiCurve->attach(roiPlot);
    roiMarkers[0] = verticalLine(roiPlot);
    roiMarkers[1] = verticalLine(roiPlot);

    errorBars = new QwtPlotIntervalCurve();
    errorBars->setStyle(QwtPlotIntervalCurve::NoCurve);
    auto *bar = new QwtIntervalSymbol(QwtIntervalSymbol::Bar);
    bar->setWidth(8);
    QPen barPen(QColor(0, 0, 255));
    // Cosmetic, so the bar pen keeps its width whatever the painter's scaling.
    barPen.setCosmetic(true);
    bar->setPen(barPen);
    errorBars->setSymbol(bar);
    errorBars->attach(ivPlot);
    // Two fit lines and two dashed markers, indexed like Colors (0 rising, 1 falling); the markers
    // show the conductance slider's bounds.
    for (int d = 0; d < 2; ++d) {
        fitLines[d] = new QwtPlotCurve();
        fitLines[d]->setPen(QPen(Colors[d], 2.5));
        fitLines[d]->attach(ivPlot);
        fitMarkers[d] = verticalLine(ivPlot);
    }

    roiSlider = new DoubleSlider(this, DslHorizontal);
    roiSlider->setRange(0, 100);
    conductanceSlider = new DoubleSlider(this, DslHorizontal);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(pane(roiPlot, roiSlider, &roiSliderRow));
    splitter->addWidget(pane(ivPlot, conductanceSlider, &conductanceSliderRow));
    // The I/V plot gets three parts of the height for each one part of the plateau plot.
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    outer->addWidget(splitter, 1);

    auto *bottom = new QHBoxLayout();
    bottom->setSpacing(2);
    fitButton = iconButton(QStringLiteral(":/imgs/analysis linear fit.png"), QStringLiteral("I/V linear fit"), this);
    bottom->addWidget(fitButton, 0, Qt::AlignTop);
    auto *box = new QFrame(this);
    box->setFrameShape(QFrame::Box);
    box->setFrameShadow(QFrame::Raised);
    box->setLineWidth(0);
    box->setMidLineWidth(1);
    auto *grid = new QGridLayout(box);
    grid->setSpacing(6);
    const QString headingTexts[2] = {QStringLiteral("Rising V"), QStringLiteral("Falling V")};
    // Each heading spans a value column and its unit column: rising at columns 1-2, falling at
    // columns 3-4.
    for (int d = 0; d < 2; ++d) {
        headings[d] = new QLabel(headingTexts[d], box);
        headings[d]->setAlignment(Qt::AlignCenter);
        grid->addWidget(headings[d], 0, 1 + 2 * d, 1, 2);
    }
    const QString directionNames[2] = {QStringLiteral("Rising"), QStringLiteral("Falling")};
    const QString keys[3] = {QStringLiteral("conductance"), QStringLiteral("offset"), QStringLiteral("reversal")};
    for (int row = 0; row < 3; ++row) {
        auto *name = new QLabel(Names[row], box);
        name->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(name, row + 1, 0);
        for (int d = 0; d < 2; ++d) {
            const QString style =
                QStringLiteral("color: rgb(%1,%2,%3);").arg(Colors[d].red()).arg(Colors[d].green()).arg(Colors[d].blue());
            values[d][row] = new QLabel(QStringLiteral("--"), box);
            // Object names join key and direction, such as conductanceRising and
            // conductanceRisingUnit.
            values[d][row]->setObjectName(keys[row] + directionNames[d]);
            values[d][row]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            values[d][row]->setStyleSheet(style);
            units[d][row] = new QLabel(InitialUnits[row], box);
            units[d][row]->setObjectName(keys[row] + directionNames[d] + "Unit");
            units[d][row]->setStyleSheet(style);
            grid->addWidget(values[d][row], row + 1, 1 + 2 * d);
            grid->addWidget(units[d][row], row + 1, 2 + 2 * d);
        }
    }
    for (int column = 0; column < 5; ++column)
        grid->setColumnStretch(column, QVector<int>{5, 1, 0, 1, 0}[column]);
    bottom->addWidget(box, 1);
    outer->addLayout(bottom);

    // Each range change restarts this timer, so a burst of changes leads to a single reset after
    // RangeResetDelayMs.
    rangeReset.setSingleShot(true);
    rangeReset.setInterval(RangeResetDelayMs);
    connect(&rangeReset, &QTimer::timeout, this, &IvAnalysisView::reset);

    connect(channelBox, QOverload<int>::of(&QSpinBox::valueChanged), this, &IvAnalysisView::onChannelChanged);
    connect(helpIcon, &LabelWithImage::onMouseOver, this, [this](bool over) {
        if (over)
            helpWindow->move(QCursor::pos() + QPoint(16, 16));
        helpWindow->setVisible(over);
    });
    // Both slots run on each click in connection order: reset first, then
    // setHysteresisResultsVisible with the new checked state.
    connect(hysteresisButton, &QPushButton::clicked, this, &IvAnalysisView::reset);
    connect(hysteresisButton, &QPushButton::clicked, this, &IvAnalysisView::setHysteresisResultsVisible);
    for (AnalysisPlot *plot : {roiPlot, ivPlot}) {
        connect(plot, &AnalysisPlot::zoomInRequest, this, &IvAnalysisView::onZoomInRequest);
        connect(plot, &AnalysisPlot::zoomOutRequest, this, &IvAnalysisView::onZoomOutRequest);
    }
    // These are the plateau plot's x and y axes and the I/V plot's x axis; adjustDoubleSlider
    // tells them apart through sender().
    for (QwtScaleWidget *axis : {roiPlot->axisWidget(QwtPlot::xBottom), roiPlot->axisWidget(QwtPlot::yLeft),
                                 ivPlot->axisWidget(QwtPlot::xBottom)})
        connect(axis, &QwtScaleWidget::scaleDivChanged, this, &IvAnalysisView::adjustDoubleSlider);
    connect(roiSlider, &DoubleSlider::onValueChanged, this, &IvAnalysisView::onRoiSelectorMoved);
    connect(conductanceSlider, &DoubleSlider::onValueChanged, this, &IvAnalysisView::onConductanceSelectorMoved);
    connect(fitButton, &QPushButton::clicked, this, &IvAnalysisView::onCalcConductanceClicked);
}

QString IvAnalysisView::getTag()
{
    return QStringLiteral("IV");
}

int IvAnalysisView::directions() const
{
    // One direction normally and two with hysteresis, indexed 0 for rising and 1 for falling
    // voltage.
    return hysteresisButton->isChecked() ? 2 : 1;
}

IvAnalysis *IvAnalysisView::getNewAnalyzerInstance()
{
    // An existing analysis is handed back, so a stop followed by a start continues it; only reset
    // clears analysis.
    if (analysis)
        return analysis;
    // Without a current channel there is nothing to plot against the voltage.
    if (channels < 1)
        return nullptr;
    ivPlot->clearZoomStack();
    ivPlot->setAxisAutoScale(QwtPlot::xBottom);
    ivPlot->setAxisAutoScale(QwtPlot::yLeft);
    ivPlot->replot();
    // The spin's maximum and its value are both reduced by 1 to 0-based indices; the ROI bounds
    // come from the slider as it stands.
    auto *next = new IvAnalysis(channelBox->maximum() - 1, channelBox->value() - 1, roiSlider->getFirstValue(),
                                roiSlider->getSecondValue());
    // These connections go with the analysis when reset deletes it, so a rebuilt analysis is wired
    // afresh here.
    connect(this, &IvAnalysisView::requestConductance, next, &IvAnalysis::calculateConductance);
    connect(this, &IvAnalysisView::updateSelection, next, &IvAnalysis::onUpdateSelection);
    connect(this, &IvAnalysisView::hysteresisActive, next, &IvAnalysis::onHysteresisActive);
    connect(next, &IvAnalysis::conductanceChanged, this, &IvAnalysisView::calculateConductance);
    connect(next, &IvAnalysis::updateRoiPlot, this, &IvAnalysisView::onUpdateRoiPlot);
    // The plateau y axis is pinned to plus and minus the range max, for example -200 to 200 for a
    // 200 pA range.
    roiPlot->setAxisScale(QwtPlot::yLeft, -currentRange.max, currentRange.max);
    roiPlot->replot();
    return next;
}

void IvAnalysisView::onStart()
{
    AnalysisControllerAdapter<IvAnalysis>::onStart();
    // The hysteresis state is sent on every start, including to a reused analysis.
    emit hysteresisActive(hysteresisButton->isChecked());
}

void IvAnalysisView::onStop()
{
    // The controller's stop alone: the analysis has nothing to finish.
    AnalysisController::onStop();
}

void IvAnalysisView::reset()
{
    // Captured first, because the restart below depends on whether the view was running before the
    // stop.
    const bool wasRunning = running;
    if (wasRunning)
        onStop();
    // No worker may be inside the analysis when it goes; the adapter then
    // holds none, so nothing deletes it twice.
    waitForConsumer();
    delete analysis;
    analysis = nullptr;
    // With analysis null, getNewAnalyzerInstance builds a fresh IvAnalysis instead of returning
    // the old one.
    if (wasRunning)
        onStart();
    // Old fits and error bars are cleared even when no restart follows.
    for (QwtPlotCurve *line : fitLines)
        line->setSamples(QVector<QPointF>());
    errorBars->setSamples(QVector<QwtIntervalSample>());
    ivPlot->replot();
}

void IvAnalysisView::setRange(CurrentRange_t range)
{
    currentRange = range;
    // The unit labels follow at once; the analysis is rebuilt only when rangeReset fires.
    roiPlot->setYUnit(range.unit);
    ivPlot->setYUnit(range.unit);
    rangeReset.start();
}

void IvAnalysisView::onChannelChanged(int channel)
{
    // A channel change rebuilds the analysis, because the channel reaches IvAnalysis only at
    // construction.
    reset();
    setPlotTitle(channel);
}

void IvAnalysisView::setPlotTitle(int channel)
{
    const QString title = QStringLiteral("Ch ") + QString::number(channel);
    roiPlot->setTitle(title, false);
    roiPlot->setWindowTitle(title);
}

void IvAnalysisView::onCurrentYAxisChanged(int channel, double min, double max)
{
    // Only changes for the shown channel reach the plateau plot; the channel is compared 1-based,
    // as the spin shows it.
    if (channel != channelBox->value())
        return;
    roiPlot->setAxisScale(QwtPlot::yLeft, min, max);
    roiPlot->replot();
}

void IvAnalysisView::setHysteresisResultsVisible(bool visible)
{
    // Hiding the headings and the falling column leaves the rising results alone in the table.
    for (QLabel *heading : headings)
        heading->setVisible(visible);
    for (int row = 0; row < 3; ++row) {
        values[1][row]->setVisible(visible);
        units[1][row]->setVisible(visible);
    }
}

void IvAnalysisView::onRoiSelectorMoved(DoubleSlider *slider)
{
    roiMarkers[0]->setXValue(slider->getFirstValue());
    roiMarkers[1]->setXValue(slider->getSecondValue());
    roiMarkers[0]->show();
    roiMarkers[1]->show();
    // Sends the bounds, in percent of the plateau, to the analysis so it moves its region of
    // interest.
    emit updateSelection(slider->getFirstValue(), slider->getSecondValue());
    roiPlot->replot();
}

void IvAnalysisView::onConductanceSelectorMoved(DoubleSlider *slider)
{
    // The conductance slider only marks the fit bounds here; they are sent when the fit button is
    // clicked.
    fitMarkers[0]->setXValue(slider->getFirstValue());
    fitMarkers[1]->setXValue(slider->getSecondValue());
    fitMarkers[0]->show();
    fitMarkers[1]->show();
    ivPlot->replot();
}

void IvAnalysisView::onUpdateRoiPlot(std::vector<double> plateau)
{
    const std::size_t n = plateau.size();
    // The check keeps n - 1 at least 1 in the x formula below; a plateau of fewer than two points
    // leaves the old curve in place.
    if (n < 2)
        return;
    QVector<QPointF> points;
    points.reserve(int(n));
    for (std::size_t k = 0; k < n; ++k)
        points << QPointF(double(k) * 100.0 / double(n - 1), plateau[k]);
    roiCurve->setSamples(points);
    roiPlot->replot();
}

void IvAnalysisView::alignSlider(AnalysisPlot *plot, QHBoxLayout *row)
{
    // The canvas's left edge in the pane's coordinates becomes the row's left margin, so the
    // slider starts where the canvas does.
    const int left = plot->canvas()->mapTo(plot->parentWidget(), QPoint(0, 0)).x();
    row->setContentsMargins(left, 0, 10, 0);
    plot->parentWidget()->repaint();
}

void IvAnalysisView::adjustDoubleSlider()
{
    QObject *axis = sender();
    // For a y-axis change the slider range is kept and only the alignment is redone, because that
    // axis can shift the canvas edge.
    if (axis == roiPlot->axisWidget(QwtPlot::xBottom) || axis == roiPlot->axisWidget(QwtPlot::yLeft)) {
        roiPlot->updateLayout();
        if (axis == roiPlot->axisWidget(QwtPlot::xBottom)) {
            const QwtInterval x = roiPlot->axisScaleDiv(QwtPlot::xBottom).interval();
            roiSlider->setRange(x.minValue(), x.maxValue());
        }
        alignSlider(roiPlot, roiSliderRow);
    } else if (axis == ivPlot->axisWidget(QwtPlot::xBottom) || axis == ivPlot->axisWidget(QwtPlot::yLeft)) {
        ivPlot->updateLayout();
        // On the I/V plot the slider range follows the voltage axis.
        const QwtInterval x = ivPlot->axisScaleDiv(QwtPlot::xBottom).interval();
        conductanceSlider->setRange(x.minValue(), x.maxValue());
        alignSlider(ivPlot, conductanceSliderRow);
    }
}

void IvAnalysisView::onCalcConductanceClicked(bool)
{
    emit requestConductance(conductanceSlider->getFirstValue(), conductanceSlider->getSecondValue());
}

void IvAnalysisView::calculateConductance()
{
    if (!analysis)
        return;
    // Lab book events are built only when something is connected to labBookEvent.
    const bool toLabBook = isSignalConnected(QMetaMethod::fromSignal(&AnalysisController::labBookEvent));
    for (int d = 0; d < directions(); ++d) {
        const IvAnalysis::Fit fit = analysis->fit(d);
        const utils::IvFitTexts shownTexts = utils::ivFitTexts(fit, currentRange.unit);
        const double *shown = shownTexts.values;
        for (int row = 0; row < 3; ++row) {
            // withPrefix rebuilds the unit from its current text and the prefix the value needs,
            // so each unit stays in step with its number.
            units[d][row]->setText(utils::withPrefix(units[d][row]->text(), shownTexts.prefixes[row]));
            values[d][row]->setText(shownTexts.texts[row]);
        }

        if (toLabBook) {
            auto *event = new LabBookEventIVGraph();
            event->channel = channelBox->value();
            event->reversePotentialValid = fit.reversalValid;
            // Without a valid reversal, the lab book gets 0 in V instead of the table's value.
            event->reversePotential = fit.reversalValid ? shown[2] : 0.0;
            event->reversePotentialUnit = fit.reversalValid ? units[d][2]->text() : QStringLiteral("V");
            event->currentOffset = shown[1];
            event->currentOffsetUnit = units[d][1]->text();
            event->conductance = shown[0];
            event->conductanceUnit = units[d][0]->text();
            emit labBookEvent(event);
        }

        // Each direction's fit line is drawn in its own colour.
        fitLines[d]->setSamples(utils::drawnFitLine(fit));
    }
    ivPlot->replot();
}

void IvAnalysisView::updateView()
{
    if (!analysis)
        return;
    // Error bars are redrawn from the analysis on every update, while fit lines change only in
    // calculateConductance.
    errorBars->setSamples(utils::ivErrorBars(*analysis, directions()));
    ivPlot->replot();
}

void IvAnalysisView::zoomIn(AnalysisPlot *plot, const QRectF &rect)
{
    // The plateau runs from 0 to 100 %.
    const QwtInterval limits = plot == roiPlot ? QwtInterval(0.0, 100.0) : QwtInterval();
    // The views redraw only when the zoom actually happened.
    if (plot->zoomTo(rect, false, limits))
        updateView();
}

void IvAnalysisView::zoomOut(AnalysisPlot *plot)
{
    if (plot->zoomBack())
        updateView();
}

void IvAnalysisView::onZoomInRequest(QRectF rect)
{
    // Both plots share these slots; sender() picks the plot, and any other sender is ignored.
    if (auto *plot = qobject_cast<AnalysisPlot *>(sender()))
        zoomIn(plot, rect);
}

void IvAnalysisView::onZoomOutRequest()
{
    if (auto *plot = qobject_cast<AnalysisPlot *>(sender()))
        zoomOut(plot);
}

QString IvAnalysisView::getCsvResult()
{
    if (!analysis)
        return QString();
    const QString sep = getCsvSeparator();
    QString body;
    QTextStream out(&body);
    // This starts from the default QLocale, where the histogram export starts from
    // QLocale::system().
    out.setLocale(utils::csvLocale(QLocale(), sep));
    utils::writeIvCsv(out, sep, channelBox->value(), "[" + currentRange.unit + "]", *analysis, directions());
    out.flush();
    return body;
}
