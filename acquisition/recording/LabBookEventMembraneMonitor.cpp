#include "acquisition/recording/LabBookEventMembraneMonitor.h"

#include <QStringList>

LabBookEventMembraneMonitor::LabBookEventMembraneMonitor()
    : LabBookEvent(LBK_MEMBRANE_MONITOR)
{
}

QString LabBookEventMembraneMonitor::buildString()
{
    return line({QStringLiteral("Membrane Monitor"), "Channel switched off: " + integer(channel)});
}

QString LabBookEventMembraneMonitor::buildShortString()
{
    return "Ch: " + integer(channel);
}
