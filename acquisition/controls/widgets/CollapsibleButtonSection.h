#pragma once

#include "acquisition/controls/widgets/CollapsibleSection.h"

// The section of a button group: it opens once and stays open.
class CollapsibleButtonSection : public CollapsibleSection
{
public:
    explicit CollapsibleButtonSection(const QString &title, int animationDuration = 100, QWidget *parent = nullptr);

    void finalize() override;
};
