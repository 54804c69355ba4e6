/*
 * Gives a value control an offset-binary manager built from its group.
 */
#include "acquisition/controls/inputs/ValueOffsetBinaryWidget.h"

#include "acquisition/controls/encodings/ValueManager.h"

ValueOffsetBinaryWidget::ValueOffsetBinaryWidget(ProtocolValues *values, ValueGroupConfig *group)
    : ValueWidget(values, group, new ValueOffsetBinaryManager(group))
{
}
