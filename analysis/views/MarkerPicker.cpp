/*
 * Lets the user pick markers on a plot canvas by filtering its events. A modified mouse press goes
 * to pick() and a key press to key(), and both end in announce(), which emits the highlighted
 * marker and replots. highlighted is the lit drawn marker, while position is where Left and Right
 * step from, so a highlight dropped by Escape still steers them. markerMap pairs each data marker
 * with its drawn one and is looked up both ways.
 */
#include "analysis/views/MarkerPicker.h"

#include "analysis/views/IPlotMarkerManager.h"
#include "analysis/views/PlotMarker.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>

MarkerPicker::MarkerPicker(IPlotMarkerManager *manager, QwtPlot *plot, QMap<Marker *, PlotMarker *> *markers)
    : QwtPlotPicker(plot->canvas()), manager(manager), plot(plot), canvas(plot->canvas()), markerMap(markers)
{
    // Strong focus and setFocus let the arrow keys reach this filter at once.
    canvas->installEventFilter(this);
    canvas->setFocusPolicy(Qt::StrongFocus);
    if (auto *plotCanvas = qobject_cast<QwtPlotCanvas *>(canvas))
        plotCanvas->setFocusIndicator(QwtPlotCanvas::ItemFocusIndicator);
    canvas->setFocus();
}

Marker *MarkerPicker::markerOf(PlotMarker *drawn) const
{
    // A linear search by value, giving null when the drawn marker is not in the map.
    return drawn ? markerMap->key(drawn, nullptr) : nullptr;
}

Marker *MarkerPicker::GetHighlightedMarker() const
{
    return markerOf(highlighted);
}

void MarkerPicker::highlight(PlotMarker *marker)
{
    highlighted = marker;
    position = marker;
    marker->setLineColor(marker->GetSelectedColor());
    // The raise is undone exactly by the 0.8 in ResetHighlightedMarker, since 1.25 times 0.8 is 1.
    marker->setZ(marker->z() * 1.25);
    marker->ShowLabel(true);
}

void MarkerPicker::ResetHighlightedMarker(bool forget)
{
    if (highlighted) {
        highlighted->setLineColor(highlighted->GetDefaultColor());
        highlighted->setZ(highlighted->z() * 0.8);
        highlighted->ShowLabel(false);
        position = highlighted;
        highlighted = nullptr;
    }
    if (forget)
        position = nullptr;
}

void MarkerPicker::SelectMarker(Marker *marker)
{
    ResetHighlightedMarker(true);
    if (PlotMarker *drawn = markerMap->value(marker, nullptr))
        highlight(drawn);
    plot->replot();
}

void MarkerPicker::announce()
{
    emit SelectedMarker(GetHighlightedMarker());
    plot->replot();
}

bool MarkerPicker::pick(const QPoint &press)
{
    const QwtScaleMap map = plot->canvasMap(QwtPlot::xBottom);
    const double clicked = map.invTransform(press.x());
    PlotMarker *nearest = nullptr;
    // Nearest by time among the visible markers; on a tie the one met first in map order stays.
    for (PlotMarker *drawn : *markerMap)
        if (drawn->isVisible() &&
            (!nearest || qAbs(drawn->xValue() - clicked) < qAbs(nearest->xValue() - clicked)))
            nearest = drawn;
    ResetHighlightedMarker(true);
    // Checked in pixels: a marker 7 pixels from the press is lit, while one 12 pixels away is not
    // and the highlight simply clears.
    if (nearest && qAbs(map.transform(nearest->xValue()) - press.x()) < PickDistance)
        highlight(nearest);
    announce();
    return true;
}

void MarkerPicker::key(int key)
{
    if (key == Qt::Key_Escape) {
        ResetHighlightedMarker(false);
        emit SelectedMarker(nullptr);
        plot->replot();
        return;
    }
    if (key == Qt::Key_Left || key == Qt::Key_Right) {
        QList<PlotMarker *> shown;
        for (PlotMarker *drawn : *markerMap)
            if (drawn->isVisible())
                shown << drawn;
        std::stable_sort(shown.begin(), shown.end(),
                         [](const PlotMarker *a, const PlotMarker *b) { return a->xValue() < b->xValue(); });
        const int count = shown.size();
        // Example with 5 shown markers: from g = 4, Right gives (4 + 5 + 1) % 5 = 0 and wraps to
        // the first; from g = 0, Left gives 4.
        const int g = shown.indexOf(highlighted ? highlighted : position);
        if (count > 0) {
            ResetHighlightedMarker(true);
            const int next = key == Qt::Key_Left ? (g + count - 1) % count : (g + count + 1) % count;
            highlight(shown[next]);
        }
    } else if ((key == Qt::Key_Up || key == Qt::Key_Down) && highlighted) {
        // A fifth of the visible y range: with the axis from -40 to 40 the step is 16.
        const double step = 0.2 * plot->axisInterval(QwtPlot::yLeft).width();
        highlighted->vertShift(key == Qt::Key_Up ? step : -step);
    }
    // Runs after every key, so the selection is sent again and the plot replotted even for keys
    // that changed nothing.
    announce();
}

bool MarkerPicker::eventFilter(QObject *watched, QEvent *event)
{
    // Only the user's presses are looked at: the events of a plot being torn
    // down (hide, leave) reach this filter after the plot is no longer one.
    const bool ours = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress;
    if (ours && watched == canvas && manager->MarkersAreLoaded()) {
        if (event->type() == QEvent::MouseButtonPress) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // A press without a modifier goes on to the base picker.
            if (mouse->modifiers() & Qt::KeyboardModifierMask)
                return pick(QPoint(qRound(mouse->localPos().x()), qRound(mouse->localPos().y())));
        } else if (event->type() == QEvent::KeyPress) {
            key(static_cast<QKeyEvent *>(event)->key());
            // While markers are loaded, every key press on the canvas stops here.
            return true;
        }
    }
    return QwtPlotPicker::eventFilter(watched, event);
}
