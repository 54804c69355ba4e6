/*
 * On finalize, opens the body with one title click, then blocks the title so the section stays
 * open.
 */
#include "acquisition/controls/widgets/CollapsibleCheckboxSection.h"

CollapsibleCheckboxSection::CollapsibleCheckboxSection(const QString &title, int animationDuration, QWidget *parent)
    : CollapsibleSection(title, animationDuration, parent)
{
}

void CollapsibleCheckboxSection::finalize()
{
    clickToggleButton();
    enableToggleButton(false);
}
