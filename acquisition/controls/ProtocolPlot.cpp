/*
 * An ImprovedPlot that turns keepAutoscale on as soon as it is built.
 */
#include "acquisition/controls/ProtocolPlot.h"

ProtocolPlot::ProtocolPlot(QWidget *parent, const QString &title, const QString &unit)
    : ImprovedPlot(parent, title, unit)
{
    keepAutoscale = true;
}
