#pragma once

#include "analysis/files/Marker.h"

#include <QList>
#include <QObject>

// What the marker panes and the main window see of a view's marker drawing.
// Type 10 means all marker types, 9 none; channel 0 means all channels.
class IPlotMarkerManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool MarkersAreLoaded() = 0;
    virtual QList<Marker *> GetMarkers(bool visible, bool hidden) = 0;
    virtual Marker *GetHighlightedMarker() = 0;
    virtual MarkerType GetFilteredType() = 0;
    virtual int GetFilteredChannel() = 0;

public slots:
    virtual void HighlightSingleType(Marker_t type = Marker_t(10)) = 0;
    virtual void SetVisibilityForType(bool visible, bool hide_other, Marker_t type = Marker_t(10)) = 0;
    virtual void SetVisibilityForChannel(bool visible, bool hide_other, int channel = 0) = 0;
    virtual void SetGlobalVisibility(bool visibility) = 0;
    virtual void OnMarkerSelected(Marker *marker) = 0;

signals:
    void SelectedMarker(Marker *marker);
};
