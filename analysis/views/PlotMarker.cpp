#include "analysis/views/PlotMarker.h"

#include <QFontMetrics>
#include <QPainter>
#include <limits>
#include <qwt_plot.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

PlotMarker::PlotMarker(QList<QStringList> lines)
    : PlotMarker(QColor(255, 213, 0), QColor(255, 104, 232), std::move(lines))
{
}

PlotMarker::PlotMarker(QColor defaultColor, QColor selectedColor, QList<QStringList> lines)
    : defaultColor(defaultColor), selectedColor(selectedColor), labelLines(std::move(lines)),
      labelMarker(new QwtPlotMarker)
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
