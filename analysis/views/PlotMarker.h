#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSize>
#include <QStringList>
#include <qwt_plot_marker.h>

// One lab-book marker on the trace: a vertical line at its time, and a boxed
// label with its display rows shown while the marker is highlighted.
class PlotMarker : public QwtPlotMarker
{
public:
    explicit PlotMarker(QList<QStringList> lines);
    PlotMarker(QColor defaultColor, QColor selectedColor, QList<QStringList> lines);

    // Draws the line and places the label; both go to the plot, which owns them.
    void attach(QwtPlot *plot);

    QColor GetDefaultColor() const { return defaultColor; }
    QColor GetSelectedColor() const { return selectedColor; }
    void ShowLabel(bool on);
    void vertShift(double dy);

    // Hiding the marker hides its label; showing it leaves the label as it was.
    void setVisible(bool on) override;

    // The line's pen colour (width and style kept).
    void setLineColor(const QColor &colour);

    static QString ElideText(const QList<QStringList> &lines);
    // A label box of that size centred on the point, moved inside the canvas
    // and cut to it where larger.
    static QRectF labelBox(QSizeF size, const QPointF &at, const QRectF &canvas);
    static int textWidth(const QString &text);
    static int textHeight(const QString &text);

    QwtPlotMarker *getLabelMarker() const { return labelMarker; }
    QSize getLabelSize() const { return labelSize; }

protected:
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override;

private:
    QColor defaultColor;
    QColor selectedColor;
    QList<QStringList> labelLines;
    QwtPlotMarker *labelMarker;
    QSize labelSize{100, 300};
};
