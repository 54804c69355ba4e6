// The shared zoom of the plot tab and its shortcuts.
#include "acquisition/controls/widgets/ShortKeys.h"
#include "acquisition/display/PlotRules.h"
#include "acquisition/display/PlotTab.h"

#include <QShortcut>
#include <qwt_scale_div.h>

namespace {

// Below this a rectangle is a click, not a drag.
constexpr double MinimumZoomWidth = 5e-6;

} // namespace

// Saves one plot's current view as a rectangle. The x and width come from the bottom axis, and the
// y and height come from the given vertical axis. For example, x 0..2 with y -200..200 becomes (0,
// -200, 2, 400).
void PlotTab::pushBackOldRect(AnalysisPlot *plot, QwtPlot::Axis axis, QVector<QRectF> *list)
{
    const QwtScaleDiv x = utils::currentScale(plot, QwtPlot::xBottom);
    const QwtScaleDiv y = utils::currentScale(plot, axis);
    list->append(QRectF(x.lowerBound(), y.lowerBound(), x.range(), y.range()));
}

// This only works when called through a signal. sender(), cast to RealTimePlot, picks the plot
// whose y axis follows the rectangle; a null cast leaves every y axis unchanged.
void PlotTab::zoomIn(QRectF rect, RtpVertZoomSel_t vertZoomSel)
{
    applyZoom(rect, vertZoomSel, ChannelZoom, qobject_cast<RealTimePlot *>(sender()));
}

void PlotTab::zoomVcIn(QRectF rect, RtpVertZoomSel_t vertZoomSel)
{
    applyZoom(rect, vertZoomSel, VcZoom, qobject_cast<RealTimePlot *>(sender()));
}

void PlotTab::zoomOverlappedIn(QRectF rect, RtpVertZoomSel_t vertZoomSel)
{
    // The overlapped plot is passed directly, so the vertical part of the rectangle goes to it
    // whatever sender() is.
    applyZoom(rect, vertZoomSel, OverlappedZoom, overlappedPlot);
}

// Sets the x range of every plot to the rectangle and the y range of only the requesting plot,
// after saving one undo step. The step holds one rectangle per non-overlapped plot in `plots`
// order, then the overlapped plot's left axis, then its right axis. restoreZoomStep reads them
// back in exactly that order, so both loops must stay in step.
void PlotTab::applyZoom(const QRectF &rect, RtpVertZoomSel_t vertZoomSel, ZoomSource source, RealTimePlot *from)
{
    // A zero height, or a width under MinimumZoomWidth, counts as a click rather than a drag and
    // leaves both the view and the history untouched.
    if (rect.height() == 0 || rect.width() < MinimumZoomWidth)
        return;
    const double x0 = rect.x(), x1 = rect.x() + rect.width();
    const double y0 = rect.y(), y1 = rect.y() + rect.height();

    QVector<QRectF> step;
    for (RealTimePlot *plot : qAsConst(plots)) {
        if (plot->getPlotType() == RTP_OVERLAPPED_PLOT)
            continue;
        pushBackOldRect(plot->getPlot(), QwtPlot::yLeft, &step);
        plot->getPlot()->setAxisScale(QwtPlot::xBottom, x0, x1);
    }
    AnalysisPlot *overlapped = overlappedPlot->getPlot();
    pushBackOldRect(overlapped, QwtPlot::yLeft, &step);
    pushBackOldRect(overlapped, QwtPlot::yRight, &step);
    overlapped->setAxisScale(QwtPlot::xBottom, x0, x1);

    // The index is -1 when there is no sender plot or it is not in `plots`; the channel and VC
    // cases then change no y axis. The signal reports the index 1-based.
    const int index = from ? plots.indexOf(from) : -1;
    switch (source) {
    case ChannelZoom:
        if (index >= 0 && from->getPlotType() == RTP_CHANNEL_PLOT) {
            from->getPlot()->setAxisScale(QwtPlot::yLeft, y0, y1);
            emit currentYAxisChanged(index + 1, y0, y1);
        }
        break;
    case VcZoom:
        if (index >= 0 && from->getPlotType() == RTP_VC_PLOT)
            from->getPlot()->setAxisScale(QwtPlot::yLeft, y0, y1);
        break;
    case OverlappedZoom:
        if (vertZoomSel == RTP_VERT_ZOOM_LEFT) {
            overlapped->setAxisScale(QwtPlot::yLeft, y0, y1);
            emit currentYAxisChanged(1, y0, y1);
        } else if (vertZoomSel == RTP_VERT_ZOOM_RIGHT) {
            overlapped->setAxisScale(QwtPlot::yRight, y0, y1);
        } else if (vertZoomSel == RTP_VERT_ZOOM_BOTH) {
            // This is computed before the left axis is set, because followingInterval reads the
            // current scales. The right range is therefore derived from the old left range, the
            // old right range, and the new bottom and height.
            const QwtInterval right = utils::followingInterval(
                utils::currentScale(overlapped, QwtPlot::yLeft).interval(),
                utils::currentScale(overlapped, QwtPlot::yRight).interval(), y0, rect.height());
            overlapped->setAxisScale(QwtPlot::yLeft, y0, y1);
            overlapped->setAxisScale(QwtPlot::yRight, right.minValue(), right.maxValue());
            emit currentYAxisChanged(1, y0, y1);
        }
        break;
    }

    // The new time window is the rectangle's width. The step is pushed only after every axis has
    // been recorded and changed.
    timeWindow = rect.width();
    zoomHistory.append(step);
    emit pushTimeWindow(rect.width());
    replotAll();
}

// Puts back one saved step. The counter c advances only on non-overlapped plots, so it matches the
// push order. step.value returns an empty rectangle past the end, for example when there are more
// plots than when the step was saved. The overlapped x range comes from its left rectangle, and
// the time window from the right rectangle's width, which was saved with the same x range.
void PlotTab::restoreZoomStep(const QVector<QRectF> &step)
{
    int c = 0;
    for (int i = 0; i < plots.size(); ++i) {
        if (plots[i]->getPlotType() == RTP_OVERLAPPED_PLOT)
            continue;
        const QRectF r = step.value(c++);
        AnalysisPlot *plot = plots[i]->getPlot();
        plot->setAxisScale(QwtPlot::yLeft, r.y(), r.y() + r.height());
        plot->setAxisScale(QwtPlot::xBottom, r.x(), r.x() + r.width());
        emit currentYAxisChanged(i + 1, r.y(), r.y() + r.height());
    }
    const QRectF left = step.value(c), right = step.value(c + 1);
    AnalysisPlot *overlapped = overlappedPlot->getPlot();
    overlapped->setAxisScale(QwtPlot::yLeft, left.y(), left.y() + left.height());
    overlapped->setAxisScale(QwtPlot::xBottom, left.x(), left.x() + left.width());
    overlapped->setAxisScale(QwtPlot::yRight, right.y(), right.y() + right.height());
    timeWindow = right.width();
}

// Undoes the last zoom, since the newest step holds the view from before that zoom.
void PlotTab::zoomOut()
{
    if (zoomHistory.isEmpty())
        return;
    restoreZoomStep(zoomHistory.last());
    zoomHistory.removeLast();
    emit pushTimeWindow(timeWindow);
    replotAll();
}

// Returns to the view from before the first zoom in history, then drops every step.
void PlotTab::onZoomResetRequest()
{
    if (zoomHistory.isEmpty())
        return;
    restoreZoomStep(zoomHistory.first());
    zoomHistory.clear();
    emit pushTimeWindow(timeWindow);
    replotAll();
}

// Scales the time window by factor while keeping the left edge: x 0..2 gives 0..1 with 0.5 and
// 0..4 with 2. The source is the overlapped plot while it is shown, otherwise the first plot,
// which must exist. Halving stops once the new width would fall under MinimumZoomWidth, because
// applyZoom refuses it; a zero y range is refused too.
void PlotTab::horzZoom(double factor)
{
    AnalysisPlot *source = (overlapShown() ? overlappedPlot : plots.first())->getPlot();
    const QwtScaleDiv x = utils::currentScale(source, QwtPlot::xBottom);
    const QwtScaleDiv y = utils::currentScale(source, QwtPlot::yLeft);
    // No plot asks: only the x axes change.
    applyZoom(QRectF(x.lowerBound(), y.lowerBound(), x.range() * factor, y.range()), RTP_VERT_ZOOM_LEFT,
              ChannelZoom, nullptr);
}

void PlotTab::horzZoomIn()
{
    horzZoom(0.5);
}

void PlotTab::horzZoomOut()
{
    horzZoom(2);
}

// Each entry connects the activation of a shortcut made by the shared ShortKeys instance to a slot
// of this tab. Plain plus and minus, and Ctrl with the page keys, act on channel plots. Shift acts
// on VC plots, and Ctrl with plus or minus acts on the time axis.
void PlotTab::addShortKeys()
{
    const struct
    {
        QKeySequence key;
        void (PlotTab::*slot)();
    } table[] = {
        {QKeySequence(Qt::Key_Plus), &PlotTab::zoomInByShortkey},
        {QKeySequence(Qt::Key_Minus), &PlotTab::zoomOutByShortkey},
        {QKeySequence(Qt::CTRL + Qt::Key_PageUp), &PlotTab::moveUpByShortkey},
        {QKeySequence(Qt::CTRL + Qt::Key_PageDown), &PlotTab::moveDownByShortkey},
        {QKeySequence(Qt::SHIFT + Qt::Key_Plus), &PlotTab::zoomVcInByShortkey},
        {QKeySequence(Qt::SHIFT + Qt::Key_Minus), &PlotTab::zoomVcOutByShortkey},
        {QKeySequence(Qt::SHIFT + Qt::Key_PageUp), &PlotTab::moveVcUpByShortkey},
        {QKeySequence(Qt::SHIFT + Qt::Key_PageDown), &PlotTab::moveVcDownByShortkey},
        {QKeySequence(Qt::CTRL + Qt::Key_R), &PlotTab::resetAxisByShortkey},
        {QKeySequence(Qt::CTRL + Qt::Key_Plus), &PlotTab::horzZoomIn},
        {QKeySequence(Qt::CTRL + Qt::Key_Minus), &PlotTab::horzZoomOut},
    };
    ShortKeys &keys = ShortKeys::getInstance();
    for (const auto &entry : table)
        connect(keys.addShortKey(entry.key), &QShortcut::activated, this, entry.slot);
}

namespace {

// The overlapped plot while it is shown, else every plot of the kind.
template <class F, class G>
void byLayout(bool overlap, RealTimePlot *overlapped, const QVector<RealTimePlot *> &plots, RtpType_t kind,
              F onOverlapped, G onEach)
{
    // While the overlapped plot is shown, only it is acted on and the separate plots are skipped.
    if (overlap) {
        onOverlapped(overlapped);
        return;
    }
    for (RealTimePlot *plot : plots)
        if (plot->getPlotType() == kind)
            onEach(plot);
}

// Wraps a member slot as a callable that takes the plot, so byLayout can run it on any
// RealTimePlot.
auto call(void (RealTimePlot::*slot)())
{
    return [slot](RealTimePlot *plot) { (plot->*slot)(); };
}

auto call(void (RealTimePlot::*move)(QwtPlot::Axis), QwtPlot::Axis axis)
{
    return [move, axis](RealTimePlot *plot) { (plot->*move)(axis); };
}

} // namespace

void PlotTab::zoomInByShortkey()
{
    byLayout(overlapShown(), overlappedPlot, plots, RTP_CHANNEL_PLOT, call(&RealTimePlot::onVertLeftZoomIn),
             call(&RealTimePlot::onVertLeftZoomIn));
}

void PlotTab::zoomOutByShortkey()
{
    byLayout(overlapShown(), overlappedPlot, plots, RTP_CHANNEL_PLOT, call(&RealTimePlot::onVertLeftZoomOut),
             call(&RealTimePlot::onVertLeftZoomOut));
}

void PlotTab::moveUpByShortkey()
{
    byLayout(overlapShown(), overlappedPlot, plots, RTP_CHANNEL_PLOT, call(&RealTimePlot::moveUp, QwtPlot::yLeft),
             call(&RealTimePlot::moveUp, QwtPlot::yLeft));
}

void PlotTab::moveDownByShortkey()
{
    byLayout(overlapShown(), overlappedPlot, plots, RTP_CHANNEL_PLOT, call(&RealTimePlot::moveDown, QwtPlot::yLeft),
             call(&RealTimePlot::moveDown, QwtPlot::yLeft));
}

// VC shortcuts act on the overlapped plot's right axis, but on the left axis of separate VC plots.
void PlotTab::zoomVcInByShortkey()
{
    byLayout(overlapShown(), overlappedPlot, plots, RTP_VC_PLOT, call(&RealTimePlot::onVertRightZoomIn),
             call(&RealTimePlot::onVertLeftZoomIn));
}

void PlotTab::zoomVcOutByShortkey()
{
    byLayout(overlapShown(), overlappedPlot, plots, RTP_VC_PLOT, call(&RealTimePlot::onVertRightZoomOut),
             call(&RealTimePlot::onVertLeftZoomOut));
}

void PlotTab::moveVcUpByShortkey()
{
    byLayout(overlapShown(), overlappedPlot, plots, RTP_VC_PLOT, call(&RealTimePlot::moveUp, QwtPlot::yRight),
             call(&RealTimePlot::moveUp, QwtPlot::yLeft));
}

void PlotTab::moveVcDownByShortkey()
{
    byLayout(overlapShown(), overlappedPlot, plots, RTP_VC_PLOT, call(&RealTimePlot::moveDown, QwtPlot::yRight),
             call(&RealTimePlot::moveDown, QwtPlot::yLeft));
}

// The overlapped view resets both axes. Otherwise every plot in `plots` except plain ones resets
// its left axis.
void PlotTab::resetAxisByShortkey()
{
    if (overlapShown()) {
        overlappedPlot->resetScale(RTP_VERT_ZOOM_BOTH);
        return;
    }
    for (RealTimePlot *plot : qAsConst(plots))
        if (plot->getPlotType() != RTP_PLAIN_PLOT)
            plot->resetScale(RTP_VERT_ZOOM_LEFT);
}
