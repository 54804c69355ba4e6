#pragma once

#include <QMap>
#include <qwt_plot_picker.h>

class IPlotMarkerManager;
class Marker;
class PlotMarker;
class QwtPlot;

// Mouse and keys on the canvas for markers: a press with a modifier picks
// the nearest marker line within 10 pixels; Left and Right step through the
// shown markers, Up and Down move the label, Escape drops the highlight.
class MarkerPicker : public QwtPlotPicker
{
    Q_OBJECT
public:
    MarkerPicker(IPlotMarkerManager *manager, QwtPlot *plot, QMap<Marker *, PlotMarker *> *markers);

    bool eventFilter(QObject *watched, QEvent *event) override;

    // Un-lights the highlighted marker; without forget it stays the place
    // that Left and Right step from.
    void ResetHighlightedMarker(bool forget);
    void SelectMarker(Marker *marker);
    Marker *GetHighlightedMarker() const;

signals:
    void SelectedMarker(Marker *marker);

private:
    static constexpr double PickDistance = 10;

    void highlight(PlotMarker *marker);
    bool pick(const QPoint &position);
    void key(int key);
    void announce();
    Marker *markerOf(PlotMarker *drawn) const;

    IPlotMarkerManager *manager;
    QwtPlot *plot;
    QWidget *canvas; // compared only, never called: the filter outlives the plot's own part
    PlotMarker *highlighted = nullptr;
    PlotMarker *position = nullptr;
    QMap<Marker *, PlotMarker *> *markerMap;
};
