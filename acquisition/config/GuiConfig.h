#pragma once

#include "acquisition/config/ConfigTypes.h"

#include <QBitArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>
#include <memory>
#include <vector>

class QWidget;

// "\s" escapes turned into blanks, the result trimmed.
QString removeSpecialChar(QString text);

// Kinds of delegate button of the plot tab.
enum GcfDelegateTag_t : int32_t {
    GCF_DELEGATE_CH_SEL = 0,
    GCF_DELEGATE_CH_COMP = 1,
    GCF_DELEGATE_ZAP = 2,
    GCF_DELEGATE_CH_ON = 3,                  // "ch_off" and "ch_on"
};

// Role of a value group in RC estimation.
enum GcfRcTag_t : int {
    GCF_RC_NONE = 0,
    GCF_RC_EST_HOLD = 1,                     // rcesthold
    GCF_RC_EST_PERIOD = 2,                   // rcestperiod
    GCF_C_EST_AMP = 3,                       // cestamp
    GCF_C_EST_PERIOD = 4,                    // cestperiod
    GCF_R_EST_AMP = 5,                       // restamp
    GCF_R_EST_PULSE = 6,                     // restpulse
    GCF_R_EST_PERIOD = 7,                    // restperiod
    GCF_R_EST_NE = 8,                        // restne
};

struct GcfDelegateItem_t
{
    GcfDelegateTag_t kind = GCF_DELEGATE_CH_SEL;
    uint64_t component = 0;
    QWidget *ctrl = nullptr;                 // set by the settings dock
    uint64_t channel = 0;                    // plot channel of the delegate button
    bool visible = true;
};

struct GcfConstantItem_t
{
    int component = 0;
    QString constantName;
    QWidget *ctrl = nullptr;                 // set by the settings dock
    double offValue = 0;
    double onValue = 0;
};

struct GcfOversamplingItem_t
{
    int component = 0;
    double factor = 1;
};

struct GcfCompensatingItem_t
{
    int component = 0;
    int code = 0;
};

// One control group: its components, their register assignments and tags.
class GroupConfig
{
public:
    static constexpr int MaskCount = 256;
    static constexpr uint32_t FlagsNotGiven = 0x80000000u;

    GroupConfig();
    virtual ~GroupConfig();
    GroupConfig(const GroupConfig &) = delete;
    GroupConfig &operator=(const GroupConfig &) = delete;

    // "radio", "check", "value" or "button".
    virtual QString getType() const = 0;
    // The value store holds exactly n entries; new ones are 0.
    virtual void resize(int n) = 0;
    // The component index must lie inside the store.
    virtual void setValue(int component, float value) = 0;
    virtual float getValue(int component) const = 0;

    void setInfoNumber(int infoNumber, int component);
    // Info number of the first pair for `component`; -1 when none.
    int getInfoNumber(int component) const;

    QString name;
    int componentCount = 1;
    QStringList componentNames;
    QList<GcfDelegateItem_t> delegates;
    QList<GcfConstantItem_t> constantControls;
    QList<GcfOversamplingItem_t> oversamplingItems;
    QList<GcfCompensatingItem_t> compensatingItems;
    QList<int> compensationResets;
    QList<int> resets;
    QList<int> insertionPulses;
    QList<int> vcCapControls;
    std::array<CONF_MASK, MaskCount> masks;  // per component (per bit in value groups)
    bool disabledWrite = false;
    bool disabledSave = false;
    bool isVc = false;
    bool isConstant = false;
    QString constantName;
    bool isMainTrialParam = false;
    int infoNumber = -1;
    QList<QPair<int, int>> componentInfoNumbers; // (component, info number)
    uint32_t fastFlags = FlagsNotGiven;
    uint32_t oversamplingInhibition = FlagsNotGiven;
    GcfRcTag_t rcTag = GCF_RC_NONE;
};

class RadioGroupConfig : public GroupConfig
{
public:
    static constexpr int RangeCount = 16;

    QString getType() const override { return QStringLiteral("radio"); }
    void resize(int n) override;
    void setValue(int component, float value) override;
    float getValue(int component) const override;

    std::array<CurrentRange_t, RangeCount> ranges;
    bool isRange = false;
    QVector<int> values;
};

class CheckGroupConfig : public GroupConfig
{
public:
    QString getType() const override { return QStringLiteral("check"); }
    void resize(int n) override;
    void setValue(int component, float value) override;
    float getValue(int component) const override;

    QBitArray values;
};

class ButtonGroupConfig : public GroupConfig
{
public:
    enum { PushButton = 0, CheckButton = 1, ZapButton = 2 };

    explicit ButtonGroupConfig(int buttonType = PushButton) : buttonType(buttonType) {}
    QString getType() const override { return QStringLiteral("button"); }
    void resize(int n) override;
    void setValue(int component, float value) override;
    float getValue(int component) const override;

    int buttonType;
    QBitArray values;
};

class ValueGroupConfig : public GroupConfig
{
public:
    QString getType() const override { return QStringLiteral("value"); }
    void resize(int n) override;
    void setValue(int component, float value) override;
    float getValue(int component) const override;

    bool isVOffsetSum() const { return vOffsetSum; }
    void setVOffsetSum(bool sum) { vOffsetSum = sum; }
    int getVOffsetChannel() const { return vOffsetChannel; }
    // Also sets vOffsetSum.
    void setVOffsetChannel(int channel);

    float min = 0;
    float max = 10;
    QVector<float> values;
    float step = 1;
    int decimals = 0;
    int numBits = 10;
    int minMultiplier = 1;                   // powers of ten
    int maxMultiplier = 1;
    bool vOffsetSum = false;
    int vOffsetChannel = 0;
};

class TabConfig
{
public:
    QString name;
    bool visible = true;
    QList<GroupConfig *> groups;             // not owned: the tree's group store owns them
};

// A tree of tabs. It owns its tabs and every group created through adoptGroup,
// so a group lives as long as the tree even before it is placed in a tab.
class GuiConfig
{
public:
    GuiConfig();
    virtual ~GuiConfig();
    GuiConfig(const GuiConfig &) = delete;
    GuiConfig &operator=(const GuiConfig &) = delete;

    // Creates a tab and appends it to `tabs`.
    TabConfig *addTab(const QString &name, bool visible = true);
    // Takes ownership of a group; returns it.
    GroupConfig *adoptGroup(std::unique_ptr<GroupConfig> group);

    QList<TabConfig *> tabs;                 // file order

private:
    std::vector<std::unique_ptr<TabConfig>> ownedTabs;
    std::vector<std::unique_ptr<GroupConfig>> ownedGroups;
};

// Custom waveform protocol tree with one group slot per protocol parameter.
// Slots hold non-owning pointers (null when never set).
template <int N>
class CustomProtocolSlots : public GuiConfig
{
public:
    static constexpr int SlotCount = N;

    CustomProtocolSlots() { groups.fill(nullptr); }
    // Out-of-range slots are ignored.
    void setValueGroup(int slot, GroupConfig *group)
    {
        if (slot >= 0 && slot < N)
            groups[static_cast<size_t>(slot)] = group;
    }
    GroupConfig *getValueGroup(int slot) const
    {
        return slot >= 0 && slot < N ? groups[static_cast<size_t>(slot)] : nullptr;
    }
    // Lowest slot holding the group, or -1.
    int getValueIdx(const GroupConfig *group) const
    {
        if (!group)
            return -1;
        for (int i = 0; i < N; ++i)
            if (groups[static_cast<size_t>(i)] == group)
                return i;
        return -1;
    }

    std::array<GroupConfig *, N> groups;
};

class HalvernCustomProtocolConfig : public CustomProtocolSlots<40>
{
};

class HalvernCustomProtocolF20Config : public CustomProtocolSlots<76>
{
};

class HalvernCustomProtocolReduxConfig : public CustomProtocolSlots<16>
{
};
