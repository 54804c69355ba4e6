#pragma once

#include "acquisition/controls/widgets/CollapsibleSection.h"

// The section of a check-box group: it opens once and stays open.
class CollapsibleCheckboxSection : public CollapsibleSection
{
public:
    explicit CollapsibleCheckboxSection(const QString &title, int animationDuration = 100, QWidget *parent = nullptr);

    void finalize() override;
};
