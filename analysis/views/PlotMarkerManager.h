#pragma once

#include "analysis/views/IPlotMarkerManager.h"

#include <QMap>

class MarkerPicker;
class MarkerStore;
class PlotMarker;
class QwtPlot;

// Draws a recording's markers on the current plot, filters them by type, by
// channel and globally, and highlights one. A marker is shown only when its
// type, its channel and the global switch all allow it.
class PlotMarkerManager : public IPlotMarkerManager
{
    Q_OBJECT
public:
    // The store may be null: a recording without a lab book has no markers.
    // The manager lives as long as the plot it draws on.
    PlotMarkerManager(QwtPlot *plot, MarkerStore *store);

    bool MarkersAreLoaded() override { return markersLoaded; }
    QList<Marker *> GetMarkers(bool visible, bool hidden) override;
    Marker *GetHighlightedMarker() override;
    MarkerType GetFilteredType() override { return filteredType; }
    int GetFilteredChannel() override { return filteredChannel; }

    PlotMarker *getPlotMarker(Marker *marker) const { return plotMarkers.value(marker, nullptr); }
    MarkerPicker *getPicker() const { return picker; }
    // Where a marker stands: seconds from the recording's start (0 when its time did not read).
    static double timeOf(const Marker *marker);

public slots:
    void HighlightSingleType(Marker_t type = Marker_t(10)) override;
    void SetVisibilityForType(bool visible, bool hide_other, Marker_t type = Marker_t(10)) override;
    void SetVisibilityForChannel(bool visible, bool hide_other, int channel = 0) override;
    void SetGlobalVisibility(bool visibility) override;
    void OnMarkerSelected(Marker *marker) override;

private:
    void UpdateMarkerStatus();

    MarkerStore *store;
    QwtPlot *plot;
    bool markersLoaded;
    QMap<Marker *, PlotMarker *> plotMarkers;
    QMap<int, bool> typeVisible;
    QMap<int, bool> channelVisible;
    bool globalVisible = true;
    MarkerType filteredType = MarkerType(10);
    int filteredChannel = 0;
    MarkerPicker *picker = nullptr;
};
