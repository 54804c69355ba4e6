#include "analysis/views/PlotMarker.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTextOption>
#include <limits>
#include <qwt_plot.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

namespace {

// The highlighted marker's label: a box at its point, moved inside the
// canvas, its text wrapped to the canvas's width, so it is read whole
// wherever the traces lie. Only while the marker's line is on the canvas.
class MarkerLabel : public QwtPlotMarker
{
protected:
    void draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
              const QRectF &canvasRect) const override
    {
        const QPointF at(xMap.transform(xValue()), yMap.transform(yValue()));
        if (at.x() < canvasRect.left() || at.x() > canvasRect.right())
            return;
        constexpr double Pad = 5;
        const QString text = label().text();
        QTextOption option(Qt::AlignCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        const double widest = qMax(1.0, canvasRect.width() - 2 * Pad);
        const QRectF measured = painter->boundingRect(QRectF(0, 0, widest, 1e6), text, option);
        // An empty text still gets a box of one line.
        const QSizeF size(qMin(measured.width(), widest) + 2 * Pad,
                          qMax(measured.height(), double(painter->fontMetrics().height())));
        const QRectF box = PlotMarker::labelBox(size, at, canvasRect);
        painter->save();
        painter->setClipRect(box, Qt::IntersectClip);
        if (const QwtSymbol *frame = symbol()) {
            painter->setBrush(frame->brush());
            painter->setPen(frame->pen());
        }
        // The frame's lower and right lines inside the box.
        painter->drawRect(box.adjusted(0, 0, -1, -1));
        painter->setPen(Qt::black);
        painter->drawText(box.adjusted(Pad, 0, -Pad, 0), text, option);
        painter->restore();
    }
};

} // namespace

PlotMarker::PlotMarker(QList<QStringList> lines)
    : PlotMarker(QColor(255, 213, 0), QColor(255, 104, 232), std::move(lines))
{
}

PlotMarker::PlotMarker(QColor defaultColor, QColor selectedColor, QList<QStringList> lines)
    : defaultColor(defaultColor), selectedColor(selectedColor), labelLines(std::move(lines)),
      labelMarker(new MarkerLabel)
{
    labelMarker->setVisible(false);
}

void PlotMarker::attach(QwtPlot *plot)
{
    setLineStyle(QwtPlotMarker::NoLine);
    setSymbol(new QwtSymbol(QwtSymbol::VLine, QBrush(defaultColor),
                            QPen(defaultColor, 2.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin),
                            QSize(0, plot->maximumHeight())));

    const QString text = ElideText(labelLines);
    labelSize = QSize(textWidth(text), textHeight(text));
    labelMarker->setSymbol(
        new QwtSymbol(QwtSymbol::Rect, QBrush(QColor(255, 255, 255, 200)), QPen(Qt::black), labelSize));
    labelMarker->setValue(value());
    labelMarker->setLabel(QwtText(text));

    // Labels above markers, markers above curves.
    setZ(std::numeric_limits<double>::max() / 2);
    labelMarker->setZ(std::numeric_limits<double>::max());
    QwtPlotMarker::attach(plot);
    labelMarker->attach(plot);
}

void PlotMarker::ShowLabel(bool on)
{
    labelMarker->setVisible(on);
}

void PlotMarker::vertShift(double dy)
{
    labelMarker->setYValue(labelMarker->yValue() + dy);
}

void PlotMarker::setVisible(bool on)
{
    QwtPlotMarker::setVisible(on);
    if (!on)
        labelMarker->setVisible(false);
}

void PlotMarker::setLineColor(const QColor &colour)
{
    const QwtSymbol *old = symbol();
    if (!old)
        return;
    QPen pen = old->pen();
    pen.setColor(colour);
    pen.setStyle(Qt::SolidLine);
    setSymbol(new QwtSymbol(old->style(), old->brush(), pen, old->size()));
}

// The line spans the whole canvas wherever the axis is: a line centred on
// y = 0 would leave the canvas once the traces lie far from 0.
void PlotMarker::draw(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &,
                      const QRectF &canvasRect) const
{
    const QwtSymbol *line = symbol();
    if (!line)
        return;
    const double x = xMap.transform(xValue());
    painter->save();
    painter->setPen(line->pen());
    painter->drawLine(QPointF(x, canvasRect.top()), QPointF(x, canvasRect.bottom()));
    painter->restore();
}

QString PlotMarker::ElideText(const QList<QStringList> &lines)
{
    // The first row (the absolute time) is left out.
    QStringList rows;
    for (int i = 1; i < lines.size(); ++i)
        rows << lines[i].join(QStringLiteral(": "));
    return lines.size() < 2 ? QString() : rows.join(QLatin1Char('\n'));
}

QRectF PlotMarker::labelBox(QSizeF size, const QPointF &at, const QRectF &canvas)
{
    size = size.boundedTo(canvas.size());
    QRectF box(QPointF(), size);
    box.moveCenter(at);
    box.moveLeft(qBound(canvas.left(), box.left(), canvas.right() - size.width()));
    box.moveTop(qBound(canvas.top(), box.top(), canvas.bottom() - size.height()));
    return box;
}

int PlotMarker::textWidth(const QString &text)
{
    const QFontMetrics metrics{QFont()};
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest + 10;
}

int PlotMarker::textHeight(const QString &text)
{
    return text.split(QLatin1Char('\n')).size() * QFontMetrics(QFont()).height();
}
