/*
 * Builds a white, grid-lined plot with a factor-scaled bottom axis and three corner labels, and
 * routes mouse input through three canvas pickers. Each zoom first pushes the current view onto a
 * stack of (x start, y start, x width, y width) rectangles; zoom-out pops one, reset returns the
 * oldest and empties the stack. The xAxisZoomed, zoomPopped and zoomReset signals carry the
 * resulting bottom-axis start and width, and each request's boolean decides whether one is
 * emitted. With the stack empty, zoom-out and reset fit to the data, and keepAutoscale decides
 * whether that fit stays live. Resizes and paints recompute tick counts and re-pin the labels.
 */
#include "acquisition/controls/plots/ImprovedPlot.h"

#include "acquisition/controls/plots/ConversionScaleDraw.h"
#include "acquisition/controls/plots/DoubleClickMachine.h"

#include <QResizeEvent>
#include <QWheelEvent>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_widget.h>
#include <qwt_text_label.h>

#include <cmath>

namespace {
constexpr int TitleFlags = Qt::AlignRight | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
constexpr int UnitFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
// About one major tick per 40 pixels of widget size: a 400-pixel width allows 10.
constexpr int PixelsPerTick = 40;

// The label shrinks to its text, so updateTicksAndLabels can size it to its minimum hint and pin
// it to a canvas corner.
QwtTextLabel *cornerLabel(QWidget *parent)
{
    auto *label = new QwtTextLabel(parent);
    QFont font = label->font();
    font.setPointSize(10);
    label->setFont(font);
    label->setMargin(0);
    label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
    return label;
}

// Plain text keeps titles and bracketed units from being read as markup; the flags set the
// alignment inside the label.
void setLabelText(QwtTextLabel *label, const QString &text, int flags)
{
    QwtText t(text, QwtText::PlainText);
    t.setRenderFlags(flags);
    label->setText(t);
}
}

ImprovedPlot::ImprovedPlot(QWidget *parent, const QString &title, const QString &unit)
    : QwtPlot(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    plotLayout()->setAlignCanvasToScales(true);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        axisWidget(axis)->setMargin(0);

    // The pointer is kept so subclasses can reach the factor through xScaleDraw().
    xAxisScaleDraw = new ConversionScaleDraw(1.0);
    setAxisScaleDraw(QwtPlot::xBottom, xAxisScaleDraw);

    auto *plotCanvas = new QwtPlotCanvas(this);
    plotCanvas->setFrameStyle(0);
    setCanvas(plotCanvas);
    setCanvasBackground(Qt::white);

    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(QPen(Qt::lightGray, 0.5, Qt::SolidLine));
    grid->setMinorPen(QPen(Qt::lightGray, 0.3, Qt::SolidLine));
    grid->enableXMin(true);
    grid->attach(this);
    grid->show();

    cornerTitleLabel = cornerLabel(this);
    xUnitLabel = cornerLabel(this);
    yUnitLabel = cornerLabel(this);
    // The labels must exist before setTitle writes into them. The constructor shows its unit
    // without the brackets that setXUnit and setYUnit add.
    setTitle(title);
    setLabelText(xUnitLabel, unit, UnitFlags);
    setLabelText(yUnitLabel, unit, UnitFlags);

    // Left drag: appended records the start, moved reclassifies the drag, and selected delivers
    // the rectangle in plot coordinates.
    zoomPicker = new QwtPlotPicker(canvas());
    zoomPicker->setStateMachine(new QwtPickerDragRectMachine);
    zoomPicker->setTrackerMode(QwtPicker::ActiveOnly);
    zoomPicker->setRubberBand(QwtPicker::RectRubberBand);
    zoomPicker->setRubberBandPen(QPen(Qt::blue));
    connect(zoomPicker, &QwtPlotPicker::appended, this, &ImprovedPlot::onDragAppended);
    connect(zoomPicker, &QwtPlotPicker::moved, this, &ImprovedPlot::onDragMoved);
    connect(zoomPicker, qOverload<const QRectF &>(&QwtPlotPicker::selected), this,
            &ImprovedPlot::onDragSelected);

    // A right press and release pops one view.
    zoomOutPicker = new QwtPlotPicker(canvas());
    zoomOutPicker->setStateMachine(new QwtPickerClickPointMachine);
    zoomOutPicker->setTrackerMode(QwtPicker::AlwaysOff);
    zoomOutPicker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton, Qt::NoModifier);
    connect(zoomOutPicker, qOverload<const QPointF &>(&QwtPlotPicker::selected), this,
            [this](const QPointF &) { onZoomOutRequest(true); });

    // A right double click resets. Qt also delivers the first press and release, so the zoom-out
    // picker fires once before this one.
    resetPicker = new QwtPlotPicker(canvas());
    resetPicker->setStateMachine(new DoubleClickMachine(Qt::RightButton));
    resetPicker->setTrackerMode(QwtPicker::AlwaysOff);
    resetPicker->setMousePattern(QwtEventPattern::MouseSelect1, Qt::RightButton, Qt::NoModifier);
    connect(resetPicker, qOverload<const QPointF &>(&QwtPlotPicker::selected), this,
            [this](const QPointF &) { onZoomResetRequest(true); });

    canvas()->setCursor(Qt::CrossCursor);

    // Starts from Qwt's current maxima; updateTicksAndLabels replaces them as soon as a size gives
    // different counts.
    xTickCount = axisMaxMajor(QwtPlot::xBottom);
    yTickCount = axisMaxMajor(QwtPlot::yLeft);
}

QSize ImprovedPlot::sizeHint() const
{
    return QSize(300, 200);
}

QSize ImprovedPlot::minimumSizeHint() const
{
    return QSize(300, 200);
}

// Writes to the corner label, not to the plot's own title bar.
void ImprovedPlot::setTitle(const QString &title)
{
    setLabelText(cornerTitleLabel, title, TitleFlags);
}

void ImprovedPlot::setXUnit(const QString &unit)
{
    // Adds brackets, so for "us" getXUnit later returns "[us]", not the bare unit.
    setLabelText(xUnitLabel, "[" + unit + "]", UnitFlags);
}

void ImprovedPlot::setYUnit(const QString &unit)
{
    setLabelText(yUnitLabel, "[" + unit + "]", UnitFlags);
}

QString ImprovedPlot::getXUnit() const
{
    return xUnitLabel->text().text();
}

QString ImprovedPlot::getYUnit() const
{
    return yUnitLabel->text().text();
}

void ImprovedPlot::blockXAxis(bool block)
{
    // Only sets a flag, read by the zoom paths and applyView; the current view does not change.
    xAxisBlocked = block;
}

// Moves both ends by delta and keeps the width: shifting 0..100 by 10 gives 10..110. The zoom
// stack is not touched.
void ImprovedPlot::shiftVertAxis(QwtPlot::Axis axis, double delta)
{
    const QwtInterval interval = axisInterval(axis);
    setAxisScale(axis, interval.minValue() + delta, interval.maxValue() + delta);
    replot();
}

double ImprovedPlot::xStart() const
{
    return axisInterval(QwtPlot::xBottom).minValue();
}

double ImprovedPlot::xWidth() const
{
    return axisInterval(QwtPlot::xBottom).width();
}

void ImprovedPlot::pushZoomStack()
{
    const QwtInterval x = axisInterval(QwtPlot::xBottom);
    const QwtInterval y = axisInterval(QwtPlot::yLeft);
    zoomStack.push_back(QRectF(x.minValue(), y.minValue(), x.width(), y.width()));
}

void ImprovedPlot::pushZoomStack(const QRectF &view)
{
    zoomStack.push_back(view);
}

// Precondition: the stack is not empty; onZoomOutRequest checks this before calling.
QRectF ImprovedPlot::popZoomStack()
{
    const QRectF view = zoomStack.last();
    zoomStack.removeLast();
    return view;
}

void ImprovedPlot::clearZoomStack()
{
    zoomStack.clear();
}

bool ImprovedPlot::isEmptyZoomStack() const
{
    return zoomStack.isEmpty();
}

// Returns the oldest view, the one saved before the first zoom. With nothing stacked it returns a
// fixed 0,0,1000,1000 rectangle.
QRectF ImprovedPlot::resetZoomStack()
{
    if (zoomStack.isEmpty())
        return QRectF(0, 0, 1000, 1000);
    const QRectF first = zoomStack.first();
    zoomStack.clear();
    return first;
}

// Does nothing here; subclasses override it to react to a new bottom-axis width.
void ImprovedPlot::recomputeXAxisFactor(double)
{
}

// Fixes, at drag start, the factor that turns a ratio of plot-unit extents into a ratio of pixel
// extents. For example, a 600x400 canvas showing x 0..1000 and y 0..100 gives 600*100/(400*1000) =
// 0.15. It falls back to 1 when the canvas height or the x width is zero.
void ImprovedPlot::onDragAppended(const QPointF &pos)
{
    dragStart = pos;
    const double xUnits = xWidth();
    const double yUnits = axisInterval(QwtPlot::yLeft).width();
    const double denominator = canvas()->height() * xUnits;
    dragAspectFactor = denominator != 0.0 ? canvas()->width() * yUnits / denominator : 1.0;
    zoomPicker->setRubberBand(QwtPicker::RectRubberBand);
    zoomKind = RectZoom;
}

void ImprovedPlot::onDragMoved(const QPointF &pos)
{
    const QPointF d = dragStart - pos;
    // The drag's horizontal extent over its vertical extent, both in pixels.
    const double s = std::abs(d.x() / d.y()) * dragAspectFactor;
    // Under 0.1 the drag is nearly vertical; over 10 it is nearly horizontal. With no vertical
    // movement the division gives infinity, which counts as horizontal. With no movement at all it
    // gives NaN, which fails both tests and stays a rectangle zoom.
    if (s < 0.1) {
        zoomPicker->setRubberBand(QwtPicker::VLineRubberBand);
        zoomKind = VerticalZoom;
    } else if (s > 10) {
        zoomPicker->setRubberBand(QwtPicker::HLineRubberBand);
        zoomKind = HorizontalZoom;
    } else {
        zoomPicker->setRubberBand(QwtPicker::RectRubberBand);
        zoomKind = RectZoom;
    }
}

// Replaces the axis that is not zoomed with its current range, so a vertical drag keeps x and a
// horizontal drag keeps y.
void ImprovedPlot::onDragSelected(const QRectF &selection)
{
    QRectF rect = selection;
    if (zoomKind == VerticalZoom) {
        rect.setX(xStart());
        rect.setWidth(xWidth());
    } else if (zoomKind == HorizontalZoom) {
        const QwtInterval y = axisInterval(QwtPlot::yLeft);
        rect.setY(y.minValue());
        rect.setHeight(y.width());
    }
    onZoomInRequest(rect, true);
}

// A zero-size rectangle, such as a click without movement, returns before the stack is touched.
void ImprovedPlot::onZoomInRequest(QRectF rect, bool synchOtherPlots)
{
    if (rect.height() == 0 || rect.width() == 0)
        return;
    // Pushed before the scales change, so the stack holds the view being left.
    pushZoomStack();
    double x = rect.x();
    double width = rect.width();
    // While blocked, the current x range is reapplied, and it is also what gets emitted.
    if (xAxisBlocked) {
        x = xStart();
        width = xWidth();
    }
    setAxisScale(QwtPlot::xBottom, x, x + width);
    // Runs after x is set and before the replot, so a subclass's new factor shows in the same
    // paint.
    recomputeXAxisFactor(width);
    setAxisScale(QwtPlot::yLeft, rect.y(), rect.y() + rect.height());
    replot();
    if (synchOtherPlots)
        emit xAxisZoomed(x, width);
}

// Keeps the current y range so only x changes. A zero width or a blocked bottom axis returns
// before anything is pushed.
void ImprovedPlot::onHorzZoomInRequest(QRectF rect, bool synchOtherPlots)
{
    if (rect.width() == 0 || xAxisBlocked)
        return;
    const QwtInterval y = axisInterval(QwtPlot::yLeft);
    rect.setY(y.minValue());
    rect.setHeight(y.width());
    onZoomInRequest(rect, synchOtherPlots);
}

// Keeps the current x range so only y changes; a zero height returns early.
void ImprovedPlot::onVertZoomInRequest(QRectF rect, bool synchOtherPlots)
{
    if (rect.height() == 0)
        return;
    rect.setX(xStart());
    rect.setWidth(xWidth());
    onZoomInRequest(rect, synchOtherPlots);
}

void ImprovedPlot::onVertZoomFullRequest(bool synchOtherPlots)
{
    pushZoomStack();
    // Autoscale is on for one replot, which fits the left axis to the attached items. It is then
    // switched off so later data does not rescale it.
    setAxisAutoScale(QwtPlot::yLeft, true);
    replot();
    setAxisAutoScale(QwtPlot::yLeft, false);
    // The bottom axis is unchanged: its start goes with its width.
    if (synchOtherPlots)
        emit xAxisZoomed(xStart(), xWidth());
}

// Does not replot; each caller replots after this.
void ImprovedPlot::applyView(const QRectF &view)
{
    if (!xAxisBlocked)
        setAxisScale(QwtPlot::xBottom, view.x(), view.x() + view.width());
    setAxisScale(QwtPlot::yLeft, view.y(), view.y() + view.height());
}

// Re-sets each axis to its present interval, which turns autoscale off and freezes the fitted
// ranges.
void ImprovedPlot::fixScalesToCurrent()
{
    const QwtInterval x = axisInterval(QwtPlot::xBottom);
    const QwtInterval y = axisInterval(QwtPlot::yLeft);
    setAxisScale(QwtPlot::xBottom, x.minValue(), x.maxValue());
    setAxisScale(QwtPlot::yLeft, y.minValue(), y.maxValue());
}

// With views stacked, pops one; otherwise fits both axes to the data. keepAutoscale then decides
// whether the fit stays live or is frozen.
void ImprovedPlot::onZoomOutRequest(bool synchOtherPlots)
{
    if (!zoomStack.isEmpty()) {
        applyView(popZoomStack());
    } else {
        setAxisAutoScale(QwtPlot::xBottom, true);
        setAxisAutoScale(QwtPlot::yLeft, true);
        // This replot runs the autoscale, so fixScalesToCurrent reads fitted intervals.
        replot();
        if (!keepAutoscale)
            fixScalesToCurrent();
    }
    replot();
    recomputeXAxisFactor(xWidth());
    if (synchOtherPlots)
        emit zoomPopped(xStart(), xWidth());
}

void ImprovedPlot::onZoomResetRequest(bool synchOtherPlots)
{
    // With views stacked, restores the oldest and empties the stack in one step.
    if (!zoomStack.isEmpty()) {
        applyView(resetZoomStack());
    } else {
        setAxisAutoScale(QwtPlot::xBottom, true);
        setAxisAutoScale(QwtPlot::yLeft, true);
        // Read before any replot, so the view stays as it is.
        if (!keepAutoscale)
            fixScalesToCurrent();
    }
    replot();
    recomputeXAxisFactor(xWidth());
    if (synchOtherPlots)
        emit zoomReset(xStart(), xWidth());
}

void ImprovedPlot::resizeEvent(QResizeEvent *event)
{
    // Qwt lays out first, so the canvas geometry read below is already current; replotting at once
    // is allowed here.
    QwtPlot::resizeEvent(event);
    updateTicksAndLabels(false);
}

void ImprovedPlot::drawCanvas(QPainter *painter)
{
    QwtPlot::drawCanvas(painter);
    // A replot from inside the paint would start another paint, so the deferred form is used.
    updateTicksAndLabels(true);
}

void ImprovedPlot::updateTicksAndLabels(bool deferReplot)
{
    // Integer division: a 400x200 widget gives 10 x ticks and 5 y ticks, and 480 wide gives 12.
    const int nx = width() / PixelsPerTick;
    const int ny = height() / PixelsPerTick;
    if (nx != xTickCount || ny != yTickCount) {
        xTickCount = nx;
        yTickCount = ny;
        setAxisMaxMajor(QwtPlot::xBottom, nx);
        setAxisMaxMajor(QwtPlot::yLeft, ny);
        setAxisMaxMajor(QwtPlot::yRight, ny);
        // Inside a paint the replot waits for the event loop.
        if (deferReplot)
            QMetaObject::invokeMethod(this, "replot", Qt::QueuedConnection);
        else
            replot();
    }

    // Canvas geometry is in the plot's coordinates, like the labels'. The +1 turns QRect's
    // inclusive right and bottom into edges, so a label's own right or bottom lands exactly on the
    // canvas's.
    const QRect c = canvas()->geometry();
    cornerTitleLabel->resize(cornerTitleLabel->minimumSizeHint());
    cornerTitleLabel->move(c.right() + 1 - cornerTitleLabel->width(), c.top());
    xUnitLabel->resize(xUnitLabel->minimumSizeHint());
    xUnitLabel->move(c.right() + 1 - xUnitLabel->width(), c.bottom() + 1 - xUnitLabel->height());
    yUnitLabel->resize(yUnitLabel->minimumSizeHint());
    yUnitLabel->move(c.topLeft());
}

void ImprovedPlot::wheelEvent(QWheelEvent *event)
{
    // Pans by 5% of the left axis's width per event, whatever the delta's size. A zero or positive
    // delta moves the range down, a negative one up: for example, 0..100 with delta 120 becomes
    // -5..95. The zoom stack is not touched.
    const QwtInterval y = axisInterval(QwtPlot::yLeft);
    const double step = 0.05 * y.width();
    const double shift = event->angleDelta().y() >= 0 ? -step : step;
    setAxisScale(QwtPlot::yLeft, y.minValue() + shift, y.maxValue() + shift);
    replot();
    event->accept();
}
