/*
 * Stores the values of control groups and owns the tree of tabs. Each group kind keeps its
 * component values in its own container (ints, bits or floats) but exposes them all as floats
 * through setValue and getValue. resize must run before either of those, since both assert that
 * the index lies in the store. The tree owns tabs and groups through vectors of unique_ptr, while
 * tabs and callers hold raw pointers that stay valid for the tree's lifetime.
 */
#include "acquisition/config/GuiConfig.h"

#include <cmath>

QString removeSpecialChar(QString text)
{
    // The split is on the literal two characters backslash and 's', not a regular expression, so
    // "a\sb" becomes "a b".
    return text.split(QLatin1String("\\s")).join(QLatin1Char(' ')).trimmed();
}

GroupConfig::GroupConfig()
{
    // Every mask starts as a default-constructed CONF_MASK.
    masks.fill(CONF_MASK());
}

GroupConfig::~GroupConfig() = default;

void GroupConfig::setInfoNumber(int infoNumber, int component)
{
    // This appends without replacing, so for a repeated component getInfoNumber keeps returning
    // the first info number stored.
    componentInfoNumbers.append(qMakePair(component, infoNumber));
}

int GroupConfig::getInfoNumber(int component) const
{
    for (const auto &pair : componentInfoNumbers)
        if (pair.first == component)
            return pair.second;
    return -1;
}

void RadioGroupConfig::resize(int n)
{
    // A negative count clamps to an empty store instead of failing.
    values.resize(qMax(0, n));
}

void RadioGroupConfig::setValue(int component, float value)
{
    Q_ASSERT(component >= 0 && component < values.size());
    // Half away from zero; values beyond int (or NaN) are clamped rather than undefined.
    const double r = std::round(static_cast<double>(value));
    // E.g. 2.5 stores 3 and -2.5 stores -3, 1e12 stores 2147483647, and NaN stores 0.
    values[component] = std::isnan(r) ? 0 : static_cast<int>(qBound(-2147483648.0, r, 2147483647.0));
}

float RadioGroupConfig::getValue(int component) const
{
    Q_ASSERT(component >= 0 && component < values.size());
    return static_cast<float>(values[component]);
}

void CheckGroupConfig::resize(int n)
{
    values.resize(qMax(0, n));
}

void CheckGroupConfig::setValue(int component, float value)
{
    Q_ASSERT(component >= 0 && component < values.size());
    // Only exactly 1.0 sets the bit; values such as 0.5 or 2 clear it.
    values.setBit(component, value == 1.0f);
}

float CheckGroupConfig::getValue(int component) const
{
    Q_ASSERT(component >= 0 && component < values.size());
    return values.testBit(component) ? 1.0f : 0.0f;
}

void ButtonGroupConfig::resize(int n)
{
    values.resize(qMax(0, n));
}

void ButtonGroupConfig::setValue(int component, float value)
{
    Q_ASSERT(component >= 0 && component < values.size());
    values.setBit(component, value == 1.0f);
}

float ButtonGroupConfig::getValue(int component) const
{
    Q_ASSERT(component >= 0 && component < values.size());
    return values.testBit(component) ? 1.0f : 0.0f;
}

void ValueGroupConfig::resize(int n)
{
    values.resize(qMax(0, n));
}

void ValueGroupConfig::setValue(int component, float value)
{
    Q_ASSERT(component >= 0 && component < values.size());
    values[component] = value;
}

float ValueGroupConfig::getValue(int component) const
{
    Q_ASSERT(component >= 0 && component < values.size());
    return values[component];
}

void ValueGroupConfig::setVOffsetChannel(int channel)
{
    vOffsetChannel = channel;
    // Choosing an offset channel always turns summing on as well.
    vOffsetSum = true;
}

GuiConfig::GuiConfig() = default;

GuiConfig::~GuiConfig() = default;

TabConfig *GuiConfig::addTab(const QString &name, bool visible)
{
    ownedTabs.push_back(std::make_unique<TabConfig>());
    // The pointer stays valid after later push_backs, because a reallocation moves the unique_ptr
    // and not the TabConfig it points to.
    TabConfig *tab = ownedTabs.back().get();
    tab->name = name;
    tab->visible = visible;
    tabs.append(tab);
    return tab;
}

GroupConfig *GuiConfig::adoptGroup(std::unique_ptr<GroupConfig> group)
{
    ownedGroups.push_back(std::move(group));
    // The returned pointer lives as long as the tree, whether or not any tab lists the group.
    return ownedGroups.back().get();
}
