#pragma once

#include "analysis/files/MarkerType.h"

#include <QObject>

class Marker;
class QWidget;

// The marker panes as the main window drives them. Type 10 means all marker
// types, channel 0 all channels.
class IMarkerNavBar : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void SetVisible(bool visible) = 0;

public slots:
    virtual void OnVisibleMarkersChanged() = 0;
    virtual void OnProjectChanged() = 0;
    virtual void OnSelectedMarker(Marker *marker) = 0;
    virtual void SetSearchToolVisible(bool visible) = 0;
    virtual void SetInfoTableVisible(bool visible) = 0;

signals:
    void VisibleMarkersChanged(QWidget *source = nullptr, Marker_t type = Marker_t(10), int channel = 0);
    void SelectedMarker(Marker *marker);
};
