#include "acquisition/controls/inputs/TrialSignAbsWidget.h"

TrialSignAbsWidget::TrialSignAbsWidget(ConfigDialog *dock, ValueGroupConfig *group)
    : ValueSignAbsWidget(dock, group)
{
    setUpAnnouncements();
}

TrialSignAbsWidget::TrialSignAbsWidget(TrialSignAbsWidget *other)
    : TrialSignAbsWidget(other->getConfigDialog(), other->getConfig())
{
}
