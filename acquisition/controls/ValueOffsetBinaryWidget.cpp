/*
 * A value widget whose value handling is given to a ValueOffsetBinaryManager made for the same
 * group.
 */
#include "acquisition/controls/ValueOffsetBinaryWidget.h"

#include "acquisition/controls/ValueManager.h"

ValueOffsetBinaryWidget::ValueOffsetBinaryWidget(ConfigDialog *dock, ValueGroupConfig *group)
    : ValueWidget(dock, group, new ValueOffsetBinaryManager(group))
{
}
