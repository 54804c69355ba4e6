#pragma once

#include <QColor>
#include <qwt_plot_curve.h>

// A plot curve whose look is chosen by its type.
class ImprovedCurve : public QwtPlotCurve
{
public:
    enum CurveType_t {
        SolidCurve = 0,      // solid blue line
        DashedRedCurve = 1,  // dashed red line until a colour is set
        LineCurve = 2,       // solid blue line
        DottedCurve = 3,     // dotted blue line
        DashedCurve = 4,     // dashed blue line
        CircleCurve = 5      // no line: filled circles
    };

    ImprovedCurve(CurveType_t type, double size);
    // Takes the type, the size and a copy of the points (not the colour).
    ImprovedCurve(const ImprovedCurve &other);
    ImprovedCurve &operator=(const ImprovedCurve &) = delete;

    void setColor(const QColor &color);
    QColor getColor() const { return color; }
    CurveType_t getCurveType() const { return curveType; }
    double getSize() const { return size; }

private:
    void buildLook();

    CurveType_t curveType;
    QColor color = Qt::blue;
    double size;
};
