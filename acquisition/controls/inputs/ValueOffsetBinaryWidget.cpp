#include "acquisition/controls/inputs/ValueOffsetBinaryWidget.h"

#include "acquisition/controls/encodings/ValueManager.h"

ValueOffsetBinaryWidget::ValueOffsetBinaryWidget(ConfigDialog *dock, ValueGroupConfig *group)
    : ValueWidget(dock, group, new ValueOffsetBinaryManager(group))
{
}
