#pragma once

#include "acquisition/controls/plots/ImprovedPlot.h"

// The plot of the protocol previews: with its zoom stack empty it keeps fitting
// both axes to its curves.
class ProtocolPlot : public ImprovedPlot
{
    Q_OBJECT
public:
    explicit ProtocolPlot(QWidget *parent = nullptr, const QString &title = QString(),
                          const QString &unit = QString());
};
