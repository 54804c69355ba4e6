/*
 * Shows a recording as two stacked plots, currents above and voltage below, in a vertical splitter
 * with a row of time buttons under them. setRecording hands the loader's models to the plots and
 * connects the loader's procFinished to replot, which redraws only while the loader is idle; the
 * first such redraw also resets the y ranges. Time buttons and rectangle zoom ask the loader for a
 * new sample window and push each plot's y range, which a revert pops again. Axis and layout
 * signals keep both plots' time axes, left-axis widths and canvas spans equal, with flags stopping
 * the handlers from re-entering themselves.
 */
#include "analysis/views/ContentWidget.h"

#include "analysis/files/PlotModel.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/LoadedIcon.h"
#include "analysis/views/Plot.h"
#include "analysis/views/PlotMarkerManager.h"
#include "analysis/views/SampleIndex.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <qwt_legend.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

ContentWidget::ContentWidget(QWidget *parent) : ProjectEntityView(parent)
{
    currentPlot = new ControlledPlot(true);
    voltagePlot = new ControlledPlot(false);

    auto *layout = new QVBoxLayout(this);
    auto *splitter = new QSplitter(Qt::Vertical, this);
    splitter->addWidget(currentPlot);
    splitter->addWidget(voltagePlot);
    // Handle 1 sits between the two plots; a sunken horizontal line is drawn in it.
    auto *handleLayout = new QVBoxLayout(splitter->handle(1));
    handleLayout->setSpacing(0);
    handleLayout->setContentsMargins(0, 0, 0, 0);
    auto *line = new QFrame(splitter->handle(1));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    handleLayout->addWidget(line);
    layout->addWidget(splitter);

    auto *buttons = new QHBoxLayout;
    // Expanding spacers at both ends centre the button row.
    auto spacer = [this] {
        auto *w = new QWidget(this);
        w->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::MinimumExpanding);
        return w;
    };
    buttons->addWidget(spacer());
    const struct
    {
        const char *icon;
        void (ContentWidget::*slot)();
    } timeButtons[] = {
        {":/imgs/zoomIn.png", &ContentWidget::onZoomXInButtonClick},
        {":/imgs/zoomOut.png", &ContentWidget::onZoomXOutButtonClick},
        {":/imgs/left.png", &ContentWidget::onSlideXLeftButtonClick},
        {":/imgs/right.png", &ContentWidget::onSlideXRightButtonClick},
        {":/imgs/zoomCursori.png", &ContentWidget::onZoomXCursorsRequest},
    };
    for (const auto &b : timeButtons) {
        auto *button = new QPushButton(loadedIcon(b.icon), QString(), this);
        // The button's object name is the icon file's base name, e.g. ":/imgs/zoomIn.png" gives
        // "zoomIn".
        button->setObjectName(QString(b.icon).section('/', -1).section('.', 0, 0));
        connect(button, &QPushButton::clicked, this, b.slot);
        buttons->addWidget(button);
    }
    auto *reset = new QPushButton(QStringLiteral("Reset"), this);
    reset->setObjectName(QStringLiteral("resetAll"));
    connect(reset, &QPushButton::clicked, this, &ContentWidget::onResetAllRequest);
    buttons->addWidget(reset);
    buttons->addWidget(spacer());
    layout->addLayout(buttons);

    // Explicitly disabled here, so they stay disabled until this class's setEnabled(true) enables
    // them directly.
    currentPlot->setEnabled(false);
    voltagePlot->setEnabled(false);

    // Cursor moves go one way only: from the current plot to the voltage plot.
    connect(currentPlot, &ControlledPlot::onCursorsValueChanged, voltagePlot, &ControlledPlot::setVerticalCursorsValue);
    // Queued: a plot announces its left axis while it updates its axes, before
    // its time axis has taken the new window.
    for (ControlledPlot *plot : {currentPlot, voltagePlot})
        for (int axis : {QwtPlot::yLeft, QwtPlot::yRight})
            connect(plot->getPlot()->axisWidget(axis), &QwtScaleWidget::scaleDivChanged, this,
                    &ContentWidget::scaleDivChanged, Qt::QueuedConnection);
    // Each legend and left axis takes its own room; the canvases keep to the room both have.
    for (ControlledPlot *plot : {currentPlot, voltagePlot})
        connect(plot->getTracePlot(), &Plot::layoutUpdated, this, &ContentWidget::alignCanvases);
    // Toggling a legend entry shows or hides that channel's markers through channelSelected.
    connect(currentPlot->getTracePlot()->getLegend(), &QwtLegend::checked, this, &ContentWidget::channelSelected);
    connect(currentPlot, &ControlledPlot::saveSlidersPosition, this, &ContentWidget::saveSlidersPosition);
    // The first replot that finds the loader idle resets the y ranges to full height.
    firstReplotPending = true;
}

// The cast picks the QWidget constructor; a bare nullptr would also match this SectionLoader
// overload.
ContentWidget::ContentWidget(SectionLoader *loader) : ContentWidget(static_cast<QWidget *>(nullptr))
{
    setRecording(loader);
}

// Each step is meant to run on its own. Each step checks the QPointer, so a step that runs after
// the view is gone does nothing. half rounds up: with 5 curves the first step prepares 3 and the
// second 2; with none, both prepare 0.
QVector<std::function<void()>> ContentWidget::firstDrawSteps()
{
    const QPointer<ContentWidget> view(this);
    Plot *current = currentPlot->getTracePlot();
    const int half = (current->getCurves().size() + 1) / 2;
    return {[view, current, half] {
                if (view)
                    current->prepareTraces(0, half);
            },
            [view, current, half] {
                if (view)
                    current->prepareTraces(half, current->getCurves().size() - half);
            },
            [view, current] {
                if (view)
                    current->drawAhead();
            },
            [view] {
                if (view)
                    view->voltagePlot->getTracePlot()->drawAhead();
            }};
}

// If the loader is still busy, this replot returns at once and procFinished draws later.
void ContentWidget::setRecording(SectionLoader *loader)
{
    loadPlotModels(loader);
    connect(loader, &SectionLoader::procFinished, this, &ContentWidget::replot);
    replot();
}

// Voltage models go to the voltage plot at index 0; every other model goes to the current plot at
// its channel position i. The loop stops at whichever is shorter, the channel count or the model
// list.
void ContentWidget::loadPlotModels(SectionLoader *sectionLoader)
{
    loader = sectionLoader;
    currentPlot->clear();
    currentPlot->setOnChannels(loader->getReader()->getHeader().activeChannels);
    voltagePlot->clear();
    const auto models = loader->getAllModels();
    for (int i = 0; i < loader->getChannelsCount() && i < int(models.size()); ++i) {
        if (models[size_t(i)]->isVoltageModel())
            voltagePlot->addModel(models[size_t(i)], 0);
        else
            currentPlot->addModel(models[size_t(i)], i);
    }
    markerManager = new PlotMarkerManager(currentPlot->getPlot(), loader->getReader()->GetMarkerStore());
    repaintPlots(false);
    for (ControlledPlot *plot : {currentPlot, voltagePlot})
        plot->chSelect(0);
    setWindowTitle(loader->getReader()->getHeaderFilePath());
    for (ControlledPlot *plot : {currentPlot, voltagePlot}) {
        connect(plot, &ControlledPlot::onRectZoom, this, &ContentWidget::onRectZoomRequest);
        connect(plot, &ControlledPlot::onXRevert, this, &ContentWidget::onXRevertRequest);
    }
}

// Qt does not re-enable a child that was explicitly disabled when its parent is enabled, so both
// plots are set here as well.
void ContentWidget::setEnabled(bool enabled)
{
    QWidget::setEnabled(enabled);
    currentPlot->setEnabled(enabled);
    voltagePlot->setEnabled(enabled);
}

void ContentWidget::replot()
{
    // The loader's thread is filling the models; its procFinished() redraws.
    // Seeing it idle is also what orders its writes before these reads.
    if (loader && loader->isBusy())
        return;
    repaintPlots(false);
    if (!firstReplotPending)
        return;
    // A freshly opened recording shows every channel in full height.
    firstReplotPending = false;
    voltagePlot->chSelect(0);
    currentPlot->chSelect(0);
    repaintPlots(true);
}

void ContentWidget::repaintPlots(bool resetY)
{
    // The voltage plot is drawn first, so its time axis is current before an empty current plot
    // copies it.
    voltagePlot->repaint(resetY);
    // A recording without current channels leaves the current plot empty, and
    // nothing would set its time axis, which the cursors and the time buttons
    // read: it takes the voltage plot's.
    if (currentPlot->getTracePlot()->getAllModels().isEmpty()) {
        const QwtInterval x = voltagePlot->getPlot()->axisInterval(QwtPlot::xBottom);
        currentPlot->getPlot()->setAxisScale(QwtPlot::xBottom, x.minValue(), x.maxValue());
    }
    currentPlot->repaint(resetY);
}

// --- Time axis -------------------------------------------------------------------

double ContentWidget::frequency() const
{
    // Time conversions use channel 0's frequency; with no loader this is 0.
    return loader ? loader->getModel(0)->getFrequency() : 0.0;
}

void ContentWidget::pushYValues()
{
    currentPlot->pushYValue();
    voltagePlot->pushYValue();
}

// Seconds become sample indices at frequency(). The y ranges are pushed only after a successful
// load, so each push pairs with a window the loader saved and a later revert can pop both.
bool ContentWidget::loadSeconds(double first, double last)
{
    if (!loader)
        return false;
    const double f = frequency();
    if (!loader->loadSection(sampleIndexAt(first, f), sampleIndexAt(last, f)))
        return false;
    pushYValues();
    return true;
}

bool ContentWidget::extendTo(long long edge)
{
    if (!loader || !loader->extendSection(edge))
        return false;
    // The loader saved the window it slid from; its y ranges go with it.
    pushYValues();
    return true;
}

// Keeps the middle half: 0–8 s becomes 2–6 s.
void ContentWidget::onZoomXInButtonClick()
{
    const QwtInterval x = currentPlot->getPlot()->axisInterval(QwtPlot::xBottom);
    const double q = x.width() / 4;
    loadSeconds(x.minValue() + q, x.maxValue() - q);
}

// Doubles the width on each side: 2–6 s becomes 0–8 s. The start is clamped at 0, so near the
// beginning the window grows only to the right.
void ContentWidget::onZoomXOutButtonClick()
{
    const QwtInterval x = currentPlot->getPlot()->axisInterval(QwtPlot::xBottom);
    const double h = x.width() / 2;
    loadSeconds(std::max(0.0, x.minValue() - h), x.maxValue() + h);
}

// Shifts the window so its middle lands on xCent, without starting before 0: a 1–5 s window
// centred on 1 s would shift by −2 s, is clamped to −1 s, and becomes 0–4 s.
void ContentWidget::onCenterXAxis(double xCent)
{
    const QwtInterval x = currentPlot->getPlot()->axisInterval(QwtPlot::xBottom);
    double shift = xCent - (x.minValue() + x.maxValue()) / 2;
    if (x.minValue() + shift < 0)
        shift = -x.minValue();
    loadSeconds(x.minValue() + shift, x.maxValue() + shift);
}

// The new window runs from the first cursor's value to the second's.
void ContentWidget::onZoomXCursorsRequest()
{
    // The cursors stay: the new view ends at them.
    loadSeconds(currentPlot->getFirstCursorValue(), currentPlot->getSecondCursorValue());
}

// The step is a quarter of the time axis in samples. This button extends toward earlier samples,
// from the first shown sample minus the step, never below 0.
void ContentWidget::onSlideXRightButtonClick()
{
    if (!loader)
        return;
    const long long step = sampleIndexAt(currentPlot->getTimeAxisDimension() * 0.25, frequency());
    extendTo(std::max(0LL, loader->getModel(0)->getStartX() - step));
}

// This button extends toward later samples, to the last shown sample plus the step.
void ContentWidget::onSlideXLeftButtonClick()
{
    if (!loader)
        return;
    const long long step = sampleIndexAt(currentPlot->getTimeAxisDimension() * 0.25, frequency());
    extendTo(loader->getModel(0)->getFinishX() + step);
}

void ContentWidget::onRectZoomRequest(QRectF rect, ControlledPlot *plot)
{
    if (!loader)
        return;
    // Normalizing accepts a drag in any direction. Drags narrower than 1 ms are ignored.
    rect = rect.normalized();
    const double left = std::max(0.0, rect.x());
    const double right = rect.x() + rect.width();
    if (right - left < 0.001)
        return;
    const double fv = loader->getVoltageModel()->getFrequency();
    if (!loader->loadSection(sampleIndexAt(left, fv), sampleIndexAt(right, fv)))
        return;
    pushYValues();
    // The y range is applied after pushYValues, so a revert restores the range from before the
    // drag. Only the plot that was dragged takes it.
    plot->getPlot()->setAxisScale(QwtPlot::yLeft, rect.y(), rect.y() + rect.height());
}

void ContentWidget::onXRevertRequest()
{
    // Each plot pops the y range pushed with the window the loader went back to.
    if (!loader || !loader->revert())
        return;
    for (ControlledPlot *plot : {currentPlot, voltagePlot})
        plot->popYValue();
    repaintPlots(false);
}

void ContentWidget::onResetAllRequest()
{
    // Refused while a load runs; with nothing to go back to, the offsets are still reset.
    if (!loader || loader->isBusy())
        return;
    // Goes back to the first window, resets both y ranges and sets every model's offset to 0.
    // replot then redraws; it does nothing while the loader is busy.
    loader->revertToFirst();
    for (ControlledPlot *plot : {currentPlot, voltagePlot})
        plot->resetY();
    for (PlotModel *model : loader->getAllModels())
        model->setOffset(0);
    replot();
}

// --- Axes ------------------------------------------------------------------------

void ContentWidget::scaleDivChanged()
{
    // Replots and axis updates made below announce scale changes again; the flag keeps this
    // handler from running inside itself.
    if (syncingScales)
        return;
    syncingScales = true;
    ControlledPlot *source = nullptr;
    for (ControlledPlot *plot : {currentPlot, voltagePlot})
        for (int axis : {QwtPlot::yLeft, QwtPlot::yRight})
            if (sender() == plot->getPlot()->axisWidget(axis))
                source = plot;
    if (source) {
        // The plot whose axis sent the signal is the source. Its time scale is copied to the other
        // plot, and the left axes are realigned.
        ControlledPlot *other = source == currentPlot ? voltagePlot : currentPlot;
        const QwtScaleDiv &time = source->getPlot()->axisScaleDiv(QwtPlot::xBottom);
        const bool timeCopied = other->getPlot()->axisScaleDiv(QwtPlot::xBottom) != time;
        // The announcements of one rebuild come one by one, the plots agreeing
        // after the first: only one that changes something draws them again.
        if (timeCopied || alignedExtent(QwtPlot::yLeft) != shownExtent(QwtPlot::yLeft)) {
            if (timeCopied)
                other->getPlot()->setAxisScaleDiv(QwtPlot::xBottom, time);
            alignVAxes(QwtPlot::yLeft);
            currentPlot->getPlot()->replot();
            voltagePlot->getPlot()->replot();
        }
    }
    syncingScales = false;
}

// Measures each plot's natural left-axis width by setting its minimum extent to 0 for a moment,
// then restoring it. Returns the wider of the two, so both axes can take that width.
double ContentWidget::alignedExtent(int axis) const
{
    double extent = 0;
    for (ControlledPlot *plot : {currentPlot, voltagePlot}) {
        QwtScaleWidget *widget = plot->getPlot()->axisWidget(axis);
        QwtScaleDraw *draw = widget->scaleDraw();
        const double shown = draw->minimumExtent();
        draw->setMinimumExtent(0);
        extent = std::max(extent, draw->extent(widget->font()));
        draw->setMinimumExtent(shown);
    }
    return extent;
}

double ContentWidget::shownExtent(int axis) const
{
    // Returns −1 when the two differ. Measured extents are never negative, so a mismatch always
    // forces a realignment.
    const double upper = currentPlot->getPlot()->axisWidget(axis)->scaleDraw()->minimumExtent();
    const double lower = voltagePlot->getPlot()->axisWidget(axis)->scaleDraw()->minimumExtent();
    return upper == lower ? upper : -1;
}

void ContentWidget::alignVAxes(int axis)
{
    const double extent = alignedExtent(axis);
    for (ControlledPlot *plot : {currentPlot, voltagePlot}) {
        plot->getPlot()->axisWidget(axis)->scaleDraw()->setMinimumExtent(extent);
        // The layout must update before the canvas position is read for the slider spacer.
        plot->getPlot()->updateLayout();
    }
    // The slider row starts where the plot does; its spacer reaches the canvas,
    // past the axis title too.
    for (ControlledPlot *plot : {currentPlot, voltagePlot})
        plot->setDSliderSpacerWidth(plot->getPlot()->canvas()->x());
}

// Both canvases take the overlap of their natural spans in this widget's coordinates. For example,
// spans of 60–900 and 80–910 both become 80–900. Nothing changes while any shown plot has an empty
// natural rect, that is, before it is laid out. Because updateLayout emits layoutUpdated again, a
// flag guards against re-entry.
void ContentWidget::alignCanvases()
{
    if (aligningCanvases)
        return;
    aligningCanvases = true;
    int left = std::numeric_limits<int>::min(), end = std::numeric_limits<int>::max();
    bool laidOut = true;
    int shown = 0;
    for (ControlledPlot *plot : {currentPlot, voltagePlot}) {
        // A plot the splitter collapsed shows no time axis (the splitter keeps
        // it out of sight at its last width): the other one keeps the room its
        // own layout gives it.
        auto *splitter = qobject_cast<QSplitter *>(plot->parentWidget());
        // A plot whose splitter size is 0 counts as collapsed. Its stale width is left out of the
        // overlap.
        if (!plot->isVisibleTo(this) || (splitter && splitter->sizes().value(splitter->indexOf(plot)) == 0))
            continue;
        ++shown;
        Plot *p = plot->getTracePlot();
        const QRect natural = p->naturalCanvasRect();
        laidOut = laidOut && !natural.isEmpty();
        const int x = p->mapTo(this, QPoint(0, 0)).x();
        left = std::max(left, x + natural.left());
        end = std::min(end, x + natural.left() + natural.width());
    }
    if (laidOut && shown > 0) {
        for (ControlledPlot *plot : {currentPlot, voltagePlot}) {
            Plot *p = plot->getTracePlot();
            const int x = p->mapTo(this, QPoint(0, 0)).x();
            if (p->setCanvasSpan(left - x, end - x))
                p->updateLayout();
            plot->setDSliderSpacerWidth(p->canvas()->x());
        }
    }
    aligningCanvases = false;
}

// --- Markers ---------------------------------------------------------------------

void ContentWidget::channelSelected(const QVariant &info, bool on, int)
{
    // The markers name channels as the recording does: the curve's own channel
    // number, which differs from its position once a channel was left out.
    Plot *plot = currentPlot->getTracePlot();
    // An item that is not one of the curves gives position −1 and channel 0. A position past the
    // on-channel list falls back to position + 1.
    const int position = plot->getCurves().indexOf(dynamic_cast<QwtPlotCurve *>(plot->infoToItem(info)));
    const int channel = position < 0 ? 0 : plot->getOnChannels().value(position, position + 1);
    if (markerManager)
        markerManager->SetVisibilityForChannel(on, false, channel);
    emit MarkerFiltered(this, Marker_t(10), channel);
}

// The marker manager selects the marker, then the time axis is centred on the marker's time.
void ContentWidget::OnMarkerSelected(Marker *marker)
{
    if (!markerManager)
        return;
    markerManager->OnMarkerSelected(marker);
    // Passing null still reaches the manager, but it does not move the view.
    if (marker)
        onCenterXAxis(PlotMarkerManager::timeOf(marker));
}
