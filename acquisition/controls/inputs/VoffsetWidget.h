#pragma once

#include "acquisition/controls/inputs/TrialSignAbsWidget.h"

// A holding-voltage control that adds a channel's voltage offset to what it
// sends (not to what it shows). Only groups without decade bits carry it right.
class VoffsetWidget : public TrialSignAbsWidget
{
    Q_OBJECT

public:
    VoffsetWidget(ProtocolValues *values, ValueGroupConfig *group, double offset);

    std::vector<CONF_MASK> getMasks() override;

    double getOffset() const { return offset; }
    int getOffsetSteps() const { return offsetSteps; }

private:
    double offset;
    int offsetSteps;
};
