/*
 * Qt Test cases drive the configuration parser through parsePlain and parseScrambled and check the
 * tab, group and trial trees it builds, plus the status text it leaves on failure. Each test
 * writes a small keyword script. In it, a tab or trialtab line opens a block, param and type open
 * a group inside it, and further lines set group fields until a keyword of another kind ends the
 * group. Results are read from the returned Config: status is "SUCCESS" on success and otherwise
 * one message naming the keyword and, mostly, the line. The anonymous helpers build a one-group
 * main tab and fetch its first group.
 */
#include "helper_parse.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

#include <QtTest>

namespace {

// A main tab with one group of the given kind and lines.
QString group(const QString &type, const QString &lines, int components = 1)
{
    return QString("tab Main\nparam G\ntype %1\nnumber %2\n%3\n").arg(type).arg(components).arg(lines);
}

// Returns null instead of indexing empty lists when the parse made no tab or no group, so
// groupKinds can fail on QVERIFY rather than crash.
GroupConfig *firstGroup(const std::unique_ptr<Config> &c)
{
    const GuiConfig *gui = c->getGuiConfig();
    if (gui->tabs.isEmpty() || gui->tabs[0]->groups.isEmpty())
        return nullptr;
    return gui->tabs[0]->groups[0];
}

} // namespace

// Every slot parses its own script, so no state passes between tests; rows from each _data slot
// feed the slot of the same name.
class TstGuiKeywords : public QObject
{
    Q_OBJECT

private slots:
    void groupKinds_data();
    void groupKinds();
    void fullSample();
    void tabWithoutGroups();
    void invisibleTab();
    void invisibleEndsGroupAndBlock();
    void caseOfKeywordsAndKinds();
    void commonKeywords();
    void tags();
    void rcTags_data();
    void rcTags();
    void confMaskMerging();
    void delegates();
    void valueKeywords();
    void trialParamForms();
    void rangesAndMaxRangeIndex();
    void wrongKindKeywordEndsBlock();
    void mainTrialParamContinuesGroup();
    void customProtocolBlocks();
    void slotNumbers_data();
    void slotNumbers();
    void endOfFileEndsGroup();
    void errors_data();
    void errors();
};

// The three button spellings map to one button kind and differ only in buttonType, 0, 1 or 2 in
// the order listed. -1 marks rows whose group is not a ButtonGroupConfig, and the capitals row
// shows the kind word is matched regardless of case.
void TstGuiKeywords::groupKinds_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("buttonType");
    QTest::newRow("radio") << "radio" << "radio" << -1;
    QTest::newRow("check") << "check" << "check" << -1;
    QTest::newRow("value") << "value" << "value" << -1;
    QTest::newRow("button") << "button" << "button" << 0;
    QTest::newRow("checkbutton") << "checkbutton" << "button" << 1;
    QTest::newRow("zapbutton") << "zapbutton" << "button" << 2;
    QTest::newRow("capitals") << "CheckButton" << "button" << 1;
}

void TstGuiKeywords::groupKinds()
{
    QFETCH(QString, type);
    QFETCH(QString, kind);
    QFETCH(int, buttonType);
    // The name check below shows the backslash-s in the param name becoming a space; with no
    // number line the group gets one component.
    const auto c = parsePlain("tab Main\nparam My\\sGroup\ntype " + type + "\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    GroupConfig *g = firstGroup(c);
    QVERIFY(g);
    QCOMPARE(g->getType(), kind);
    QCOMPARE(g->name, QString("My Group"));
    QCOMPARE(g->componentCount, 1);
    QCOMPARE(g->getValue(0), 0.0f);
    // A fresh group starts with this fastFlags value and 0 for component 0; commonKeywords shows a
    // fastflag line replaces the value outright rather than adding bits to it.
    QCOMPARE(g->fastFlags, 0x80000000u);
    // dynamic_cast gives null for other kinds, so the cast is only dereferenced for the button
    // rows.
    if (buttonType >= 0)
        QCOMPARE(dynamic_cast<ButtonGroupConfig *>(g)->buttonType, buttonType);
}

void TstGuiKeywords::fullSample()
{
    // The fixture covers the GUI and trial trees in one file; the group indices below depend on
    // the order of groups in that file.
    const auto c = parseScrambled(readFixture("sample_config.txt"));
    QCOMPARE(c->status, QString("SUCCESS"));
    const TabConfig *main = c->getGuiConfig()->tabs[0];
    QCOMPARE(main->name, QString("Main Settings"));
    QVERIFY(main->visible);
    QCOMPARE(main->groups.size(), 4);
    auto *range = dynamic_cast<RadioGroupConfig *>(main->groups[0]);
    QVERIFY(range && range->isRange);
    QCOMPARE(range->componentNames, QStringList({"200 pA", "20 nA"}));
    QCOMPARE(range->ranges[1].unit, QString("nA"));
    QCOMPARE(range->infoNumber, 3);
    QCOMPARE(main->groups[1]->fastFlags, 2u);
    QCOMPARE(main->groups[1]->oversamplingInhibition, 0u);
    QCOMPARE(int(main->groups[1]->masks[1].protocol), 1);
    QCOMPARE(main->groups[2]->getValue(1), 1.0f);
    QCOMPARE(main->groups[2]->delegates.size(), 2);
    auto *holding = dynamic_cast<ValueGroupConfig *>(main->groups[3]);
    QVERIFY(holding);
    QCOMPARE(holding->min, -500.0f);
    QCOMPARE(holding->getValue(0), 10.0f);
    QVERIFY(holding->isVOffsetSum());

    const TrialConfig *t = c->getTrialConfig();
    QCOMPARE(t->tabs.size(), 1);
    QCOMPARE(t->tabs[0]->groups.size(), 3);
    // mainTrialParam points at the group object held in the tab, so pointer equality with the tab
    // entry holds.
    QCOMPARE(t->mainTrialParam, t->tabs[0]->groups[0]);
    QCOMPARE(t->mainTrialParam->infoNumber, 4);
    QVERIFY(t->tabs[0]->groups[1]->isVc);
    QCOMPARE(dynamic_cast<ValueGroupConfig *>(t->tabs[0]->groups[2])->maxMultiplier, 1000);
}

void TstGuiKeywords::tabWithoutGroups()
{
    // A tab followed by a top-level keyword such as fs still yields a visible tab with no groups,
    // and fs is recorded in samplingRates.
    const auto c = parsePlain("tab Only\\sName\nfs 100\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->getGuiConfig()->tabs.size(), 1);
    QCOMPARE(c->getGuiConfig()->tabs[0]->name, QString("Only Name"));
    QVERIFY(c->getGuiConfig()->tabs[0]->visible);
    QVERIFY(c->getGuiConfig()->tabs[0]->groups.isEmpty());
    QCOMPARE(c->samplingRates.size(), 1);
}

void TstGuiKeywords::invisibleTab()
{
    // invisible hides only the tab it follows; the second Hidden line opens a fresh block, which
    // starts visible.
    const auto c = parsePlain("tab Hidden\ninvisible\nparam A\ntype check\ntab Hidden\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->getGuiConfig()->tabs.size(), 2);  // a second block with the same name is a new tab
    QVERIFY(!c->getGuiConfig()->tabs[0]->visible);
    QCOMPARE(c->getGuiConfig()->tabs[0]->groups.size(), 1);
    QVERIFY(c->getGuiConfig()->tabs[1]->visible);
}

void TstGuiKeywords::invisibleEndsGroupAndBlock()
{
    // Once a group is open, invisible does not act on the tab: it closes the group and the tab
    // block, so tab T stays visible and later lines are read at the top level.
    const auto c = parsePlain("tab T\nparam A\ntype check\ninvisible\nparam B\ntype check\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->getGuiConfig()->tabs.size(), 1);
    QVERIFY(c->getGuiConfig()->tabs[0]->visible);
    QCOMPARE(c->getGuiConfig()->tabs[0]->groups.size(), 1);  // param B is skipped at the top level
}

void TstGuiKeywords::caseOfKeywordsAndKinds()
{
    // Keywords and kind words are matched without regard to case, while the tab name keeps its
    // case as written.
    const auto c = parsePlain("TAB Main\nPARAM Name\nTYPE RADIO\nNUMBER 2\nNames a b\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(firstGroup(c)->componentCount, 2);
    QCOMPARE(c->getGuiConfig()->tabs[0]->name, QString("Main"));
}

void TstGuiKeywords::commonKeywords()
{
    // Two-argument info lines are both kept in componentInfoNumbers, yet getInfoNumber(2) returns
    // 7, from the first line whose second argument is 2. fastflag and oversamplinginhibition
    // accept hex and binary prefixes, so 0x5 gives 5 and 0b10 gives 2.
    const auto c = parsePlain(group("check", "names First\\sOne Second Third\ndisabledwrite\ndisabledsave\nisvc\n"
                                             "isconstant MyConst\ninfo 4\ninfo 7 2\ninfo 9 2\n"
                                             "fastflag 0x5\noversamplinginhibition 0b10",
                                    3));
    QCOMPARE(c->status, QString("SUCCESS"));
    GroupConfig *g = firstGroup(c);
    QCOMPARE(g->componentNames, QStringList({"First One", "Second", "Third"}));
    QVERIFY(g->disabledWrite && g->disabledSave && g->isVc && g->isConstant);
    QCOMPARE(g->constantName, QString("MyConst"));
    QCOMPARE(g->infoNumber, 4);
    QCOMPARE(g->getInfoNumber(2), 7);
    QCOMPARE(g->componentInfoNumbers.size(), 2);
    QCOMPARE(g->fastFlags, 5u);
    QCOMPARE(g->oversamplingInhibition, 2u);
}

void TstGuiKeywords::tags()
{
    // Tag lines take a component index as first argument. constantcontrol stores component, name,
    // off and on values and leaves ctrl null after parsing. reset -1 is below the count of 3 and
    // is kept as written. default 2 1 sets component 2 to 1 while component 1 keeps 0.
    const auto c = parsePlain(group("button", "constantcontrol 1 MyConst 0.5 2.5\nvccapcontrol 2\n"
                                              "oversampling 1 4\ncompensation 0 3\nresetcompensation 2\n"
                                              "reset 1\nreset -1\ninsertionpulse 0\ndefault 2 1",
                                    3));
    QCOMPARE(c->status, QString("SUCCESS"));
    GroupConfig *g = firstGroup(c);
    QCOMPARE(g->constantControls.size(), 1);
    QCOMPARE(g->constantControls[0].component, 1);
    QCOMPARE(g->constantControls[0].constantName, QString("MyConst"));
    QCOMPARE(g->constantControls[0].offValue, 0.5);
    QCOMPARE(g->constantControls[0].onValue, 2.5);
    QCOMPARE(g->constantControls[0].ctrl, nullptr);
    QCOMPARE(g->vcCapControls, QList<int>({2}));
    QCOMPARE(g->oversamplingItems[0].factor, 4.0);
    QCOMPARE(g->compensatingItems[0].code, 3);
    QCOMPARE(g->compensationResets, QList<int>({2}));
    QCOMPARE(g->resets, QList<int>({1, -1}));
    QCOMPARE(g->insertionPulses, QList<int>({0}));
    QCOMPARE(g->getValue(2), 1.0f);
    QCOMPARE(g->getValue(1), 0.0f);
}

void TstGuiKeywords::rcTags_data()
{
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<int>("tag");
    // Row i gives keyword names[i] the tag i + 1, so rcesthold maps to 1 and restne to 8; this
    // array's order must follow the tag numbering.
    const char *names[] = {"rcesthold", "rcestperiod", "cestamp", "cestperiod", "restamp", "restpulse", "restperiod", "restne"};
    for (int i = 0; i < 8; ++i)
        QTest::newRow(names[i]) << QString(names[i]) << i + 1;
}

void TstGuiKeywords::rcTags()
{
    QFETCH(QString, keyword);
    QFETCH(int, tag);
    // No count check: extra words are ignored.
    const auto c = parsePlain(group("value", keyword + " ignored words"));
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(int(firstGroup(c)->rcTag), tag);
}

void TstGuiKeywords::confMaskMerging()
{
    // A three-number confmask line sets the OR part, mask 16 starting at bit 2, in the record
    // chosen by the first argument. andMask stays all ones, length is 8 and protocol 0xFF.
    auto c = parsePlain(group("check", "confmask 3 16 2", 4));
    CONF_MASK m = firstGroup(c)->masks[3];
    QCOMPARE(m.orMask, uint64_t(16));
    QCOMPARE(m.orStart, 2u);
    QCOMPARE(m.andMask, ~uint64_t(0));
    QCOMPARE(m.length, 8u);
    QVERIFY(!m.clearForm);
    QCOMPARE(int(m.protocol), 0xFF);

    // Two lines on index 7 merge. The clearing form with protocol 3 sets andMask to ~255 and the
    // protocol, and the later OR line adds its part without resetting either; clearForm follows
    // the last line.
    c = parsePlain(group("check", "confmask 7 255 0 0 3\nconfmask 7 1 4"));
    m = firstGroup(c)->masks[7];
    QCOMPARE(m.andMask, ~uint64_t(0xFF));
    QCOMPARE(m.andStart, 0u);
    QCOMPARE(int(m.protocol), 3);
    QCOMPARE(m.orMask, uint64_t(1));
    QCOMPARE(m.orStart, 4u);
    QVERIFY(!m.clearForm);  // the last line's form

    // Without a protocol, the clearing form puts the inverted mask into andMask at the given start
    // and sets clearForm. protocol stays 0xFF and orMask 0.
    c = parsePlain(group("check", "confmask 3 16 5 0"));
    m = firstGroup(c)->masks[3];
    QCOMPARE(m.andMask, ~uint64_t(16));
    QCOMPARE(m.andStart, 5u);
    QVERIFY(m.clearForm);
    QCOMPARE(int(m.protocol), 0xFF);
    QCOMPARE(m.orMask, uint64_t(0));

    // Unlike the offset block, the clearing form with a protocol keeps the OR part.
    c = parsePlain(group("check", "confmask 3 0x10 1\nconfmask 3 0 0 0 2"));
    // The clearing line's mask 0 inverts to all ones, so andMask stays neutral while protocol 2 is
    // taken and the earlier OR mask survives.
    m = firstGroup(c)->masks[3];
    QCOMPARE(m.orMask, uint64_t(0x10));
    QCOMPARE(m.andMask, ~uint64_t(0));
    QCOMPARE(int(m.protocol), 2);
    QCOMPARE(firstGroup(c)->masks[2].length, 0u);  // other records stay neutral
}

void TstGuiKeywords::delegates()
{
    // Arguments are kind, component, channel and an optional fourth word. Kinds are stored as
    // numbers: zap 2, ch_off and ch_on both 3, ch_comp 1. A fourth word invisible hides the
    // delegate and any other word leaves it visible.
    const auto c = parsePlain(group("check", "delegate zap 1 0 invisible\ndelegate ch_off 0 3\ndelegate ch_on 0 4 other\n"
                                             "delegate ch_comp 1 1\ndelegate ch_sel 9 99",
                                    2));
    QCOMPARE(c->status, QString("SUCCESS"));
    const auto &d = firstGroup(c)->delegates;
    QCOMPARE(d.size(), 5);
    QCOMPARE(int(d[0].kind), 2);
    QCOMPARE(d[0].component, uint64_t(1));
    QVERIFY(!d[0].visible);
    QCOMPARE(int(d[1].kind), 3);
    QCOMPARE(d[1].channel, uint64_t(3));
    QVERIFY(d[1].visible);
    QCOMPARE(int(d[2].kind), 3);
    QVERIFY(d[2].visible);
    QCOMPARE(int(d[3].kind), 1);
    // Component and channel beyond the group parse as written; their users skip them.
    QCOMPARE(d[4].component, uint64_t(9));
    QCOMPARE(d[4].channel, uint64_t(99));
}

void TstGuiKeywords::valueKeywords()
{
    // In a value group default takes a single value for component 0, unlike the
    // component-and-value form of other kinds. numbits accepts a hex prefix, so 0x0C gives 12, and
    // voffsum sets isVOffsetSum and stores 3 as the channel.
    const auto c = parsePlain(group("value", "minparam -1.5\nmaxparam 2.5\ndefault 0.25\nstep 0.05\ndecimals 2\n"
                                             "numbits 0x0C\nvoffsum 3"));
    QCOMPARE(c->status, QString("SUCCESS"));
    auto *v = dynamic_cast<ValueGroupConfig *>(firstGroup(c));
    QCOMPARE(v->min, -1.5f);
    QCOMPARE(v->max, 2.5f);
    QCOMPARE(v->getValue(0), 0.25f);
    QCOMPARE(v->step, 0.05f);
    QCOMPARE(v->decimals, 2);
    QCOMPARE(v->numBits, 12);
    QVERIFY(v->isVOffsetSum());
    QCOMPARE(v->getVOffsetChannel(), 3);
}

void TstGuiKeywords::trialParamForms()
{
    // With three numbers trialparam reads min, max and step.
    auto c = parsePlain(group("value", "trialparam -5 5 0.5"));
    auto *v = dynamic_cast<ValueGroupConfig *>(firstGroup(c));
    QCOMPARE(v->min, -5.0f);
    QCOMPARE(v->max, 5.0f);
    QCOMPARE(v->step, 0.5f);
    // With four numbers the last two are the multipliers, so step keeps the 2 set by the earlier
    // step line.
    c = parsePlain(group("value", "step 2\ntrialparam -9 9 1 1000"));
    v = dynamic_cast<ValueGroupConfig *>(firstGroup(c));
    QCOMPARE(v->step, 2.0f);
    QCOMPARE(v->minMultiplier, 1);
    QCOMPARE(v->maxMultiplier, 1000);
    // With two numbers only min and max are set and step is 1.
    c = parsePlain(group("value", "trialparam 1 2"));
    v = dynamic_cast<ValueGroupConfig *>(firstGroup(c));
    QCOMPARE(v->max, 2.0f);
    QCOMPARE(v->step, 1.0f);
}

void TstGuiKeywords::rangesAndMaxRangeIndex()
{
    // Each range line marks the radio group as ranged and fills ranges[index] with max and unit.
    // The Config's maxRangeIndex keeps the largest index seen across groups, so the second group's
    // 1 leaves it at 2.
    const auto c = parsePlain(group("radio", "range 2 200 pA\nrange 0 2 uA", 3) + group("radio", "range 1 20 nA", 2));
    QCOMPARE(c->status, QString("SUCCESS"));
    auto *r = dynamic_cast<RadioGroupConfig *>(firstGroup(c));
    QVERIFY(r->isRange);
    QCOMPARE(r->ranges[2].max, 200.0f);
    QCOMPARE(r->ranges[2].unit, QString("pA"));
    QCOMPARE(r->ranges[2].index, 2);
    QCOMPARE(r->ranges[0].unit, QString("uA"));
    QCOMPARE(c->maxRangeIndex, 2);  // never lowered by a later, smaller index
}

void TstGuiKeywords::wrongKindKeywordEndsBlock()
{
    // range does not belong to a value group, so it ends the group and block instead of failing;
    // param Next is then not added, and maxRangeIndex keeps its initial -1.
    const auto c = parsePlain(group("value", "range 2 200 pA\nparam Next\ntype check"));
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->getGuiConfig()->tabs[0]->groups.size(), 1);
    QCOMPARE(c->maxRangeIndex, -1);
}

void TstGuiKeywords::mainTrialParamContinuesGroup()
{
    // The first maintrialparam marks Sel as the trial tree's main parameter without closing the
    // group, so the names and info lines after it still apply to Sel. A trialtab fills only the
    // trial tree, leaving the GUI tabs empty.
    const auto c = parsePlain("trialtab P\nparam Sel\ntype radio\nnumber 3\nmaintrialparam x y\nnames a b c\ninfo 2\n"
                              "maintrialparam\nparam After\ntype value\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    const TrialConfig *t = c->getTrialConfig();
    QCOMPARE(t->tabs[0]->groups.size(), 1);  // the second maintrialparam ends the group and the block
    GroupConfig *sel = t->tabs[0]->groups[0];
    QCOMPARE(t->mainTrialParam, sel);
    QVERIFY(sel->isMainTrialParam);
    QCOMPARE(sel->componentNames.size(), 3);
    QCOMPARE(sel->infoNumber, 2);
    QVERIFY(c->getGuiConfig()->tabs.isEmpty());
}

void TstGuiKeywords::customProtocolBlocks()
{
    // Each custom protocol tab keyword opens a hidden tab in its own tree, and the matching param
    // keyword puts the current group into a numbered slot of that tree. A group may take several
    // slots, as B does, and the slot keyword is also accepted in a group under an ordinary tab.
    const auto c = parsePlain("halverncustomprotocoltab Custom\nparam A\ntype value\nhalverncustomprotocolparam 39\n"
                              "param B\ntype value\nhalverncustomprotocolparam 0x05\nhalverncustomprotocolparam 7\n"
                              "halverncustomprotocolf20tab F20\nparam C\ntype value\nhalverncustomprotocolf20param 75\n"
                              "halverncustomprotocolreduxtab Redux\nparam D\ntype value\nhalverncustomprotocolreduxparam 15\n"
                              "tab Main\nparam E\ntype value\nhalverncustomprotocolparam 39\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QVERIFY(c->hasCustomProtocolTab && c->hasCustomProtocolF20Tab && c->hasCustomProtocolReduxTab);
    const auto *custom = c->getCustomProtocolConfig();
    QCOMPARE(custom->tabs.size(), 1);
    QVERIFY(!custom->tabs[0]->visible);
    QVERIFY(!c->getCustomProtocolF20Config()->tabs[0]->visible);
    QVERIFY(!c->getCustomProtocolReduxConfig()->tabs[0]->visible);
    GroupConfig *b = custom->tabs[0]->groups[1];
    QCOMPARE(custom->getValueGroup(0), b);  // 0x05 is no decimal number: slot 0
    QCOMPARE(custom->getValueGroup(7), b);
    // getValueIdx reports 0 for B, not the 7 it also holds.
    QCOMPARE(custom->getValueIdx(b), 0);
    // A later group in another tree replaces slot 39.
    QCOMPARE(custom->getValueGroup(39), c->getGuiConfig()->tabs[0]->groups[0]);
    // The F20 and Redux trees keep their own slot tables, separate from the first custom tree.
    QCOMPARE(c->getCustomProtocolF20Config()->getValueGroup(75), c->getCustomProtocolF20Config()->tabs[0]->groups[0]);
    QCOMPARE(c->getCustomProtocolReduxConfig()->getValueGroup(15), c->getCustomProtocolReduxConfig()->tabs[0]->groups[0]);
}

void TstGuiKeywords::slotNumbers_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("status");
    QTest::newRow("custom 40") << "halverncustomprotocolparam 40"
                               << "Expected 1st argument in interval [0, 39] for keyword halverncustomprotocolparam; found: 40 on line: 4";
    QTest::newRow("custom -1") << "halverncustomprotocolparam -1"
                               << "Expected 1st argument in interval [0, 39] for keyword halverncustomprotocolparam; found: -1 on line: 4";
    QTest::newRow("f20 76") << "halverncustomprotocolf20param 76"
                            << "Expected 1st argument in interval [0, 75] for keyword halverncustomprotocolf20param; found: 76 on line: 4";
    QTest::newRow("redux 16") << "halverncustomprotocolreduxparam 16"
                              << "Expected 1st argument in interval [0, 15] for keyword halverncustomprotocolreduxparam; found: 16 on line: 4";
    QTest::newRow("count") << "halverncustomprotocolparam 1 2"
                           << "halverncustomprotocolparam keyword expects exactly 1 parameter: 2 found on line: 4";
}

void TstGuiKeywords::slotNumbers()
{
    QFETCH(QString, line);
    QFETCH(QString, status);
    QCOMPARE(parsePlain("tab T\nparam A\ntype value\n" + line + "\n")->status, status);
}

void TstGuiKeywords::endOfFileEndsGroup()
{
    // The script has no final newline, so the last line is still read and the open group closed at
    // end of input. For a trialtab, a trailing maintrialparam still records the main parameter.
    const auto c = parseScrambled("tab T\nparam A\ntype radio\nnumber 2\nnames x y");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(firstGroup(c)->componentNames.size(), 2);
    const auto d = parseScrambled("trialtab T\nparam A\ntype radio\nmaintrialparam");
    QCOMPARE(d->status, QString("SUCCESS"));
    QCOMPARE(d->getTrialConfig()->tabs[0]->groups.size(), 1);
    QVERIFY(d->getTrialConfig()->mainTrialParam);
}

void TstGuiKeywords::errors_data()
{
    // Each row is a script and the exact status string the parse must leave; messages that come
    // from the number converters carry no line suffix.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    const QString head = "tab T\nparam G\ntype %1\nnumber 2\n";  // keyword lines start on line 5

    QTest::newRow("tab count") << "tab A B" << "tab keyword expects exactly 1 parameter: 2 found on line: 1";
    QTest::newRow("invisible count") << "tab A\ninvisible x" << "invisible keyword expects exactly 0 parameters: 1 found on line: 2";
    QTest::newRow("param count") << "tab A\nparam" << "param keyword expects exactly 1 parameter: 0 found on line: 2";
    // After param the next line must be type; any other keyword, invisible included, fails. End of
    // input is reported as END on the param's own line.
    QTest::newRow("type missing") << "tab A\nparam G\nnumber 2" << "expected type but found number on line: 3";
    QTest::newRow("invisible after param") << "tab A\nparam G\ninvisible" << "expected type but found invisible on line: 3";
    QTest::newRow("param at the end") << "tab A\nparam G" << "expected type but found END on line: 2";
    QTest::newRow("type count") << "tab A\nparam G\ntype" << "type keyword expects exactly 1 parameter: 0 found on line: 3";
    QTest::newRow("unknown kind") << "tab A\nparam G\ntype Slider"
                                  << "expected [radio, check, value, button, checkbutton, zapbutton] but found Slider on line: 3";
    // The names count must equal number, 3 after the replace, so two names fail.
    QTest::newRow("names count") << head.arg("check").replace("number 2", "number 3") + "names a b"
                                 << "names keyword expects exactly 3 parameters: 2 found on line: 5";
    // NAMES is matched as names, and the message spells the keyword in lower case.
    QTest::newRow("names keyword lower case") << head.arg("check") + "NAMES a"
                                              << "names keyword expects exactly 2 parameters: 1 found on line: 5";
    QTest::newRow("info count") << head.arg("check") + "info 1 2 3" << "info keyword expects 1 or 2 parameters: 3 found on line: 5";
    QTest::newRow("isconstant count") << head.arg("check") + "isconstant" << "isconstant keyword expects exactly 1 parameter: 0 found on line: 5";
    QTest::newRow("disabledwrite count") << head.arg("check") + "disabledwrite 1" << "disabledwrite keyword expects exactly 0 parameters: 1 found on line: 5";
    // fastflag goes through the unsigned 64-bit converter, so a negative value fails with that
    // converter's message and no line number.
    QTest::newRow("fastflag unsigned") << head.arg("radio") + "fastflag -1" << "Unsigned Long Long expected but \"-1\" found";
    // A second vccapcontrol in one group is rejected on its own line, 6.
    QTest::newRow("vccapcontrol twice") << head.arg("check") + "vccapcontrol 0\nvccapcontrol 1"
                                        << "There can only be 1 vccapcontrol keyword on line: 6";
    QTest::newRow("constantcontrol index") << head.arg("check") + "constantcontrol 2 c 0 1"
                                           << "Argument 1 of keyword constantcontrol must be lower than the number of components in the group on line: 5";
    QTest::newRow("constantcontrol count") << head.arg("check") + "constantcontrol 0 c 0"
                                           << "constantcontrol keyword expects exactly 4 parameters: 3 found on line: 5";
    QTest::newRow("vccapcontrol index") << head.arg("check") + "vccapcontrol 2"
                                        << "Argument 1 of keyword vccapcontrol must be lower than the number of components in the group on line: 5";
    QTest::newRow("oversampling index") << head.arg("check") + "oversampling 5 2"
                                        << "Argument 1 of keyword oversampling must be lower than the number of components in the group on line: 5";
    QTest::newRow("compensation index") << head.arg("check") + "compensation 2 1"
                                        << "Argument 1 of keyword compensation must be lower than the number of components in the group on line: 5";
    QTest::newRow("resetcompensation index") << head.arg("check") + "resetcompensation 2"
                                             << "Argument 1 of keyword resetcompensation must be lower than the number of components in the group on line: 5";
    QTest::newRow("reset index") << head.arg("check") + "reset 2"
                                 << "Argument 1 of keyword reset must be lower than the number of components in the group on line: 5";
    QTest::newRow("insertionpulse index") << head.arg("check") + "insertionpulse 2"
                                          << "Argument 1 of keyword insertionpulse must be lower than the number of components in the group on line: 5";
    // The component index is checked before the other arguments are converted, so the x in the
    // factor position is never reached.
    QTest::newRow("index checked before values") << head.arg("check") + "oversampling 5 x"
                                                 << "Argument 1 of keyword oversampling must be lower than the number of components in the group on line: 5";
    // The index is checked against the count at that point, 1 by default, because number 2 comes
    // later.
    QTest::newRow("index uses the count so far") << "tab T\nparam G\ntype check\nreset 1\nnumber 2"
                                                 << "Argument 1 of keyword reset must be lower than the number of components in the group on line: 4";
    // Delegate kinds, unlike keywords, must be lower case.
    QTest::newRow("delegate kind") << head.arg("check") + "delegate CH_SEL 0 0"
                                   << "Expected 1st argument in [ch_sel, ch_comp, zap, ch_off, ch_on] for keyword delegate; found: CH_SEL on line: 5";
    QTest::newRow("delegate count") << head.arg("check") + "delegate zap 0"
                                    << "delegate keyword expects 3 or 4 parameters: 2 found on line: 5";
    // In the clearing form the fourth argument must be 0; any other value there fails.
    QTest::newRow("confmask zero") << head.arg("check") + "confmask 7 255 0 1" << "0 expected but 1 found on line: 5";
    QTest::newRow("trialparam count") << head.arg("value") + "trialparam 1"
                                      << "trialparam keyword expects 2, 3 or 4 parameters: 1 found on line: 5";
    QTest::newRow("voffsum count") << head.arg("value") + "voffsum" << "voffsum keyword expects exactly 1 parameter: 0 found on line: 5";
    QTest::newRow("conversion without suffix") << head.arg("value") + "minparam abc" << "double expected but \"abc\" found";

    // Lines that would reach outside the group's tables.
    QTest::newRow("confmask short") << head.arg("check") + "confmask 1 2" << "confmask keyword expects at least 3 parameters: 2 found on line: 5";
    QTest::newRow("confmask index 256") << head.arg("check") + "confmask 256 1 0"
                                        << "Expected 1st argument in interval [0, 255] for keyword confmask; found: 256 on line: 5";
    QTest::newRow("confmask index -1") << head.arg("check") + "confmask -1 1 0"
                                       << "Expected 1st argument in interval [0, 255] for keyword confmask; found: -1 on line: 5";
    // Range indices are limited to 0 to 15, which also caps a ranged radio group at 16 components
    // in either order of the range and number lines, as the last rows show.
    QTest::newRow("range index 16") << head.arg("radio") + "range 16 1 pA"
                                    << "Expected 1st argument in interval [0, 15] for keyword range; found: 16 on line: 5";
    QTest::newRow("range short") << head.arg("radio") + "range 1 200" << "range keyword expects at least 3 parameters: 2 found on line: 5";
    // Outside value groups default takes a component index that must be below number, 2 here.
    QTest::newRow("default component") << head.arg("check") + "default 2 1"
                                       << "Expected 1st argument in interval [0, 1] for keyword default; found: 2 on line: 5";
    QTest::newRow("default short") << head.arg("button") + "default 1" << "default keyword expects at least 2 parameters: 1 found on line: 5";
    // In a value group default needs one argument and at least one component, so number 0 makes it
    // fail.
    QTest::newRow("value default short") << head.arg("value") + "default" << "default keyword expects at least 1 parameter: 0 found on line: 5";
    QTest::newRow("value default without component") << "tab T\nparam G\ntype value\nnumber 0\ndefault 1"
                                                     << "default keyword needs a group with at least 1 component on line: 5";
    // number accepts 0 to 256 in general and 0 to 16 once a range line has been seen.
    QTest::newRow("number negative") << "tab T\nparam G\ntype check\nnumber -1"
                                     << "Expected 1st argument in interval [0, 256] for keyword number; found: -1 on line: 4";
    QTest::newRow("number 257") << "tab T\nparam G\ntype check\nnumber 257"
                                << "Expected 1st argument in interval [0, 256] for keyword number; found: 257 on line: 4";
    QTest::newRow("ranged radio number") << "tab T\nparam G\ntype radio\nrange 0 1 pA\nnumber 17"
                                         << "Expected 1st argument in interval [0, 16] for keyword number; found: 17 on line: 5";
    QTest::newRow("range in a large radio") << "tab T\nparam G\ntype radio\nnumber 17\nrange 0 1 pA"
                                            << "A radio group with ranges can have at most 16 components on line: 5";
    QTest::newRow("minparam short") << head.arg("value") + "minparam" << "minparam keyword expects at least 1 parameter: 0 found on line: 5";
}

void TstGuiKeywords::errors()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QCOMPARE(parseScrambled(text)->status, status);
}

// QTEST_GUILESS_MAIN creates a core application without GUI support, enough for a parser that
// builds no widgets.
QTEST_GUILESS_MAIN(TstGuiKeywords)
#include "tst_guikeywords.moc"
