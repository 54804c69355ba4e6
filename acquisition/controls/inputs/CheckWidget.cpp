/*
 * Check boxes that stand for one register assignment each: getMasks yields the box's mask while it
 * is checked and nothing otherwise, so unchecking withdraws the assignment at the next read.
 */
#include "acquisition/controls/inputs/CheckWidget.h"

#include "acquisition/config/GuiConfig.h"

#include <QDebug>

CheckWidget::CheckWidget(CONF_MASK m)
    : QCheckBox(nullptr)
    , mask(m)
{
}

CheckWidget::CheckWidget(CheckGroupConfig *group, int i)
    : QCheckBox(nullptr)
    , mask(MaskObject::neutralMask())
{
    // An index without a mask leaves the neutral mask from the initializer in place.
    if (i >= 0 && i < GroupConfig::MaskCount)
        mask = group->masks[size_t(i)];
    else
        qCritical().noquote() << "Check component without a mask:" << group->name << i;
    setChecked(i >= 0 && i < group->values.size() && group->getValue(i) == 1.0f);
    if (i >= 0 && i < group->componentNames.size())
        setText(group->componentNames.at(i));
}

CONF_MASK CheckWidget::getMask()
{
    return mask;
}

std::vector<CONF_MASK> CheckWidget::getMasks()
{
    if (isAvailable())
        return {mask};
    return {};
}

bool CheckWidget::isAvailable()
{
    return isChecked();
}
