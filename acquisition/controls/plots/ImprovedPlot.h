#pragma once

#include <QPointF>
#include <QRectF>
#include <QVector>
#include <qwt_plot.h>

class ConversionScaleDraw;
class QwtPlotPicker;
class QwtTextLabel;

// A plot with its own zoom handling: a left drag zooms into a rectangle, or into
// one axis when the drag is nearly horizontal or vertical; every zoom pushes the
// previous view; a right click goes back one view, a right double click to the
// first; the wheel pans the left axis. Corner labels show a title and the units,
// and the tick density follows the plot's size.
class ImprovedPlot : public QwtPlot
{
    Q_OBJECT
public:
    enum ZoomKind { RectZoom = 0, HorizontalZoom = 1, VerticalZoom = 2 };

    explicit ImprovedPlot(QWidget *parent = nullptr, const QString &title = QString(),
                          const QString &unit = QString());

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    void setTitle(const QString &title);
    void setXUnit(const QString &unit);
    void setYUnit(const QString &unit);
    QString getXUnit() const;
    QString getYUnit() const;

    // While set, zooms leave the bottom axis unchanged.
    void blockXAxis(bool block);
    void shiftVertAxis(QwtPlot::Axis axis, double delta);

    // Views are (x start, y start, x width, y width) in plot coordinates.
    void pushZoomStack();
    void pushZoomStack(const QRectF &view);
    QRectF popZoomStack();
    void clearZoomStack();
    bool isEmptyZoomStack() const;
    QRectF resetZoomStack();

signals:
    void xAxisZoomed(double start, double width);
    void zoomPopped(double start, double width);
    void zoomReset(double start, double width);

public slots:
    void onZoomInRequest(QRectF rect, bool synchOtherPlots);
    void onHorzZoomInRequest(QRectF rect, bool synchOtherPlots);
    void onVertZoomInRequest(QRectF rect, bool synchOtherPlots);
    void onVertZoomFullRequest(bool synchOtherPlots);
    void onZoomOutRequest(bool synchOtherPlots);
    void onZoomResetRequest(bool synchOtherPlots);

protected:
    // Called after every change of the bottom axis with its new width.
    virtual void recomputeXAxisFactor(double xWidth);
    ConversionScaleDraw *xScaleDraw() const { return xAxisScaleDraw; }

    void resizeEvent(QResizeEvent *event) override;
    void drawCanvas(QPainter *painter) override;
    void wheelEvent(QWheelEvent *event) override;

    bool keepAutoscale = false;

private slots:
    void onDragAppended(const QPointF &pos);
    void onDragMoved(const QPointF &pos);
    void onDragSelected(const QRectF &rect);

private:
    // Tick counts from the size, corner labels over the canvas. Replots only when
    // the tick counts change (a replot after every paint would never stop).
    void updateTicksAndLabels(bool deferReplot);
    void applyView(const QRectF &view);
    void fixScalesToCurrent();
    double xStart() const;
    double xWidth() const;

    QwtPlotPicker *zoomPicker = nullptr;
    QwtPlotPicker *zoomOutPicker = nullptr;
    QwtPlotPicker *resetPicker = nullptr;
    int zoomKind = RectZoom;
    double dragAspectFactor = 1.0;
    QPointF dragStart;
    QwtTextLabel *cornerTitleLabel = nullptr;
    QwtTextLabel *xUnitLabel = nullptr;
    QwtTextLabel *yUnitLabel = nullptr;
    int xTickCount = 0;
    int yTickCount = 0;
    bool xAxisBlocked = false;
    ConversionScaleDraw *xAxisScaleDraw = nullptr;
    QVector<QRectF> zoomStack;
};
