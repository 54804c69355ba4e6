// The GUI blocks of the configuration language: tabs of control groups.
#include "acquisition/config/ConfigParser.h"

#include "acquisition/config/Converters.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

namespace {

// Every loop in this file stops when currentLine equals this text. stoppedAtEnd treats it,
// together with an empty line list, as the end of the file.
const QString kEnd = QStringLiteral("END");

// True for the three custom-protocol tab keywords that treeFor routes apart, and for any other
// keyword with this prefix.
bool isCustomBlock(const QString &keyword)
{
    return keyword.startsWith(QLatin1String("halverncustomprotocol"));
}

// Message for checkComponent when an index reaches or passes the group's component count.
QString lowerThanText(const QString &keyword)
{
    return QStringLiteral("Argument 1 of keyword ") + keyword
           + QStringLiteral(" must be lower than the number of components in the group");
}

} // namespace

// Picks the GuiConfig that a block's tabs and groups go into. The trial tab and each
// custom-protocol tab have their own tree, and every other block keyword falls through to the main
// guiConfig.
GuiConfig *ConfigParser::treeFor(const QString &blockKeyword) const
{
    if (blockKeyword == QLatin1String("trialtab"))
        return config->trialConfig.get();
    if (blockKeyword == QLatin1String("halverncustomprotocoltab"))
        return config->customProtocolConfig.get();
    if (blockKeyword == QLatin1String("halverncustomprotocolf20tab"))
        return config->customProtocolF20Config.get();
    if (blockKeyword == QLatin1String("halverncustomprotocolreduxtab"))
        return config->customProtocolReduxConfig.get();
    return config->guiConfig.get();
}

// Reads one tab block: a header with exactly one argument naming the tab, an optional bare
// "invisible" line, then any run of param entries. It returns on END or on the first keyword that
// is not "param", leaving that line current for the caller. Tokens come from splitting on single
// spaces, so tokens[0] is the keyword and tokens[1] the first argument.
void ConfigParser::parseGui()
{
    QStringList tokens = currentLine.split(QLatin1Char(' '));
    checkArgumentsNumber(keyword, tokens.size(), 1);
    GuiConfig *tree = treeFor(keyword);
    // Only halverncustomprotocol blocks pass false as the second addTab argument.
    TabConfig *tab = tree->addTab(removeSpecialChar(tokens[1]), !isCustomBlock(keyword));

    getNextLine();
    // "invisible" is recognised only directly after the header; later in the block it is not taken
    // as the tab's flag.
    if (currentLine != kEnd && keyword == QLatin1String("invisible")) {
        checkArgumentsNumber(keyword, currentLine.split(QLatin1Char(' ')).size(), 0);
        tab->visible = false;
        getNextLine();
    }

    while (currentLine != kEnd && keyword == QLatin1String("param")) {
        tokens = currentLine.split(QLatin1Char(' '));
        checkArgumentsNumber(keyword, tokens.size(), 1);
        const QString name = removeSpecialChar(tokens[1]);

        getNextLine();
        // A file that ends right after a param line reports END as the text found.
        if (currentLine == kEnd)
            throwStdError(QStringLiteral("expected type but found ") + kEnd);
        if (keyword != QLatin1String("type"))
            throwStdError(QStringLiteral("expected type but found ") + keyword);
        tokens = currentLine.split(QLatin1Char(' '));
        checkArgumentsNumber(keyword, tokens.size(), 1);
        // The kind is compared in lower case, so "Radio" and "RADIO" both pick a radio group.
        const QString kind = tokens[1].toLower();
        std::unique_ptr<GroupConfig> created;
        if (kind == QLatin1String("radio"))
            created = std::make_unique<RadioGroupConfig>();
        else if (kind == QLatin1String("check"))
            created = std::make_unique<CheckGroupConfig>();
        else if (kind == QLatin1String("value"))
            created = std::make_unique<ValueGroupConfig>();
        else if (kind == QLatin1String("button"))
            created = std::make_unique<ButtonGroupConfig>(ButtonGroupConfig::PushButton);
        else if (kind == QLatin1String("checkbutton"))
            created = std::make_unique<ButtonGroupConfig>(ButtonGroupConfig::CheckButton);
        else if (kind == QLatin1String("zapbutton"))
            created = std::make_unique<ButtonGroupConfig>(ButtonGroupConfig::ZapButton);
        else
            throwStdError(QStringLiteral("expected [radio, check, value, button, checkbutton, zapbutton] but found ") + tokens[1]);

        // The tree owns the group from here on, so a failed line leaks nothing.
        GroupConfig *group = tree->adoptGroup(std::move(created));
        group->name = name;
        // A new group starts with one component, so a group with no "number" line still has slot 0
        // for a default.
        group->componentCount = 1;
        group->resize(1);

        // parseParam returns at the first keyword that neither dispatcher takes. "maintrialparam"
        // is one of those, so it is caught here, and the same group's keywords resume after it.
        getNextLine();
        parseParam(group);
        if (currentLine != kEnd && keyword == QLatin1String("maintrialparam")) {
            // The trial tree's pointer is set whatever tree this tab went into; a later group
            // marked the same way replaces it.
            config->trialConfig->mainTrialParam = group;
            group->isMainTrialParam = true;
            getNextLine();
            parseParam(group);
        }
        // The group joins the tab only after all its keywords have been parsed. An error thrown
        // earlier leaves it owned by the tree but in no tab.
        tab->groups.append(group);
    }
}

// Offers each line first to the common dispatcher, then to the kind-specific one, and a keyword
// either one recognises consumes the line. The first line neither takes ends the group and stays
// current, as END does.
void ConfigParser::parseParam(GroupConfig *group)
{
    while (currentLine != kEnd) {
        const QStringList tokens = currentLine.split(QLatin1Char(' '));
        if (!parseCommonGroupKeyword(group, keyword, tokens) && !parseKindGroupKeyword(group, keyword, tokens))
            return;
        getNextLine();
    }
}

void ConfigParser::checkComponent(GroupConfig *group, const QString &keyword, long long component)
{
    // A negative index passes and matches no component.
    if (component >= group->componentCount)
        throwStdError(lowerThanText(keyword));
}

// Handles keywords that every group kind accepts and returns true when it consumed the line.
// Conversion and argument errors throw instead of returning false. tokens includes the keyword, so
// n is one more than the number of arguments.
bool ConfigParser::parseCommonGroupKeyword(GroupConfig *group, const QString &keyword, const QStringList &tokens)
{
    const int n = tokens.size();
    if (keyword == QLatin1String("number")) {
        checkArgumentsNumber(keyword, n, 1);
        const int count = utils::stringToInt(tokens[1]);
        const auto *radio = dynamic_cast<RadioGroupConfig *>(group);
        // The bound depends on order. A range line already read has set isRange, so a later
        // "number" is held to RangeCount. A "number" before any range line is held to MaskCount,
        // and the range line then refuses a count above RangeCount. The bounds are inclusive, so
        // "number 0" passes.
        const int limit = radio && radio->isRange ? RadioGroupConfig::RangeCount : GroupConfig::MaskCount;
        checkInterval(keyword, count, 0, limit, tokens[1]);
        group->componentCount = count;
        group->resize(count);
    } else if (keyword == QLatin1String("names")) {
        // The number of names must equal the component count in force, so "number" must come
        // first. Each names line appends to the list.
        checkArgumentsNumber(keyword, n, group->componentCount);
        for (int i = 1; i < n; ++i)
            group->componentNames.append(removeSpecialChar(tokens[i]));
    } else if (keyword == QLatin1String("disabledwrite")) {
        checkArgumentsNumber(keyword, n, 0);
        group->disabledWrite = true;
    } else if (keyword == QLatin1String("disabledsave")) {
        checkArgumentsNumber(keyword, n, 0);
        group->disabledSave = true;
    } else if (keyword == QLatin1String("isvc")) {
        checkArgumentsNumber(keyword, n, 0);
        group->isVc = true;
    } else if (keyword == QLatin1String("isconstant")) {
        checkArgumentsNumber(keyword, n, 1);
        group->isConstant = true;
        group->constantName = tokens[1];
    } else if (keyword == QLatin1String("info")) {
        // With one argument, it sets the group-wide infoNumber. With two, the first and second are
        // passed to setInfoNumber.
        checkArgumentsNumber(keyword, n, 1, 2);
        const int slot = utils::stringToInt(tokens[1]);
        if (n == 2)
            group->infoNumber = slot;
        else
            group->setInfoNumber(slot, utils::stringToInt(tokens[2]));
    } else if (keyword == QLatin1String("fastflag")) {
        checkArgumentsNumber(keyword, n, 1);
        group->fastFlags = utils::stringToUInt(tokens[1]);
    } else if (keyword == QLatin1String("oversamplinginhibition")) {
        checkArgumentsNumber(keyword, n, 1);
        group->oversamplingInhibition = utils::stringToUInt(tokens[1]);
    } else if (findAndSetRcEstTag(group, keyword)) {
    } else if (keyword == QLatin1String("confmask")) {
        parseGroupConfMask(group, tokens);
    } else if (isConstantControl(group, keyword, tokens) || isDelegate(group, keyword, tokens)
               || isVcCapControl(group, keyword, tokens) || isOversampling(group, keyword, tokens)
               || isCompensation(group, keyword, tokens) || isCompensationReset(group, keyword, tokens)
               || isReset(group, keyword, tokens) || isHalvernCustomProtocolParamTag(group, keyword, tokens)
               || isHalvernCustomProtocolF20ParamTag(group, keyword, tokens)
               || isHalvernCustomProtocolReduxParamTag(group, keyword, tokens)
               || isInsertionPulse(group, keyword, tokens)) {
    } else {
        return false;
    }
    return true;
}

// Keywords that depend on the concrete group kind, chosen by dynamic_cast: radio groups take only
// "range", check and button groups only "default", and value groups the rest. A keyword outside
// its kind's set returns false, which ends the group in parseParam.
bool ConfigParser::parseKindGroupKeyword(GroupConfig *group, const QString &keyword, const QStringList &tokens)
{
    const int n = tokens.size();
    if (auto *radio = dynamic_cast<RadioGroupConfig *>(group)) {
        if (keyword != QLatin1String("range"))
            return false;
        checkArgumentsAtLeast(keyword, n, 3);
        const int index = utils::stringToInt(tokens[1]);
        // For example, "range 2 200 nA" fills slot 2 with max 200 and unit "nA", provided 2 is
        // below RangeCount.
        checkInterval(keyword, index, 0, RadioGroupConfig::RangeCount - 1, tokens[1]);
        if (radio->componentCount > RadioGroupConfig::RangeCount)
            throwStdError(QStringLiteral("A radio group with ranges can have at most ")
                          + QString::number(RadioGroupConfig::RangeCount) + QStringLiteral(" components"));
        CurrentRange_t &range = radio->ranges[static_cast<size_t>(index)];
        range.max = static_cast<float>(utils::stringToDouble(tokens[2]));
        range.unit = tokens[3];
        range.index = index;
        radio->isRange = true;
        // maxRangeIndex keeps the highest slot used by any radio group in the file.
        config->maxRangeIndex = qMax(config->maxRangeIndex, index);
        return true;
    }
    if (dynamic_cast<CheckGroupConfig *>(group) || dynamic_cast<ButtonGroupConfig *>(group)) {
        if (keyword != QLatin1String("default"))
            return false;
        checkArgumentsAtLeast(keyword, n, 2);
        const int component = utils::stringToInt(tokens[1]);
        // Unlike the value kind, check and button defaults name their component, which must lie in
        // [0, componentCount - 1].
        checkInterval(keyword, component, 0, group->componentCount - 1, tokens[1]);
        group->setValue(component, static_cast<float>(utils::stringToDouble(tokens[2])));
        return true;
    }
    auto *value = dynamic_cast<ValueGroupConfig *>(group);
    if (!value)
        return false;
    if (keyword == QLatin1String("minparam")) {
        checkArgumentsAtLeast(keyword, n, 1);
        value->min = static_cast<float>(utils::stringToDouble(tokens[1]));
    } else if (keyword == QLatin1String("maxparam")) {
        checkArgumentsAtLeast(keyword, n, 1);
        value->max = static_cast<float>(utils::stringToDouble(tokens[1]));
    } else if (keyword == QLatin1String("default")) {
        checkArgumentsAtLeast(keyword, n, 1);
        // "number 0" leaves no component to hold the value.
        if (value->componentCount < 1)
            throwStdError(QStringLiteral("default keyword needs a group with at least 1 component"));
        value->setValue(0, static_cast<float>(utils::stringToDouble(tokens[1])));
    } else if (keyword == QLatin1String("step")) {
        checkArgumentsAtLeast(keyword, n, 1);
        value->step = static_cast<float>(utils::stringToDouble(tokens[1]));
    } else if (keyword == QLatin1String("decimals")) {
        checkArgumentsAtLeast(keyword, n, 1);
        value->decimals = utils::stringToInt(tokens[1]);
    } else if (keyword == QLatin1String("numbits")) {
        checkArgumentsAtLeast(keyword, n, 1);
        value->numBits = utils::stringToInt(tokens[1]);
    } else if (keyword == QLatin1String("trialparam")) {
        // Takes two to four arguments, and min and max are always read. A third argument alone is
        // the step (n == 4). With four (n == 5), the third and fourth are integer min and max
        // multipliers, and step is left as it was.
        checkArgumentsNumber(keyword, n, 2, 4);
        value->min = static_cast<float>(utils::stringToDouble(tokens[1]));
        value->max = static_cast<float>(utils::stringToDouble(tokens[2]));
        if (n == 4) {
            value->step = static_cast<float>(utils::stringToDouble(tokens[3]));
        } else if (n == 5) {
            value->minMultiplier = utils::stringToInt(tokens[3]);
            value->maxMultiplier = utils::stringToInt(tokens[4]);
        }
    } else if (keyword == QLatin1String("voffsum")) {
        checkArgumentsNumber(keyword, n, 1);
        value->setVOffsetChannel(utils::stringToInt(tokens[1]));
    } else {
        return false;
    }
    return true;
}

// Reads "confmask index mask start" or "confmask index mask start 0 [protocol]" into masks[index],
// with index in [0, MaskCount - 1]. Three arguments set the OR part, and four or more take the
// clearing form, whose fourth argument must be the literal 0.
void ConfigParser::parseGroupConfMask(GroupConfig *group, const QStringList &tokens)
{
    checkArgumentsAtLeast(keyword, tokens.size(), 3);
    const int index = utils::stringToInt(tokens[1]);
    checkInterval(keyword, index, 0, GroupConfig::MaskCount - 1, tokens[1]);
    const int params = tokens.size() - 1;
    // The line fills only the part its form gives; a second line on the same index adds the other part.
    CONF_MASK &mask = group->masks[static_cast<size_t>(index)];
    if (params < 4) {
        mask.orMask = utils::stringToULong(tokens[2]);
        mask.orStart = utils::stringToUInt(tokens[3]);
        mask.clearForm = false;
    } else {
        if (tokens[4].trimmed() != QLatin1String("0"))
            throwStdError(QStringLiteral("0 expected but ") + tokens[4] + QStringLiteral(" found"));
        // The clearing form stores the complement. So "confmask 1 0x0F 4 0" keeps every bit except
        // the low four, starting at byte 4, and leaves protocol at 255.
        mask.andMask = ~utils::stringToULong(tokens[2]);
        mask.andStart = utils::stringToUInt(tokens[3]);
        mask.clearForm = true;
        // The protocol is read only with exactly five arguments; six or more also leave 0xFF,
        // meaning no protocol change.
        mask.protocol = params == 5 ? static_cast<uint8_t>(utils::stringToInt(tokens[5])) : 0xFF;
    }
    // Each part spans 8 bytes, one per byte of the 64-bit masks.
    mask.length = 8;
}

// Compares keyword exactly against the eight fixed tags and stores the position plus one as rcTag.
// So "rcesthold" gives 1 and "restne" gives 8.
bool ConfigParser::findAndSetRcEstTag(GroupConfig *group, QString keyword)
{
    static const char *const tags[] = {"rcesthold", "rcestperiod", "cestamp", "cestperiod",
                                       "restamp", "restpulse", "restperiod", "restne"};
    // The bound 8 must stay equal to the table's length.
    for (int i = 0; i < 8; ++i) {
        if (keyword == QLatin1String(tags[i])) {
            group->rcTag = static_cast<GcfRcTag_t>(i + 1);
            return true;
        }
    }
    return false;
}

bool ConfigParser::isConstantControl(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("constantcontrol"))
        return false;
    // Four arguments: the component, the constant name, then the off and on values as doubles.
    checkArgumentsNumber(keyword, tokens.size(), 4);
    GcfConstantItem_t item;
    item.component = utils::stringToInt(tokens[1]);
    checkComponent(group, keyword, item.component);
    item.constantName = tokens[2];
    item.offValue = utils::stringToDouble(tokens[3]);
    item.onValue = utils::stringToDouble(tokens[4]);
    group->constantControls.append(item);
    return true;
}

bool ConfigParser::isDelegate(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("delegate"))
        return false;
    // Kind, component and channel are required. A fourth argument hides the delegate only when it
    // is exactly "invisible"; any other word keeps it visible.
    checkArgumentsNumber(keyword, tokens.size(), 3, 4);
    GcfDelegateItem_t item;
    const QString &kind = tokens[1];
    if (kind == QLatin1String("ch_sel"))
        item.kind = GCF_DELEGATE_CH_SEL;
    else if (kind == QLatin1String("ch_comp"))
        item.kind = GCF_DELEGATE_CH_COMP;
    else if (kind == QLatin1String("zap"))
        item.kind = GCF_DELEGATE_ZAP;
    else if (kind == QLatin1String("ch_off") || kind == QLatin1String("ch_on"))
        item.kind = GCF_DELEGATE_CH_ON;
    else
        throwStdError(QStringLiteral("Expected 1st argument in [ch_sel, ch_comp, zap, ch_off, ch_on] for keyword delegate; found: ") + kind);
    item.component = utils::stringToULong(tokens[2]);
    item.channel = utils::stringToULong(tokens[3]);
    item.visible = !(tokens.size() == 5 && tokens[4] == QLatin1String("invisible"));
    group->delegates.append(item);
    return true;
}

bool ConfigParser::isVcCapControl(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("vccapcontrol"))
        return false;
    checkArgumentsNumber(keyword, tokens.size(), 1);
    const int component = utils::stringToInt(tokens[1]);
    checkComponent(group, keyword, component);
    // A group holds at most one vccapcontrol; a second line throws even if it names the same
    // component.
    if (!group->vcCapControls.isEmpty())
        throwStdError(QStringLiteral("There can only be 1 vccapcontrol keyword"));
    group->vcCapControls.append(component);
    return true;
}

bool ConfigParser::isOversampling(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("oversampling"))
        return false;
    checkArgumentsNumber(keyword, tokens.size(), 2);
    GcfOversamplingItem_t item;
    item.component = utils::stringToInt(tokens[1]);
    checkComponent(group, keyword, item.component);
    item.factor = utils::stringToDouble(tokens[2]);
    // The factor is checked now against each fs rate already in ratesRead and against
    // StartingRateHz. It is then stored with its text and line in factorsRead.
    const NumberRead read{item.factor, tokens[2], lineNumber};
    for (const NumberRead &rate : qAsConst(ratesRead))
        checkOversampledRate(read, rate);
    checkOversampledStartingRate(read);
    factorsRead.append(read);
    group->oversamplingItems.append(item);
    return true;
}

bool ConfigParser::isCompensation(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("compensation"))
        return false;
    checkArgumentsNumber(keyword, tokens.size(), 2);
    GcfCompensatingItem_t item;
    item.component = utils::stringToInt(tokens[1]);
    checkComponent(group, keyword, item.component);
    item.code = utils::stringToInt(tokens[2]);
    group->compensatingItems.append(item);
    return true;
}

// Both resetcompensation and reset allow several lines per group, and each line appends one
// component, duplicates included.
bool ConfigParser::isCompensationReset(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("resetcompensation"))
        return false;
    checkArgumentsNumber(keyword, tokens.size(), 1);
    const int component = utils::stringToInt(tokens[1]);
    checkComponent(group, keyword, component);
    group->compensationResets.append(component);
    return true;
}

bool ConfigParser::isReset(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("reset"))
        return false;
    checkArgumentsNumber(keyword, tokens.size(), 1);
    const int component = utils::stringToInt(tokens[1]);
    checkComponent(group, keyword, component);
    group->resets.append(component);
    return true;
}

// Binds this value group to a slot of the custom-protocol configuration, whatever tab the group
// sits in.
bool ConfigParser::isHalvernCustomProtocolParamTag(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("halverncustomprotocolparam"))
        return false;
    checkArgumentsNumber(keyword, tokens.size(), 1);
    // Slots are plain decimal: other text reads as 0.
    const int slot = tokens[1].toInt();
    // Because toInt reads decimal only, a slot written as "0x2" reads as 0 and passes this check.
    checkInterval(keyword, slot, 0, HalvernCustomProtocolConfig::SlotCount - 1, tokens[1]);
    config->customProtocolConfig->setValueGroup(slot, group);
    return true;
}

// Same as the plain custom-protocol tag, but bound into the F20 configuration and checked against
// its SlotCount.
bool ConfigParser::isHalvernCustomProtocolF20ParamTag(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("halverncustomprotocolf20param"))
        return false;
    checkArgumentsNumber(keyword, tokens.size(), 1);
    const int slot = tokens[1].toInt();
    checkInterval(keyword, slot, 0, HalvernCustomProtocolF20Config::SlotCount - 1, tokens[1]);
    config->customProtocolF20Config->setValueGroup(slot, group);
    return true;
}

// Same again for the Redux configuration and its SlotCount.
bool ConfigParser::isHalvernCustomProtocolReduxParamTag(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("halverncustomprotocolreduxparam"))
        return false;
    checkArgumentsNumber(keyword, tokens.size(), 1);
    const int slot = tokens[1].toInt();
    checkInterval(keyword, slot, 0, HalvernCustomProtocolReduxConfig::SlotCount - 1, tokens[1]);
    config->customProtocolReduxConfig->setValueGroup(slot, group);
    return true;
}

// Each insertionpulse line appends one component, so repeated lines give repeated entries.
bool ConfigParser::isInsertionPulse(GroupConfig *group, QString keyword, QStringList tokens)
{
    if (keyword != QLatin1String("insertionpulse"))
        return false;
    checkArgumentsNumber(keyword, tokens.size(), 1);
    const int component = static_cast<int>(utils::stringToULong(tokens[1]));
    checkComponent(group, keyword, component);
    group->insertionPulses.append(component);
    return true;
}
