/*
 * Gives a value control a sign-and-magnitude manager built from its group.
 */
#include "acquisition/controls/inputs/ValueSignAbsWidget.h"

#include "acquisition/controls/encodings/ValueManager.h"

ValueSignAbsWidget::ValueSignAbsWidget(ProtocolValues *values, ValueGroupConfig *group)
    : ValueWidget(values, group, new ValueSignAbsManager(group))
{
}
