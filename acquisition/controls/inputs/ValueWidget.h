#pragma once

#include "acquisition/controls/inputs/MaskObject.h"

#include <QDoubleSpinBox>

#include <vector>

class ProtocolValues;
class ValueGroupConfig;
class ValueManager;

// A numeric control bound to one value group. Its manager turns the number
// into a register index; the group's mask table turns the set bits of the
// index into register assignments. The index always encodes the value shown.
class ValueWidget : public QDoubleSpinBox, public MaskObject
{
    Q_OBJECT

public:
    ValueGroupConfig *getConfig() const { return config; }
    // Where the control records its value for the protocol shown; none outside the dock.
    ProtocolValues *getProtocolValues() const { return protocolValues; }
    ValueManager *getManager() const { return manager; }
    uint32_t getCurrentIndex() const { return currentIndex; }
    uint32_t getLastIndex() const { return lastIndex; }

    // Arrow keys, spin buttons and the wheel walk the encoding's ladder.
    void stepBy(int steps) override;

    // The neutral record: the announcement carries no assignment of its own.
    CONF_MASK getMask() override;
    std::vector<CONF_MASK> getMasks() override;
    bool isAvailable() override;
    void setClosestValue(double x) override;
    // The encoded value (it can differ from text still being edited).
    double getValue() override;

    void setDefaultValue();
    double getDefaultValue();
    // The group's masks of the set bits of `index`, in ascending bit order.
    std::vector<CONF_MASK> getMasksbyIndex(uint32_t index) const;

public slots:
    // Commit of the trial controls: snap the typed value and announce a new index.
    void onValueChanged();
    // Record and announce without comparing indexes.
    void onValueChanged(double v);

signals:
    void onMaskChanged(CONF_MASK mask);

protected:
    // Takes ownership of `manager` and sets the spin box up from it.
    ValueWidget(ProtocolValues *values, ValueGroupConfig *group, ValueManager *manager);

    // What the group declares as its default (component 0).
    double defaultFromGroup() const;
    // Shows the manager's value; when the spin box cannot show it (limits,
    // decimals), the manager takes the shown value instead.
    void showManagerValue();
    // Stores v as this parameter's value for the protocol the selector shows
    // (no selector: nothing to record).
    void recordParameter(double v);
    // The trial controls' extra set-up.
    void setUpAnnouncements();

    uint32_t currentIndex = 0;
    uint32_t lastIndex = 0;
    ProtocolValues *protocolValues;
    ValueGroupConfig *config;
    ValueManager *manager;

private:
    bool showing = false;
};
