/*
 * Sets up a trial sign-and-magnitude control; the copy takes only the other control's protocol
 * values and group.
 */
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"

TrialSignAbsWidget::TrialSignAbsWidget(ProtocolValues *values, ValueGroupConfig *group)
    : ValueSignAbsWidget(values, group)
{
    setUpAnnouncements();
}

TrialSignAbsWidget::TrialSignAbsWidget(TrialSignAbsWidget *other)
    : TrialSignAbsWidget(other->getProtocolValues(), other->getConfig())
{
}
