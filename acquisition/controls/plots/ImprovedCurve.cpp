/*
 * Sets a curve's pen, or a circle symbol, from its type at construction and again whenever a
 * colour is set. The copy constructor rebuilds the look from type and size and then copies the
 * points one by one. Because of this, the copy starts with its type's default colour.
 */
#include "acquisition/controls/plots/ImprovedCurve.h"

#include <QPen>
#include <QVector>
#include <qwt_symbol.h>

namespace {
constexpr int CircleDiameter = 9;
constexpr int CircleOutline = 3;

// Returns a new symbol on each call, so setColor builds a fresh circle rather than recolouring the
// old one.
QwtSymbol *circle(const QColor &color)
{
    return new QwtSymbol(QwtSymbol::Ellipse, QBrush(color), QPen(color, CircleOutline),
                         QSize(CircleDiameter, CircleDiameter));
}
}

ImprovedCurve::ImprovedCurve(CurveType_t type, double size)
    : QwtPlotCurve(QString()), curveType(type), size(size)
{
    buildLook();
}

ImprovedCurve::ImprovedCurve(const ImprovedCurve &other)
    : QwtPlotCurve(QString()), curveType(other.curveType), size(other.size)
{
    buildLook();
    QVector<QPointF> points;
    points.reserve(int(other.dataSize()));
    for (size_t i = 0; i < other.dataSize(); ++i)
        points << other.sample(i);
    setSamples(points);
}

void ImprovedCurve::buildLook()
{
    switch (curveType) {
    case SolidCurve:
    case LineCurve:
        setPen(QPen(Qt::blue, size, Qt::SolidLine));
        break;
    // Red is only the starting colour here; setColor gives type 1 the chosen colour with the same
    // dash style.
    case DashedRedCurve:
        setPen(QPen(Qt::red, size, Qt::DashLine));
        break;
    case DottedCurve:
        setPen(QPen(Qt::blue, size, Qt::DotLine));
        break;
    case DashedCurve:
        setPen(QPen(Qt::blue, size, Qt::DashLine));
        break;
    case CircleCurve:
        setStyle(QwtPlotCurve::NoCurve);
        setSymbol(circle(Qt::blue));
        break;
    }
}

void ImprovedCurve::setColor(const QColor &newColor)
{
    color = newColor;
    switch (curveType) {
    case SolidCurve:
    case LineCurve:
        setPen(QPen(color, size, Qt::SolidLine));
        break;
    case DashedRedCurve:
    case DashedCurve:
        setPen(QPen(color, size, Qt::DashLine));
        break;
    case DottedCurve:
        setPen(QPen(color, size, Qt::DotLine));
        break;
    case CircleCurve:
        setSymbol(circle(color));
        break;
    }
}
