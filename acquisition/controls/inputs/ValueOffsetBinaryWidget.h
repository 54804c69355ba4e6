#pragma once

#include "acquisition/controls/inputs/ValueWidget.h"

// A value control in the offset-binary encoding.
class ValueOffsetBinaryWidget : public ValueWidget
{
    Q_OBJECT

public:
    ValueOffsetBinaryWidget(ProtocolValues *values, ValueGroupConfig *group);
};
