/*
 * Radio buttons, one for each choice of a radio group. fromGroup copies the choice's mask and
 * range and, when the group declares fast flags, its sampling rate and its bits in the fast-flag
 * and oversampling-inhibition words. onSelected announces these when the button becomes checked.
 * getMasks yields the mask only while the button is checked.
 */
#include "acquisition/controls/inputs/RadioWidget.h"

#include "acquisition/config/GuiConfig.h"

#include <QDebug>

namespace {

bool declared(uint32_t word)
{
    // FlagsNotGiven marks a word the group did not declare.
    return word != GroupConfig::FlagsNotGiven;
}

bool bitOf(uint32_t word, int i)
{
    // The 0..31 check also keeps the shift within the 32-bit word.
    return declared(word) && i >= 0 && i < 32 && ((word >> i) & 1u);
}

} // namespace

RadioWidget::RadioWidget(int informationNumber, int fastFlagWord, int oversamplingInhibitionWord, CONF_MASK m)
    : QRadioButton(nullptr)
    , mask(m)
    , infoNumber(informationNumber)
    , hasFastFlags(declared(uint32_t(fastFlagWord)))
{
    Q_UNUSED(oversamplingInhibitionWord)   // its bit is taken per component by fromGroup
    connect(this, &QAbstractButton::toggled, this, &RadioWidget::onSelected);
}

RadioWidget *RadioWidget::fromGroup(RadioGroupConfig *group, int i, const QList<double> &samplingRates)
{
    CONF_MASK m = MaskObject::neutralMask();
    if (i >= 0 && i < GroupConfig::MaskCount) {
        m = group->masks[size_t(i)];
    } else {
        qCritical().noquote() << "Radio component without a mask:" << group->name << i;
    }
    auto *w = new RadioWidget(group->infoNumber, int(group->fastFlags), int(group->oversamplingInhibition), m);
    w->group = group;
    if (i >= 0 && i < RadioGroupConfig::RangeCount) {
        w->range = group->ranges[size_t(i)];
    } else {
        // A range choice beyond the range list must not announce a made-up range.
        w->rangeKnown = false;
        if (group->isRange)
            qCritical().noquote() << "Radio component beyond the 16 ranges:" << group->name << i;
    }
    // A sampling rate is taken only for groups that declare fast flags, one rate per component
    // index.
    if (declared(group->fastFlags)) {
        if (i >= 0 && i < samplingRates.size()) {
            w->samplingRateSet = true;
            w->samplingRate = samplingRates.at(i);
        } else {
            qCritical().noquote() << "Sampling-rate choice without a sampling rate:" << group->name << i;
        }
    }
    // With an undeclared word or an index outside 0..31, both bits are false.
    w->fastFlag = bitOf(group->fastFlags, i);
    w->oversamplingInhibited = bitOf(group->oversamplingInhibition, i);
    return w;
}

CONF_MASK RadioWidget::getMask()
{
    return mask;
}

std::vector<CONF_MASK> RadioWidget::getMasks()
{
    if (isAvailable())
        return {mask};
    return {};
}

bool RadioWidget::isAvailable()
{
    return isChecked();
}

void RadioWidget::onSelected(bool b)
{
    // The choice that loses its check in an exclusive group says nothing.
    if (!b)
        return;
    // Only choices that got a sampling rate announce it, and they announce fast modality only when
    // the fast-flag word was declared.
    if (samplingRateSet) {
        emit samplingRateChanged(samplingRate, oversamplingInhibited);
        if (hasFastFlags)
            emit fastModality(fastFlag);
    }
    // The mask goes out on every check, before the info text and the range.
    emit onChecked(getMask());
    if (infoNumber >= 0)
        emit infoDataChanged(text(), infoNumber);
    // The range is announced only for range groups and only for choices within the range list.
    auto *radioGroup = dynamic_cast<RadioGroupConfig *>(group);
    if (radioGroup && radioGroup->isRange && rangeKnown)
        emit rangeChanged(range);
}
