#pragma once

#include "analysis/files/Marker.h"
#include "analysis/files/projects/ProjectEntityView.h"

#include <QRectF>
#include <QVector>

#include <functional>

class ControlledPlot;
class PlotMarkerManager;
class SectionLoader;

// The view of one opened recording: the current plot above the voltage plot
// and the time-axis buttons. Every zoom, slide, centring or revert becomes a
// request to the recording's section loader; the view redraws when the loader
// reports the window loaded. A request the loader refuses (it is busy, or the
// window is empty) leaves everything as it was, the saved y ranges included,
// so that they stay one to one with the loader's saved windows.
class ContentWidget : public ProjectEntityView
{
    Q_OBJECT
public:
    explicit ContentWidget(QWidget *parent = nullptr);
    // Shows the loader's first window at once. The loader is not owned.
    explicit ContentWidget(SectionLoader *loader);

    // A view built without one takes the loader's recording, as the
    // constructor above does.
    void setRecording(SectionLoader *loader);

    // The steps of the view's first drawing, for turns of the event loop of
    // their own: the current plot's traces worked out half by half, then each
    // plot drawn into its canvas's stored picture. Each does nothing once the
    // view is gone.
    QVector<std::function<void()>> firstDrawSteps();

    void loadPlotModels(SectionLoader *loader);
    void setEnabled(bool enabled);

    PlotMarkerManager *GetPlotMarkerManager() const { return markerManager; }
    ControlledPlot *getCurrentPlot() const { return currentPlot; }
    ControlledPlot *getVoltagePlot() const { return voltagePlot; }
    SectionLoader *getLoader() const { return loader; }

public slots:
    void replot();
    void onZoomXInButtonClick();
    void onZoomXOutButtonClick();
    void onSlideXLeftButtonClick();
    void onSlideXRightButtonClick();
    void onZoomXCursorsRequest();
    void onResetAllRequest();
    void onCenterXAxis(double xCent);
    void onRectZoomRequest(QRectF rect, ControlledPlot *plot);
    void onXRevertRequest();
    void scaleDivChanged();
    void alignVAxes(int axis);
    // Both canvases over the same pixels, so that one instant stands at one x.
    void alignCanvases();
    void channelSelected(const QVariant &info, bool on, int index);
    void OnMarkerSelected(Marker *marker);

signals:
    void saveSlidersPosition(double first, double second);
    void MarkerFiltered(QWidget *source, Marker_t type = Marker_t(10), int channel = 0);

private:
    // Loads [first, last) seconds; true when the loader took the request.
    bool loadSeconds(double first, double last);
    bool extendTo(long long edge);
    // Both plots, the voltage plot first.
    void repaintPlots(bool resetY);
    // The least extent an axis needs to show the labels of either plot, and
    // the one both plots give it now (-1 while they differ).
    double alignedExtent(int axis) const;
    double shownExtent(int axis) const;
    void pushYValues();
    double frequency() const;

    ControlledPlot *currentPlot = nullptr;
    ControlledPlot *voltagePlot = nullptr;
    SectionLoader *loader = nullptr;
    PlotMarkerManager *markerManager = nullptr;
    bool firstReplotPending = true;
    bool syncingScales = false;
    bool aligningCanvases = false;
};
