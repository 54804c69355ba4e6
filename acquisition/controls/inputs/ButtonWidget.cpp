/*
 * Implements the three button behaviours with two flags: pending says whether getMasks hands out
 * the button's mask, and latched says whether it keeps doing so after being read. Every click
 * toggles pending, so a plain button reports its mask to one getMasks call, while check and zap
 * buttons report it until the next click turns pending off.
 */
#include "acquisition/controls/inputs/ButtonWidget.h"

#include "acquisition/config/GuiConfig.h"

#include <QDebug>

ButtonWidget::ButtonWidget(int informationNumber, int kind, bool initiallyOn, CONF_MASK m)
    : QPushButton(nullptr)
    , mask(m)
    , infoNumber(informationNumber)
{
    switch (kind) {
    case CheckButton:
        // pending starts equal to the checked state and both flip on each click, so the mask goes
        // out exactly while the button is checked.
        latched = true;
        setCheckable(true);
        pending = initiallyOn;
        setChecked(initiallyOn);
        connect(this, &QAbstractButton::clicked, this, &ButtonWidget::onSelected);
        break;
    case ZapButton:
        latched = true;
        break;
    // Any other kind value behaves as a plain button.
    default:
        latched = false;
        break;
    }
    // Connected before anything the dock adds, so pending already holds its new
    // value when a click applies the configuration.
    connect(this, &QAbstractButton::clicked, this, &ButtonWidget::onButtonClicked);
}

ButtonWidget *ButtonWidget::fromGroup(ButtonGroupConfig *group, int i)
{
    // Without a valid component index the button keeps the neutral mask, which changes nothing.
    CONF_MASK m = MaskObject::neutralMask();
    if (i >= 0 && i < GroupConfig::MaskCount)
        m = group->masks[size_t(i)];
    else
        qCritical().noquote() << "Button component without a mask:" << group->name << i;
    // Only a stored value of exactly 1 starts the button on.
    const bool on = i >= 0 && i < group->values.size() && group->getValue(i) == 1.0f;
    auto *w = new ButtonWidget(group->getInfoNumber(i), group->buttonType, on, m);
    if (i >= 0 && i < group->componentNames.size())
        w->setText(group->componentNames.at(i));
    return w;
}

CONF_MASK ButtonWidget::getMask()
{
    return mask;
}

std::vector<CONF_MASK> ButtonWidget::getMasks()
{
    if (!pending)
        return {};
    // A plain button's click is used up by the first read.
    if (!latched)
        pending = false;
    return {mask};
}

bool ButtonWidget::isAvailable()
{
    return true;
}

double ButtonWidget::getValue()
{
    return isChecked() ? 1.0 : 0.0;
}

void ButtonWidget::onButtonClicked()
{
    pending = !pending;
}

void ButtonWidget::onSelected()
{
    emit infoDataChanged(text() + (isChecked() ? ": enabled" : ": disabled"), infoNumber);
}
