/*
 * Sets keepAutoscale so zooming out past the first view leaves autoscale on.
 */
#include "acquisition/controls/plots/ProtocolPlot.h"

ProtocolPlot::ProtocolPlot(QWidget *parent, const QString &title, const QString &unit)
    : ImprovedPlot(parent, title, unit)
{
    keepAutoscale = true;
}
