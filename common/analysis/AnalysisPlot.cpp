/*
 * Builds the analysis plot in one of two forms and keeps its corner texts, zoom stack and gesture
 * pickers. build() sets up the canvas and labels once, from the constructor. zoomTo and zoomBack
 * push and pop the axis ranges taken by utils::axesRect, and showRanges applies one rectangle to
 * the axes. enablePickers turns canvas gestures into request signals and leaves the views to act
 * on them. resizeEvent adapts the tick density to the size, and drawCanvas moves the corner labels
 * after each canvas paint.
 */
#include "common/analysis/AnalysisPlot.h"

#include "common/analysis/AxesRect.h"

#include <QResizeEvent>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>
#include <qwt_text_label.h>

#include <cmath>

namespace {

// Each corner text is a 10-point label whose parent is the plot, so the plot owns and deletes it.
QwtTextLabel *cornerLabel(const QString &text, const QString &name, QWidget *parent)
{
    auto *label = new QwtTextLabel(QwtText(text), parent);
    label->setObjectName(name);
    QFont font = label->font();
    font.setPointSize(10);
    label->setFont(font);
    return label;
}

// A picker of one click, on its own button and modifiers only.
QwtPlotPicker *clickPicker(QWidget *canvas, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    auto *picker = new QwtPlotPicker(canvas);
    // The click-point machine reports one press as one selected point, so the picker fires once
    // per click with its button and modifiers.
    picker->setStateMachine(new QwtPickerClickPointMachine);
    picker->setMousePattern(QwtEventPattern::MouseSelect1, button, modifiers);
    picker->setTrackerMode(QwtPicker::AlwaysOff);
    picker->setEnabled(true);
    return picker;
}

} // namespace

AnalysisPlot::AnalysisPlot(Form form, QWidget *parent, const QString &title, const QString &unit)
    : QwtPlot(parent), form(form)
{
    build(title, QString(), unit);
}

AnalysisPlot::AnalysisPlot(QWidget *parent, const QString &title, const QString &xUnit, const QString &yUnit)
    : QwtPlot(parent), form(Form::Full)
{
    build(title, xUnit, yUnit);
}

void AnalysisPlot::build(const QString &title, const QString &xUnit, const QString &yUnit)
{
    // The light form keeps the default canvas and layout and never creates xUnitLabel, so that
    // pointer stays null.
    if (form == Form::Light) {
        titleLabel = cornerLabel(title, "titleLabel", this);
        yUnitLabel = cornerLabel(yUnit, "unitLabel", this);
        axisScaleEngine(QwtPlot::xBottom)->setAttribute(QwtScaleEngine::Floating, true);
        setAxisMaxMajor(QwtPlot::yLeft, 5);
        return;
    }

    auto *canvas = new QwtPlotCanvas;
    canvas->setFrameStyle(QFrame::NoFrame);
    canvas->setAutoFillBackground(true);
    QPalette palette = canvas->palette();
    palette.setColor(QPalette::Window, Qt::white);
    canvas->setPalette(palette);
    setCanvas(canvas);

    // Made after the canvas, so they lie on top of it.
    titleLabel = cornerLabel(title, "titleLabel", this);
    xUnitLabel = cornerLabel(xUnit, "xUnitLabel", this);
    yUnitLabel = cornerLabel(yUnit, "yUnitLabel", this);

    // The bottom scale ends where the data ends, not at a tick.
    axisScaleEngine(QwtPlot::xBottom)->setAttribute(QwtScaleEngine::Floating, true);
    // In the full form this cap holds only until the first resizeEvent, which sets it from the
    // plot's height.
    setAxisMaxMajor(QwtPlot::yLeft, 5);
    plotLayout()->setAlignCanvasToScales(true);
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        axisWidget(axis)->setMargin(0);
}

void AnalysisPlot::setTitle(const QString &title, bool plotTitle)
{
    if (plotTitle)
        QwtPlot::setTitle(title);
    else
        titleLabel->setText(title);
}

void AnalysisPlot::setXUnit(const QString &unit)
{
    // Null in the light form, so the call does nothing there.
    if (xUnitLabel)
        xUnitLabel->setText("[" + unit + "]");
}

void AnalysisPlot::setYUnit(const QString &unit)
{
    yUnitLabel->setText("[" + unit + "]");
}

void AnalysisPlot::addGrid()
{
    auto *grid = new QwtPlotGrid;
    grid->setMajorPen(Qt::lightGray, 0.5, Qt::SolidLine);
    grid->setMinorPen(Qt::lightGray, 0.3, Qt::SolidLine);
    grid->enableXMin(true);
    grid->enableYMin(false);
    grid->attach(this);
    grid->show();
}

bool AnalysisPlot::zoomTo(QRectF rect, bool yFollowsData, const QwtInterval &xLimits)
{
    if (rect.height() == 0.0 || rect.width() < MinimumZoomWidth)
        return false;
    // The current ranges are pushed before the rectangle is clamped or shown, so zoomBack returns
    // to the view that was shown before this zoom.
    pushZoomStack(utils::axesRect(*this));
    if (xLimits.isValid()) {
        if (rect.x() < xLimits.minValue()) {
            // Example with limits [0, 10]: x = -1 and width 4 become width 3 starting at 0;
            // separately, x = 8 and width 5 are cut to width 2.
            rect.setWidth(rect.width() + rect.x() - xLimits.minValue());
            rect.moveLeft(xLimits.minValue());
        }
        if (rect.x() + rect.width() > xLimits.maxValue())
            rect.setWidth(xLimits.maxValue() - rect.x());
    }
    showRanges(rect, yFollowsData);
    return true;
}

std::optional<QRectF> AnalysisPlot::zoomBack(bool yFollowsData, bool xFollowsDataWhenEmpty)
{
    // Nothing is left to pop, so automatic scaling is used instead of saved ranges.
    if (zoomStack.empty()) {
        if (xFollowsDataWhenEmpty)
            setAxisAutoScale(QwtPlot::xBottom);
        setAxisAutoScale(QwtPlot::yLeft);
        replot();
        return std::nullopt;
    }
    const QRectF last = popZoomStack();
    showRanges(last, yFollowsData);
    return last;
}

void AnalysisPlot::showRanges(const QRectF &rect, bool yFollowsData)
{
    setAxisScale(QwtPlot::xBottom, rect.x(), rect.x() + rect.width());
    // The saved height is then ignored, and the left axis rescales to whatever data is attached.
    if (yFollowsData)
        setAxisAutoScale(QwtPlot::yLeft);
    else
        setAxisScale(QwtPlot::yLeft, rect.y(), rect.y() + rect.height());
    replot();
}

void AnalysisPlot::pushZoomStack(const QRectF &rect)
{
    zoomStack.push_back(rect);
}

QRectF AnalysisPlot::popZoomStack()
{
    Q_ASSERT(!zoomStack.empty());
    const QRectF rect = zoomStack.back();
    zoomStack.pop_back();
    return rect;
}

void AnalysisPlot::clearZoomStack()
{
    zoomStack.clear();
}

bool AnalysisPlot::isEmptyZoomStack() const
{
    return zoomStack.empty();
}

QRectF AnalysisPlot::resetZoomStack()
{
    if (zoomStack.empty())
        return QRectF(0, 0, 1, 1);
    // The front entry holds the ranges saved before the first zoom since the stack was last empty.
    const QRectF first = zoomStack.front();
    zoomStack.clear();
    return first;
}

QSize AnalysisPlot::sizeHint() const
{
    return QSize(1, 1);
}

void AnalysisPlot::enablePickers(bool enabled)
{
    // pickersInstalled keeps repeated calls from stacking duplicate pickers on the canvas.
    if (!enabled || pickersInstalled)
        return;
    pickersInstalled = true;

    // A left drag draws a blue rubber band in axis coordinates, and the selected rectangle is
    // forwarded unchanged as zoomInRequest.
    auto *zoom = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::RectRubberBand,
                                   QwtPicker::ActiveOnly, canvas());
    zoom->setStateMachine(new QwtPickerDragRectMachine);
    zoom->setRubberBandPen(QPen(Qt::blue));
    zoom->setEnabled(true);
    connect(zoom, QOverload<const QRectF &>::of(&QwtPlotPicker::selected), this,
            &AnalysisPlot::zoomInRequest);

    auto *zoomOut = clickPicker(canvas(), Qt::RightButton, Qt::NoModifier);
    // The clicked point is dropped: zoomOutRequest and removeMarkerRequest take no arguments,
    // which Qt accepts for a connection.
    connect(zoomOut, QOverload<const QPointF &>::of(&QwtPlotPicker::selected), this,
            &AnalysisPlot::zoomOutRequest);
    auto *add = clickPicker(canvas(), Qt::LeftButton, Qt::ShiftModifier);
    connect(add, QOverload<const QPointF &>::of(&QwtPlotPicker::selected), this,
            &AnalysisPlot::addMarkerRequest);
    auto *remove = clickPicker(canvas(), Qt::RightButton, Qt::ShiftModifier);
    connect(remove, QOverload<const QPointF &>::of(&QwtPlotPicker::selected), this,
            &AnalysisPlot::removeMarkerRequest);
}

void AnalysisPlot::setDarkMode(bool darkMode, bool grayMode)
{
    // Gray mode takes precedence over dark mode. The loop skips the null xUnitLabel of the light
    // form.
    const QColor color = grayMode ? QColor(Qt::darkGray) : darkMode ? QColor(Qt::white) : QColor(Qt::black);
    for (QwtTextLabel *label : {titleLabel, xUnitLabel, yUnitLabel}) {
        if (!label)
            continue;
        QPalette palette = label->palette();
        palette.setColor(QPalette::Text, color);
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
}

void AnalysisPlot::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
    if (form == Form::Light)
        return;
    // One major tick per 25 pixels of height, and log2 of the width for the x axis: a plot 500
    // high and 1024 wide gets 20 vertical and 10 horizontal ticks.
    const int verticalTicks = height() / 25;
    setAxisMaxMajor(QwtPlot::yLeft, verticalTicks);
    setAxisMaxMajor(QwtPlot::yRight, verticalTicks);
    setAxisMaxMajor(QwtPlot::xBottom, width() > 0 ? int(std::log2(width())) : 0);
}

void AnalysisPlot::drawCanvas(QPainter *painter)
{
    QwtPlot::drawCanvas(painter);
    // The labels are repositioned on every canvas paint from the canvas geometry, so they follow
    // resizes and layout changes.
    const QRect area = canvas()->geometry();
    if (form == Form::Light) {
        // The title's box is placed from its width at the time, 100 once placed.
        titleLabel->setGeometry(area.x() + area.width() - titleLabel->width() + 25, area.y(), 100, 20);
        yUnitLabel->setGeometry(area.x() - 25, area.y(), 100, 22);
        return;
    }
    auto place = [](QwtTextLabel *label, int x, int y) {
        const QSize size = label->sizeHint();
        label->setGeometry(x, y, size.width(), size.height());
    };
    // QRect::right() is x + width - 1, hence the + 1, which puts the label's right edge on the
    // canvas's right edge.
    place(titleLabel, area.right() + 1 - titleLabel->sizeHint().width(), area.y());
    place(xUnitLabel, area.right() + 1 - xUnitLabel->sizeHint().width(),
          area.bottom() + 1 - xUnitLabel->sizeHint().height());
    place(yUnitLabel, area.x(), area.y());
}
