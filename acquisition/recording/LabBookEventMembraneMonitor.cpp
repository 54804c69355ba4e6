/*
 * Builds the entry for a channel switched off by the membrane monitor: the line holds the format's
 * switched-off item and the channel, the tag only the channel.
 */
#include "acquisition/recording/LabBookEventMembraneMonitor.h"

#include "common/writers/LabBookFormat.h"

#include <QStringList>

LabBookEventMembraneMonitor::LabBookEventMembraneMonitor()
    : LabBookEvent(LBK_MEMBRANE_MONITOR)
{
}

QString LabBookEventMembraneMonitor::buildString()
{
    return line({QString(LabBookFormat::MembraneMonitor), LabBookFormat::ChannelSwitchedOffItem + integer(channel)});
}

QString LabBookEventMembraneMonitor::buildShortString()
{
    return "Ch: " + integer(channel);
}
