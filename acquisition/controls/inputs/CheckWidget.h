#pragma once

#include "acquisition/controls/inputs/MaskObject.h"

#include <QCheckBox>

class CheckGroupConfig;

// One box of a check group: contributes its register assignment while checked.
class CheckWidget : public QCheckBox, public MaskObject
{
public:
    explicit CheckWidget(CONF_MASK mask);
    // Component `component` of `group`: its mask, its name, checked when its value is 1.
    CheckWidget(CheckGroupConfig *group, int component);

    CONF_MASK getMask() override;
    std::vector<CONF_MASK> getMasks() override;
    bool isAvailable() override;

private:
    CONF_MASK mask;
};
