#include "analysis/views/Plot.h"

#include "analysis/files/PlotModel.h"
#include "analysis/views/Preferences.h"
#include "analysis/views/SampleIndex.h"
#include "analysis/views/TraceCurve.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <cmath>
#include <limits>
#include <qwt_legend.h>
#include <qwt_legend_label.h>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_painter.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

// The plot's layout, which on screen may keep the canvas inside a span the
// recording view gives, so that its two plots draw one time axis.
class SpanLayout : public QwtPlotLayout
{
public:
    void activate(const QwtPlot *plot, const QRectF &rect, Options options = Options()) override
    {
        QwtPlotLayout::activate(plot, rect, options);
        // Only the plot's own layout: a rendering lays out its own rectangle.
        if (!onScreen)
            return;
        natural = canvasRect().toRect();
        if (spanEnd <= spanLeft)
            return;
        const int left = std::max(natural.left(), spanLeft);
        const int end = std::min(natural.left() + natural.width(), spanEnd);
        if (end <= left)
            return;
        const int moveLeft = left - natural.left();
        const int cutRight = natural.left() + natural.width() - end;
        setCanvasRect(QRectF(left, natural.top(), end - left, natural.height()));
        // The axes keep their places against the canvas, and with them the time map.
        setScaleRect(QwtPlot::yLeft, scaleRect(QwtPlot::yLeft).translated(moveLeft, 0));
        setScaleRect(QwtPlot::xBottom, scaleRect(QwtPlot::xBottom).adjusted(moveLeft, 0, -cutRight, 0));
    }

    bool onScreen = false;
    int spanLeft = 0;
    int spanEnd = 0;
    QRect natural;
};

namespace {

// A cursor line. One placed outside the time axis stands at the edge it lies
// beyond, dashed, with an arrowhead pointing out of the view; its label still
// gives its place. A label that would cover the first cursor's goes one row
// below it, so that both read when the two stand together.
class CursorLine : public QwtPlotMarker
{
public:
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override
    {
        const double x = standsAt(xMap);
        const QPointF at(x, yMap.transform(yValue()));
        if (side == 0) {
            drawLines(painter, canvasRect, at);
        } else {
            QPen pen = linePen();
            painter->save();
            // Dashes as long as the gaps, so that the line reads as broken at a glance.
            pen.setCapStyle(Qt::FlatCap);
            pen.setDashPattern({3, 3});
            painter->setPen(pen);
            QwtPainter::drawLine(painter, x, canvasRect.top(), x, canvasRect.bottom());
            const double mid = canvasRect.center().y();
            const double base = x - side * 12;
            pen.setStyle(Qt::SolidLine);
            pen.setWidthF(1);
            painter->setPen(pen);
            painter->setBrush(pen.color());
            painter->drawPolygon(QPolygonF({QPointF(x, mid), QPointF(base, mid - 7), QPointF(base, mid + 7)}));
            painter->restore();
        }
        // The marker puts a line's label at the top of the rectangle it is given.
        QRectF labelRoom = canvasRect;
        const QSizeF text = label().textSize(painter->font());
        if (first && first->isVisible()) {
            const double x1 = first->standsAt(xMap);
            const double w1 = first->label().textSize(painter->font()).width();
            const QPair<double, double> mine = labelColumns(x, text.width()), its = first->labelColumns(x1, w1);
            // A pixel to spare on either side: the text's own edges are antialiased.
            if (mine.first <= its.second + 1 && its.first <= mine.second + 1)
                labelRoom.setTop(canvasRect.top() + text.height() + spacing());
        }
        drawLabel(painter, labelRoom, at);
    }

    // The x the line stands at: its time, kept on the canvas (one on the edge
    // sample may lie past the axis), or, outside, just inside the edge it lies
    // beyond by half the pen, so that the whole line shows.
    double standsAt(const QwtScaleMap &xMap) const
    {
        const double lo = std::min(xMap.p1(), xMap.p2()), hi = std::max(xMap.p1(), xMap.p2());
        if (side == 0)
            return qBound(lo, xMap.transform(xValue()), hi);
        const double half = linePen().widthF() / 2;
        return side < 0 ? lo + half : hi - half;
    }

    // The columns a label `width` wide covers beside the line at x, placed as
    // the marker places it: beside the line by half the pen and the spacing.
    QPair<double, double> labelColumns(double x, double width) const
    {
        const double off = std::max(linePen().widthF() / 2, 0.5) + spacing();
        if (labelAlignment() & Qt::AlignLeft)
            return qMakePair(x - off - width, x - off);
        if (labelAlignment() & Qt::AlignRight)
            return qMakePair(x + off, x + off + width);
        return qMakePair(x - width / 2, x + width / 2);
    }

    // -1 before the time axis, 1 after it, 0 on it.
    int side = 0;
    // Set on the second cursor: the first, whose label keeps the top row.
    const CursorLine *first = nullptr;
};

} // namespace

Plot::Plot() : QwtPlot(nullptr)
{
    // Before the legend, which tells the layout where it goes.
    spanLayout = new SpanLayout;
    setPlotLayout(spanLayout);
    setCanvasBackground(QBrush(Qt::white));
    (new QwtPlotGrid)->attach(this);
    setMinimumSize(0, 0);
    setMaximumSize(10000, 10000);

    auto *legend = new QwtLegend;
    legend->setDefaultItemMode(QwtLegendData::Checkable);
    insertLegend(legend, QwtPlot::RightLegend);
    connect(legend, &QwtLegend::checked, this, &Plot::selectCurve);

    zoomPicker = new QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::RectRubberBand,
                                   QwtPicker::ActiveOnly, canvas());
    zoomPicker->setStateMachine(new QwtPickerDragRectMachine);
    zoomPicker->setRubberBandPen(QPen(Qt::blue));
    connect(zoomPicker, qOverload<const QRectF &>(&QwtPlotPicker::selected), this, &Plot::rectZoom);

    const QFont axisFont("Courier", 8, QFont::Normal);
    setAxisFont(QwtPlot::yLeft, axisFont);
    setAxisFont(QwtPlot::xBottom, axisFont);
    axisScaleDraw(QwtPlot::xBottom)->setLabelAlignment(Qt::AlignLeft);
    setAxisScale(QwtPlot::yLeft, -40, 40);

    for (QwtPlotMarker *&marker : cursorMarkers) {
        marker = new CursorLine;
        marker->setLineStyle(QwtPlotMarker::VLine);
        marker->setLabelAlignment(Qt::AlignRight | Qt::AlignTop);
        marker->attach(this);
        marker->setVisible(true);
    }
    static_cast<CursorLine *>(cursorMarkers[SecondCursor])->first =
        static_cast<CursorLine *>(cursorMarkers[FirstCursor]);
    penCursors();
}

// The plot's item list deletes the curves, the grid and the cursor lines;
// the models are the loader's.
Plot::~Plot() = default;

void Plot::addModel(PlotModel *model, int index)
{
    if (index >= channelCount)
        channelCount = index + 1;
    models.append(model);
    generateCurves();
    emit onPlotRefresh();
}

void Plot::setOnChannels(QVector<int> channels)
{
    onChannels = channels;
}

void Plot::refreshPlot()
{
    if (models.isEmpty())
        return;
    generateCurves();
    emit onPlotRefresh();
}

PlotModel *Plot::getModel(unsigned int index) const
{
    return index < unsigned(models.size()) ? models[int(index)] : nullptr;
}

QwtLegend *Plot::getLegend() const
{
    return qobject_cast<QwtLegend *>(const_cast<Plot *>(this)->legend());
}

void Plot::reset()
{
    models.clear();
}

void Plot::setSelectedChannel(int channel)
{
    selectedChannel = channel;
}

double Plot::referenceOffset() const
{
    const PlotModel *selected = getModel(unsigned(selectedChannel));
    return selected ? selected->getOffset() : 0.0;
}

void Plot::generateCurves()
{
    if (models.isEmpty())
        return;
    // Times in double: a float's step is milliseconds once a recording passes
    // a few hours, which would fold a short window onto a few x values.
    const PlotModel *first = models[0];
    const double period = first->getPeriod();
    const double t0 = double(first->getStartX()) * period;
    const double t1 = double(first->getFinishX()) * period;
    const double span = t1 - t0;
    const int count = first->getValuesCount();
    const double reference = referenceOffset();

    for (int i = 0; i < channelCount && i < models.size(); ++i) {
        PlotModel *model = models[i];
        const bool voltage = model->isVoltageModel();
        const QColor colour = voltage ? PREFERENCES->getVoltageColor() : PREFERENCES->getChannelColor(i);
        const bool created = i >= curves.size();
        TraceCurve *curve = nullptr;
        if (created) {
            const int number = i < onChannels.size() ? onChannels[i] : i + 1;
            curve = new TraceCurve(voltage ? QStringLiteral("Vc") : QStringLiteral("Ch%1").arg(number));
        } else {
            curve = static_cast<TraceCurve *>(curves[i]); // the plot makes no other
        }
        curve->setPen(QPen(colour, PREFERENCES->getMainThickness(), Qt::SolidLine));
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);

        const double shift = reference - model->getOffset();
        const double step = count > 0 ? span / count : 0.0;
        curve->setTrace(*model->getValues(), t0, step, shift);
        setAxisScale(QwtPlot::xBottom, t0, t1);

        if (created) {
            curve->attach(this);
            curves.append(curve);
        }
        // Also for an existing curve: the choice lives in the model.
        applyVisibility(curve, model->isVisible());
    }
}

void Plot::drawItems(QPainter *painter, const QRectF &canvasRect, const QwtScaleMap maps[axisCnt]) const
{
    // The traces' covers are worked out side by side before they are drawn.
    QVector<const TraceCurve *> traces;
    for (const QwtPlotCurve *curve : curves)
        traces << static_cast<const TraceCurve *>(curve); // the plot makes no other
    TraceCurve::prepare(traces, painter, canvasRect, maps);
    QwtPlot::drawItems(painter, canvasRect, maps);
}

void Plot::prepareTraces(int first, int count)
{
    // As the canvas draws itself: on its stored picture, with the plot's
    // maps, within its contents.
    QVector<const TraceCurve *> traces;
    for (const QwtPlotCurve *curve : curves.mid(first, count))
        traces << static_cast<const TraceCurve *>(curve); // the plot makes no other
    QwtScaleMap maps[axisCnt];
    for (int axis = 0; axis < axisCnt; ++axis)
        maps[axis] = canvasMap(axis);
    QPixmap picture = QwtPainter::backingStore(canvas(), QSize(1, 1));
    QPainter painter(&picture);
    TraceCurve::prepare(traces, &painter, canvas()->contentsRect(), maps);
}

void Plot::drawAhead()
{
    // The canvas draws its items into its stored picture when it holds none
    // of its size, and then shows the picture: a paint of one of its pixels,
    // off the screen, draws it.
    QPixmap pixel(1, 1);
    canvas()->render(&pixel, QPoint(), QRegion(0, 0, 1, 1), QWidget::RenderFlags());
}

void Plot::resetYScale(bool allChannels)
{
    if (models.isEmpty())
        return;
    double lo = 0, hi = 0;
    const double reference = referenceOffset();
    if (!allChannels) {
        const PlotModel *selected = getModel(unsigned(selectedChannel));
        if (!selected)
            return;
        lo = selected->getMin();
        hi = selected->getMax();
    } else {
        lo = std::numeric_limits<double>::max();
        hi = std::numeric_limits<double>::lowest();
        for (int i = 0; i < channelCount && i < models.size(); ++i) {
            const double shift = reference - models[i]->getOffset();
            lo = std::min(lo, models[i]->getMin() + shift);
            hi = std::max(hi, models[i]->getMax() + shift);
        }
    }
    const double margin = (hi - lo) * 0.1;
    lo -= margin;
    hi += margin;
    if (hi == lo) {
        hi += 1;
        lo -= 1;
    }
    setAxisScale(QwtPlot::yLeft, lo, hi);
}

void Plot::setCursorPosition(PlotCursor cursor, double x)
{
    const QwtInterval bottom = axisInterval(QwtPlot::xBottom);
    const double centre = (bottom.minValue() + bottom.maxValue()) / 2;
    QwtPlotMarker *marker = cursorMarkers[cursor];
    marker->setLabelAlignment(x < centre ? (Qt::AlignRight | Qt::AlignTop) : (Qt::AlignLeft | Qt::AlignTop));
    int side = x < bottom.minValue() ? -1 : x > bottom.maxValue() ? 1 : 0;
    // The window ends at the sample a time falls on, so a cursor the view was
    // zoomed to can lie up to a sample period past the axis: it stands on the
    // edge sample, inside the view.
    if (const PlotModel *first = models.isEmpty() ? nullptr : models[0]) {
        const double period = first->getPeriod();
        const double edge = side < 0 ? bottom.minValue() : bottom.maxValue();
        if (side != 0 && std::fabs(x - edge) < period) {
            const long long sample = sampleIndexAt(x, first->getFrequency());
            if (sample >= first->getStartX() && sample <= first->getFinishX())
                side = 0;
        }
    }
    static_cast<CursorLine *>(marker)->side = side;
    marker->setXValue(x);
    marker->setLabel(QwtText(QString::number(x, 'g', 6)));
}

int Plot::cursorSide(PlotCursor cursor) const
{
    return static_cast<const CursorLine *>(cursorMarkers[cursor])->side;
}

bool Plot::setCanvasSpan(int left, int end)
{
    if (spanLayout->spanLeft == left && spanLayout->spanEnd == end)
        return false;
    spanLayout->spanLeft = left;
    spanLayout->spanEnd = end;
    return true;
}

QRect Plot::naturalCanvasRect() const
{
    return spanLayout->natural;
}

void Plot::updateLayout()
{
    spanLayout->onScreen = true;
    QwtPlot::updateLayout();
    spanLayout->onScreen = false;
    emit layoutUpdated();
}

void Plot::setVerticalMarkersVisibility(bool visible)
{
    for (QwtPlotMarker *marker : cursorMarkers)
        marker->setVisible(visible);
    replot();
}

void Plot::showCurve(QwtPlotItem *item, bool on)
{
    applyVisibility(item, on);
    replot();
}

void Plot::applyVisibility(QwtPlotItem *item, bool on)
{
    item->setVisible(on);
    if (QwtLegend *legend = getLegend()) {
        const QList<QWidget *> widgets = legend->legendWidgets(itemToInfo(item));
        if (widgets.size() == 1)
            if (auto *label = qobject_cast<QwtLegendLabel *>(widgets.first()))
                label->setChecked(on);
    }
    for (int i = 0; i < curves.size() && i < models.size(); ++i)
        if (curves[i] == item)
            models[i]->setVisible(on);
}

void Plot::rectZoom(const QRectF &rect)
{
    emit onRectZoom(rect);
}

void Plot::selectCurve(const QVariant &info, bool checked, int)
{
    if (QwtPlotItem *item = infoToItem(info))
        showCurve(item, checked);
}

void Plot::penCursors()
{
    for (QwtPlotMarker *marker : cursorMarkers)
        marker->setLinePen(QPen(PREFERENCES->getCursorColor(), 2, Qt::SolidLine));
}

void Plot::onPreferencesChanged()
{
    penCursors();
    if (models.isEmpty())
        return;
    generateCurves();
    emit onPlotRefresh();
}
