/*
 * Builds the text summary of a parsed Config. It lists the configuration byte count and one line
 * per protocol record whose id is in range, with that record's frame size and its parts. Then come
 * the current and voltage channel counts, the maxima of range radio groups, the sampling rates,
 * and every tab of each GUI tree. describeTree walks a tree's tabs and groups, naming each group
 * with kindOf and adding notes, including a slot number found through slotIn. The lines are joined
 * with newlines, and the result always ends with one.
 */
#include "tools/ccftool/ConfigSummary.h"

#include "acquisition/config/Config.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

#include <QStringList>

namespace {

// Button groups are named by their button type, so check and zap buttons read differently from
// plain buttons; every other group reports its own getType().
QString kindOf(const GroupConfig *group)
{
    if (const auto *button = dynamic_cast<const ButtonGroupConfig *>(group)) {
        switch (button->buttonType) {
        case ButtonGroupConfig::CheckButton: return "checkbutton";
        case ButtonGroupConfig::ZapButton: return "zapbutton";
        default: return "button";
        }
    }
    return group->getType();
}

// Custom-protocol slot of a group, or -1 (only the custom-protocol trees have slots).
template <int N>
int slotIn(const GuiConfig *tree, const GroupConfig *group)
{
    // The cast succeeds only when the tree is a slot table of exactly size N; a tree of any other
    // type gives -1 here.
    const auto *table = dynamic_cast<const CustomProtocolSlots<N> *>(tree);
    return table ? table->getValueIdx(group) : -1;
}

// Appends one line per tab, marked when invisible, and under it one indented line per group with
// its kind, name, notes and component names; a null tree adds nothing.
void describeTree(QStringList &out, const QString &label, const GuiConfig *tree)
{
    if (!tree)
        return;
    for (const TabConfig *tab : tree->tabs) {
        out << label + " \"" + tab->name + "\"" + (tab->visible ? "" : " (invisible)");
        for (const GroupConfig *group : tab->groups) {
            QString line = "  " + kindOf(group) + " \"" + group->name + "\"";
            QStringList notes;
            if (group->isMainTrialParam)
                notes << "protocol selector";
            // Sizes are tried in the order 40, 76, 16, and the first lookup that gives 0 or more
            // supplies the slot; a negative result moves on to the next size.
            int slot = slotIn<40>(tree, group);
            if (slot < 0)
                slot = slotIn<76>(tree, group);
            if (slot < 0)
                slot = slotIn<16>(tree, group);
            if (slot >= 0)
                notes << "slot " + QString::number(slot);
            if (!notes.isEmpty())
                line += " (" + notes.join(", ") + ")";
            out << line + ": " + group->componentNames.join(", ");
        }
    }
}

} // namespace

namespace ccftool {

QString summary(const Config &config)
{
    QStringList out;
    out << "bytes: " + QString::number(config.confBytesLength());
    for (const ProtocolRecord &p : config.protocols) {
        // Records with an id outside 0 to ProtocolCount-1 are left out of the summary.
        if (p.id < 0 || p.id >= Config::ProtocolCount)
            continue;
        out << QString("protocol %1: %2 bytes per frame (%3 values x %4 instants + %5 sync bytes)")
                   .arg(p.id)
                   .arg(p.framePacketSize())
                   .arg(p.channels)
                   .arg(p.syncEvery)
                   .arg(p.syncBytes);
    }
    out << "current channels: " + QString::number(config.getCurrentChannelsCount());
    out << "voltage channels: " + QString::number(config.getVcChannelsCount());

    QStringList ranges;
    if (const GuiConfig *gui = config.getGuiConfig()) {
        for (const TabConfig *tab : gui->tabs)
            for (const GroupConfig *group : tab->groups) {
                // Only radio groups flagged as ranges contribute, and within them only entries
                // with a unit, each written as its max followed by that unit.
                const auto *radio = dynamic_cast<const RadioGroupConfig *>(group);
                if (!radio || !radio->isRange)
                    continue;
                for (const CurrentRange_t &r : radio->ranges)
                    if (!r.unit.isEmpty())
                        ranges << QString::number(r.max) + " " + r.unit;
            }
    }
    out << "ranges: " + ranges.join(", ");

    QStringList rates;
    for (double rate : config.samplingRates)
        rates << QString::number(rate, 'g', 12);
    // The Hz suffix is added only when there is at least one rate, so an empty list prints
    // "sampling rates: " with nothing after it.
    out << "sampling rates: " + rates.join(", ") + (rates.isEmpty() ? "" : " Hz");

    // Trees are described in a fixed order, with the main GUI tree first.
    describeTree(out, "tab", config.getGuiConfig());
    describeTree(out, "trial tab", config.getTrialConfig());
    describeTree(out, "custom protocol tab", config.getCustomProtocolConfig());
    describeTree(out, "custom protocol tab (20 pulses)", config.getCustomProtocolF20Config());
    describeTree(out, "custom protocol tab (no pulses)", config.getCustomProtocolReduxConfig());
    return out.join('\n') + '\n';
}

} // namespace ccftool
