#pragma once

#include "acquisition/controls/inputs/ValueWidget.h"

// A value control in the sign-and-magnitude encoding.
class ValueSignAbsWidget : public ValueWidget
{
    Q_OBJECT

public:
    ValueSignAbsWidget(ProtocolValues *values, ValueGroupConfig *group);
};
