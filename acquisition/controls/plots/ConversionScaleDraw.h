#pragma once

#include <qwt_scale_draw.h>

// A scale draw whose tick labels read value x factor (e.g. seconds shown as ms).
class ConversionScaleDraw : public QwtScaleDraw
{
public:
    explicit ConversionScaleDraw(double factor);

    QwtText label(double value) const override;
    void setConversionFactor(double factor);
    double getConversionFactor() const { return factor; }

private:
    double factor;
};
