#pragma once

#include <QList>
#include <QRect>
#include <QRectF>
#include <QVariant>
#include <QVector>
#include <qwt_plot.h>

class PlotModel;
class QwtLegend;
class QwtPlotCurve;
class QwtPlotItem;
class QwtPlotMarker;
class QwtPlotPicker;
class SpanLayout;

enum PlotCursor { FirstCursor = 0, SecondCursor = 1 };

// One half of a recording view: a curve per loaded channel window, drawn
// against the selected channel's offset, with a checkable legend, a grid, two
// cursor lines and a rubber band for zooming. The models belong to the
// section loader; the plot only reads them.
class Plot : public QwtPlot
{
    Q_OBJECT
public:
    Plot();
    ~Plot() override;

    void addModel(PlotModel *model, int index);
    void setOnChannels(QVector<int> channels);
    void refreshPlot();

    PlotModel *getModel(unsigned int index) const;
    QList<PlotModel *> getAllModels() const { return models; }
    QList<QwtPlotCurve *> getCurves() const { return curves; }
    QVector<int> getOnChannels() const { return onChannels; }
    int getChannelCount() const { return channelCount; }
    int getSelectedChannel() const { return selectedChannel; }
    QwtLegend *getLegend() const;
    QwtPlotMarker *getCursorMarker(PlotCursor cursor) const { return cursorMarkers[cursor]; }

    // Forgets the models; they stay with the loader that made them.
    void reset();
    void setSelectedChannel(int channel);
    void resetYScale(bool allChannels);
    // Places a cursor line at x; one outside the time axis is drawn at the edge
    // it lies beyond, marked as outside, until the axis holds it again.
    void setCursorPosition(PlotCursor cursor, double x);
    // -1 when the cursor lies before the time axis, 1 after it, 0 on it.
    int cursorSide(PlotCursor cursor) const;
    void setVerticalMarkersVisibility(bool visible);
    void showCurve(QwtPlotItem *item, bool on);

    // Keeps the canvas on screen within [left, end) (plot pixels), inside the room
    // the plot's own layout gives it, so that two plots can share one time axis;
    // an empty span lifts the bound. True when the bound changed.
    bool setCanvasSpan(int left, int end);
    // The canvas as the plot's own layout places it, before any bound.
    QRect naturalCanvasRect() const;
    void updateLayout() override;
    // Works out the covers of the traces [first, first + count) for the
    // canvas as laid out, so that its next drawing, unless something changes
    // before, only fills them.
    void prepareTraces(int first, int count);
    // Draws the items into the canvas's stored picture now, as laid out, so
    // that the canvas's next paint only shows the picture (unless a replot
    // or a resize drops it before).
    void drawAhead();

public slots:
    void rectZoom(const QRectF &rect);
    void selectCurve(const QVariant &info, bool checked, int index);
    void onPreferencesChanged();

signals:
    void onRectZoom(QRectF rect);
    void onPlotRefresh();
    // The plot placed its canvas, axes and legend anew.
    void layoutUpdated();

protected:
    void drawItems(QPainter *painter, const QRectF &canvasRect, const QwtScaleMap maps[axisCnt]) const override;

private:
    void generateCurves();
    void penCursors();
    // Curve, legend tick and model agree; no replot.
    void applyVisibility(QwtPlotItem *item, bool on);
    // Offset of the channel whose curve is drawn at its raw values.
    double referenceOffset() const;

    QList<PlotModel *> models;
    QList<QwtPlotCurve *> curves;
    QVector<int> onChannels{1};
    int channelCount = 1;
    int selectedChannel = 0;
    QwtPlotMarker *cursorMarkers[2];
    QwtPlotPicker *zoomPicker = nullptr;
    SpanLayout *spanLayout = nullptr;
};
