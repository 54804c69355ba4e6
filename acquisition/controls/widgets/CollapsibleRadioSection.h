#pragma once

#include "acquisition/controls/widgets/CollapsibleSection.h"

// The section of a radio group: its title also shows the group's current choice.
class CollapsibleRadioSection : public CollapsibleSection
{
    Q_OBJECT
public:
    explicit CollapsibleRadioSection(const QString &title, int animationDuration = 100,
                                     QWidget *parent = nullptr);

public slots:
    void onInfoDataChanged(QString info, int);
};
