#pragma once

#include "acquisition/controls/inputs/ValueOffsetBinaryWidget.h"

// An offset-binary control that announces a committed change of its index.
class TrialOffsetBinaryWidget : public ValueOffsetBinaryWidget
{
    Q_OBJECT

public:
    TrialOffsetBinaryWidget(ProtocolValues *values, ValueGroupConfig *group);
};
