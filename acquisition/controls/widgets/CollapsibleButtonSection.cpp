/*
 * Opens its body at finalize, then turns the title into plain text whose clicks no longer fold it.
 */
#include "acquisition/controls/widgets/CollapsibleButtonSection.h"

CollapsibleButtonSection::CollapsibleButtonSection(const QString &title, int animationDuration, QWidget *parent)
    : CollapsibleSection(title, animationDuration, parent)
{
}

void CollapsibleButtonSection::finalize()
{
    clickToggleButton();
    enableToggleButton(false);
}
