#include "acquisition/controls/inputs/ValueSignAbsWidget.h"

#include "acquisition/controls/encodings/ValueManager.h"

ValueSignAbsWidget::ValueSignAbsWidget(ConfigDialog *dock, ValueGroupConfig *group)
    : ValueWidget(dock, group, new ValueSignAbsManager(group))
{
}
