/*
 * Builds the I/V-graph entry for one channel: the conductance, the current offset and the reverse
 * potential, each with its unit. The line gives them six significant digits and the tag two
 * decimals.
 */
#include "acquisition/recording/LabBookEventIVGraph.h"

#include "common/writers/LabBookFormat.h"

#include <QStringList>

LabBookEventIVGraph::LabBookEventIVGraph()
    : LabBookEvent(LBK_IV_GRAPH)
{
}

QString LabBookEventIVGraph::buildString()
{
    // An invalid reverse potential is written as "-" while its unit stays, so the item keeps its
    // place and shape in the line.
    const QString v = reversePotentialValid ? g6(reversePotential) : QStringLiteral("-");
    return line({QString(LabBookFormat::IVGraph), LabBookFormat::ChannelItem + integer(channel),
                 valueItem(QStringLiteral("Conductance: "), conductance, conductanceUnit),
                 valueItem(QStringLiteral("Current Offset: "), currentOffset, currentOffsetUnit),
                 "Reverse Potential: " + v + " [" + reversePotentialUnit + "]"});
}

QString LabBookEventIVGraph::buildShortString()
{
    const QString v = reversePotentialValid ? f2(reversePotential) : QStringLiteral("-");
    return join({"Ch: " + integer(channel), "G: " + f2(conductance) + conductanceUnit,
                 "Ioff: " + f2(currentOffset) + currentOffsetUnit, "Vrev: " + v + reversePotentialUnit});
}
