/*
 * Opens once at finalize; the click comes before disabling, while the title's signals still reach
 * toggle.
 */
#include "acquisition/controls/widgets/CollapsibleValueSection.h"

CollapsibleValueSection::CollapsibleValueSection(const QString &title, int animationDuration, QWidget *parent)
    : CollapsibleSection(title, animationDuration, parent)
{
}

void CollapsibleValueSection::finalize()
{
    clickToggleButton();
    enableToggleButton(false);
}
