#pragma once

#include "acquisition/controls/widgets/CollapsibleSection.h"

// The section of a value group: it opens once and stays open.
class CollapsibleValueSection : public CollapsibleSection
{
public:
    explicit CollapsibleValueSection(const QString &title, int animationDuration = 100, QWidget *parent = nullptr);

    void finalize() override;
};
