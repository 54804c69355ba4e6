/*
 * Makes an offset-binary control a trial control that announces committed index changes.
 */
#include "acquisition/controls/inputs/TrialOffsetBinaryWidget.h"

TrialOffsetBinaryWidget::TrialOffsetBinaryWidget(ProtocolValues *values, ValueGroupConfig *group)
    : ValueOffsetBinaryWidget(values, group)
{
    setUpAnnouncements();
}
