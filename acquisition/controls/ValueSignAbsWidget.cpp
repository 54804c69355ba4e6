/*
 * A value widget whose value handling is given to a ValueSignAbsManager made for the same group.
 */
#include "acquisition/controls/ValueSignAbsWidget.h"

#include "acquisition/controls/ValueManager.h"

ValueSignAbsWidget::ValueSignAbsWidget(ConfigDialog *dock, ValueGroupConfig *group)
    : ValueWidget(dock, group, new ValueSignAbsManager(group))
{
}
