/*
 * A ValueOffsetBinaryWidget that sets up its announcements once its base is built.
 */
#include "acquisition/controls/TrialOffsetBinaryWidget.h"

TrialOffsetBinaryWidget::TrialOffsetBinaryWidget(ConfigDialog *dock, ValueGroupConfig *group)
    : ValueOffsetBinaryWidget(dock, group)
{
    setUpAnnouncements();
}
