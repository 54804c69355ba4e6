#pragma once

#include "acquisition/controls/inputs/ValueSignAbsWidget.h"

// A sign-and-magnitude control that announces a committed change of its index.
class TrialSignAbsWidget : public ValueSignAbsWidget
{
    Q_OBJECT

public:
    TrialSignAbsWidget(ProtocolValues *values, ValueGroupConfig *group);
    // An independent control for the same protocol values and group, at the group's default.
    explicit TrialSignAbsWidget(TrialSignAbsWidget *other);
};
