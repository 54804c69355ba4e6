#include "acquisition/controls/inputs/TrialOffsetBinaryWidget.h"

TrialOffsetBinaryWidget::TrialOffsetBinaryWidget(ConfigDialog *dock, ValueGroupConfig *group)
    : ValueOffsetBinaryWidget(dock, group)
{
    setUpAnnouncements();
}
