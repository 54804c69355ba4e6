/*
 * Folds like its base; onInfoDataChanged retitles it as title, " - ", info, e.g. "Range - 2 nA",
 * ignoring the int.
 */
#include "acquisition/controls/widgets/CollapsibleRadioSection.h"

#include <QToolButton>

CollapsibleRadioSection::CollapsibleRadioSection(const QString &title, int animationDuration, QWidget *parent)
    : CollapsibleSection(title, animationDuration, parent)
{
}

void CollapsibleRadioSection::onInfoDataChanged(QString info, int)
{
    toggleButton->setText(title + " - " + info);
}
