/*
 * Binds a spin box to a value manager, which holds the encoded value and its register index while
 * the spin box only shows it. Every set goes through the manager and then showManagerValue, and
 * getMasksbyIndex turns the index into the group's records. After setUpAnnouncements, a commit
 * snaps the typed text, compares the index with the last one announced, and records and announces
 * only on a change.
 */
#include "acquisition/controls/inputs/ValueWidget.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/encodings/ValueManager.h"
#include "acquisition/controls/inputs/ProtocolValues.h"


#include <algorithm>
#include <cmath>

ValueWidget::ValueWidget(ProtocolValues *values, ValueGroupConfig *group, ValueManager *m)
    : QDoubleSpinBox(nullptr)
    , protocolValues(values)
    , config(group)
    , manager(m)
{
    // As a QObject child, the manager is deleted together with the spin box.
    manager->setParent(this);
    // Typed values reach the manager at once; values the control shows itself
    // come from the manager and are not fed back (that would lose the -0 rung).
    connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) {
        if (!showing)
            manager->setClosestValue(v);
    });
    // Limits and step come from the manager, so the spin box clamps typed text to the range the
    // encoding reports.
    setMinimum(manager->getMinimum());
    setMaximum(manager->getMaximum());
    setSingleStep(manager->getStep());
    setDecimals(config->decimals);
    manager->setClosestValue(defaultFromGroup());
    showManagerValue();
}

double ValueWidget::defaultFromGroup() const
{
    return config->values.isEmpty() ? 0.0 : double(config->getValue(0));
}

void ValueWidget::showManagerValue()
{
    // Two rounds at most: the second starts from a value the spin box can show.
    for (int round = 0; round < 2; ++round) {
        const double v = manager->getValue();
        showing = true;
        setValue(v);
        showing = false;
        const double shown = value();
        // Half a unit of the last shown decimal: 0.5 with 0 decimals, 0.05 with 1; a smaller gap
        // is only display rounding.
        const double halfUnit = 0.5 * std::pow(10.0, -decimals());
        if (std::fabs(shown - v) < halfUnit)
            return;
        // Example: a default of 0 under a minimum of 2 is shown as 2, so the manager moves to 2
        // and the second round matches.
        manager->setClosestValue(shown);
    }
    showing = true;
    setValue(manager->getValue());
    showing = false;
}

void ValueWidget::stepBy(int steps)
{
    manager->stepBy(steps);
    showManagerValue();
}

CONF_MASK ValueWidget::getMask()
{
    return MaskObject::neutralMask();
}

std::vector<CONF_MASK> ValueWidget::getMasks()
{
    return getMasksbyIndex(manager->getIndex());
}

bool ValueWidget::isAvailable()
{
    return true;
}

void ValueWidget::setClosestValue(double x)
{
    manager->setClosestValue(x);
    showManagerValue();
}

double ValueWidget::getValue()
{
    return manager->getValue();
}

void ValueWidget::setDefaultValue()
{
    setClosestValue(defaultFromGroup());
}

double ValueWidget::getDefaultValue()
{
    return manager->getClosestValue(defaultFromGroup());
}

std::vector<CONF_MASK> ValueWidget::getMasksbyIndex(uint32_t index) const
{
    std::vector<CONF_MASK> list;
    // Clamping keeps b within 0..31, and the loop stops once no higher bit is left; 0x9 with 4
    // bits gives masks 0 and 3, in that order.
    const int bits = std::clamp(config->numBits, 0, 32);
    for (int b = 0; b < bits && (uint64_t(index) >> b) != 0; ++b)
        if ((index >> b) & 1u)
            list.push_back(config->masks[size_t(b)]);
    return list;
}

void ValueWidget::recordParameter(double v)
{
    if (!protocolValues)
        return;
    ValueWidget *selector = protocolValues->getSelector();
    if (!selector)
        return;
    // The selector's shown value, truncated, is the protocol number.
    protocolValues->set(this, int(std::trunc(selector->value())), v);
}

void ValueWidget::setUpAnnouncements()
{
    setClosestValue(defaultFromGroup());
    // Both start at the default's index, so the first commit is compared with the default.
    currentIndex = lastIndex = manager->getIndex();
    connect(this, &QAbstractSpinBox::editingFinished, this, qOverload<>(&ValueWidget::onValueChanged));
}

void ValueWidget::onValueChanged()
{
    setClosestValue(value());
    currentIndex = manager->getIndex();
    if (currentIndex == lastIndex)
        return;
    recordParameter(value());
    emit onMaskChanged(getMask());
    // lastIndex moves only after an announcement, so a programmatic set is announced at the next
    // commit.
    lastIndex = currentIndex;
}

void ValueWidget::onValueChanged(double v)
{
    recordParameter(v);
    emit onMaskChanged(getMask());
}
