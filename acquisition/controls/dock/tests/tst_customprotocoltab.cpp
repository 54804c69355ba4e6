// The settings dock's side of the custom protocol, driven without the dock:
// the page of mirrored value controls and the Apply that sends the protocol.
#include "acquisition/config/ConfigParser.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/dock/CustomProtocolTab.h"
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/controls/inputs/ValueSignAbsWidget.h"
#include "acquisition/controls/protocols/HalvernCustomProtocolManager.h"
#include "acquisition/controls/widgets/VerticalScrollArea.h"

#include "acquisition/controls/inputs/tests/helper_controls.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace testing;

namespace {

const char *const kTessa = SAMPLE_CONFIGS_DIR "/src/tessa_4ch.txt";

// Base and Redux custom tabs both declared: the base one is the dock's.
// Bytes: 1 selector, 2 segment 1 duration, 3 segment 1 voltage, 4 unindexed
// value, 5 a check group that the page skips, 6 the Redux table's group.
const char *const kBoth = R"(confbytes 8
driver d2xx 0
protocol 0
channels 2
channelbytes 2
minval 0
maxval 65535
syncbytes 2
syncword 0xFFFFA55A
syncevery 16
vchannel 1 0 65535 0.015625
fs 10000

tab Device
param Keep
type check
names On
confmask 0 0x01 0

trialtab Voltage\sprotocols
param Protocol
type value
maintrialparam
names n
trialparam 0 15 1
numbits 4
confmask 0 0x01 1
confmask 1 0x02 1
confmask 2 0x04 1
confmask 3 0x08 1

halverncustomprotocoltab Custom
param Segment\s1\sduration
type value
names ms
trialparam 0 255 1
numbits 8
halverncustomprotocolparam 1
confmask 0 0x01 2
confmask 1 0x02 2
confmask 2 0x04 2
confmask 3 0x08 2
confmask 4 0x10 2
confmask 5 0x20 2
confmask 6 0x40 2
confmask 7 0x80 2

param Segment\s1\svoltage
type value
names mV
trialparam -100 100 1
numbits 8
halverncustomprotocolparam 0
disabledsave
confmask 0 0x01 3
confmask 1 0x02 3
confmask 2 0x04 3
confmask 3 0x08 3
confmask 4 0x10 3
confmask 5 0x20 3
confmask 6 0x40 3
confmask 7 0x80 3

param Skipped
type check
names On
confmask 0 0x01 5

param Unindexed
type value
names n
trialparam 0 15 1
numbits 4
default 7
disabledwrite
confmask 0 0x01 4
confmask 1 0x02 4
confmask 2 0x04 4
confmask 3 0x08 4

halverncustomprotocolreduxtab Unused
param Redux\sonly
type value
names mV
trialparam 0 15 1
numbits 4
halverncustomprotocolreduxparam 0
confmask 0 0x01 6
)";

// Returns an empty string when the file can't be opened, so callers check for emptiness instead of
// parsing nothing; cleanPath normalises the path built from the SAMPLE_CONFIGS_DIR prefix.
QString readSample(const char *path)
{
    QFile file(QDir::cleanPath(QString::fromUtf8(path)));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Walks the trial tabs in file order and returns the first group flagged maintrialparam, cast to a
// value group; it gives nullptr when there is no such group or when the flagged group is not a
// value group. In kBoth this is "Protocol" in byte 1.
ValueGroupConfig *selectorGroup(const Config &config)
{
    for (TabConfig *tab : config.getTrialConfig()->tabs)
        for (GroupConfig *g : tab->groups)
            if (g->isMainTrialParam)
                return dynamic_cast<ValueGroupConfig *>(g);
    return nullptr;
}

} // namespace

// The fixture objects are rebuilt by build() for each test that needs them and released in
// cleanup(), so no test sees another's configuration.
class TestCustomProtocolTab : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void kinds_data();
    void kinds();
    void pageFromTable();
    void hiddenArea();
    void toggleButton();
    void applySendsSelectorThenControls();
    void applyWithoutSelectorSendsNothing();
    void sampleReduxEndToEnd();
    void lastParametersReachTheControls();

private:
    void build(const QString &text);

    // HOME points here from initTestCase, so the TWK/Trials directory the tests create is in a
    // temporary directory that is removed with the fixture.
    QTemporaryDir home;
    std::unique_ptr<Config> config;
    std::unique_ptr<ConfigDialogModel> model;
    std::unique_ptr<ConfigDialogController> controller;
    std::unique_ptr<CustomProtocolEditor> editor;
    std::unique_ptr<QWidget> page;
    std::unique_ptr<TrialSignAbsWidget> selector;
    // Filled by createPage through the dock's customProtocolWidgets pointer; the controls are
    // children of page, so these pointers are only valid while page lives.
    QVector<ValueSignAbsWidget *> widgets;
    // Collects every widget that createPage passes to the dock's disable-while-saving hook, so the
    // test can check which controls are flagged.
    QList<QWidget *> disabledWhileSaving;
};

void TestCustomProtocolTab::initTestCase()
{
    QVERIFY(home.isValid());
    // Set before anything asks for the home path, so QDir::homePath() below already resolves to
    // the temporary directory.
    qputenv("HOME", home.path().toLocal8Bit());
    QVERIFY(QDir().mkpath(QDir::homePath() + "/TWK/Trials"));
}

void TestCustomProtocolTab::init()
{
    // Each test starts with no saved last parameters; otherwise values saved when an earlier
    // test's editor was destroyed would be loaded into the next editor and page.
    QFile::remove(CustomProtocolEditor::lastParametersPath());
}

void TestCustomProtocolTab::cleanup()
{
    // Released in dependency order: the editor and the page holding the controls go first, then
    // the controller, model and config they refer to. widgets is cleared because its pointers died
    // with page.
    editor.reset();
    page.reset();
    selector.reset();
    controller.reset();
    model.reset();
    config.reset();
    widgets.clear();
    disabledWhileSaving.clear();
}

// Builds what the dock builds for this Part: editor, page, selector.
void TestCustomProtocolTab::build(const QString &text)
{
    // parseText hands over ownership of the parsed Config, and its status must read SUCCESS before
    // the model and the tab are built from it.
    config.reset(ConfigParser::parseText(text));
    QCOMPARE(config->status, QStringLiteral("SUCCESS"));
    model = std::make_unique<ConfigDialogModel>(config.get());
    controller = std::make_unique<ConfigDialogController>(model.get(), nullptr);
    // createEditor chooses the editor class from the configuration's custom-protocol kind; for
    // kBoth the base table wins, so this is a HalvernCustomProtocolManager.
    editor.reset(CustomProtocolTab::createEditor(*config));
    QVERIFY(editor);
    // A CustomProtocolDock on the stack bundles what createPage needs from the dock: the model to
    // register records with, the controller, the list to fill and the hook for controls locked
    // while saving.
    CustomProtocolDock dock;
    dock.model = model.get();
    dock.controller = controller.get();
    dock.customProtocolWidgets = &widgets;
    dock.disableWhileSaving = [this](QWidget *w) { disabledWhileSaving.append(w); };
    page.reset(CustomProtocolTab::createPage(*config, editor.get(), dock));
    QVERIFY(page);
    ValueGroupConfig *group = selectorGroup(*config);
    QVERIFY(group);
    // A separate TrialSignAbsWidget on the selector group acts as the protocol tab's selector,
    // whose masks apply() sends first.
    selector = std::make_unique<TrialSignAbsWidget>(nullptr, group);
}

// The rows fix the precedence base, then F20, then Redux: with several flags set the earliest kind
// wins, e.g. "all three" gives BaseKind and an 8-pulse editor. The pulses column uses -1 where no
// editor is created.
void TestCustomProtocolTab::kinds_data()
{
    QTest::addColumn<bool>("base");
    QTest::addColumn<bool>("f20");
    QTest::addColumn<bool>("redux");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pulses");
    QTest::newRow("none") << false << false << false << int(CustomProtocolTab::NoKind) << -1;
    QTest::newRow("base") << true << false << false << int(CustomProtocolTab::BaseKind) << 8;
    QTest::newRow("F20") << false << true << false << int(CustomProtocolTab::F20Kind) << 20;
    QTest::newRow("Redux") << false << false << true << int(CustomProtocolTab::ReduxKind) << 0;
    QTest::newRow("base before Redux") << true << false << true << int(CustomProtocolTab::BaseKind) << 8;
    QTest::newRow("F20 before Redux") << false << true << true << int(CustomProtocolTab::F20Kind) << 20;
    QTest::newRow("all three") << true << true << true << int(CustomProtocolTab::BaseKind) << 8;
}

void TestCustomProtocolTab::kinds()
{
    QFETCH(bool, base);
    QFETCH(bool, f20);
    QFETCH(bool, redux);
    QFETCH(int, kind);
    QFETCH(int, pulses);
    // A default Config with only the kind flags set has empty tables, so any page built from it
    // has no controls.
    Config c;
    c.hasCustomProtocolTab = base;
    c.hasCustomProtocolF20Tab = f20;
    c.hasCustomProtocolReduxTab = redux;
    QCOMPARE(int(CustomProtocolTab::kindOf(c)), kind);
    std::unique_ptr<CustomProtocolEditor> e(CustomProtocolTab::createEditor(c));
    // A null editor (NoKind) is reported as -1 so that it matches the "none" row.
    QCOMPARE(e ? e->getPulseCount() : -1, pulses);
    if (e)
        QVERIFY(!e->parent() && e->isHidden());
    ConfigDialogModel m(&c);
    QVector<ValueSignAbsWidget *> list;
    // The dock is built in place: the model, no controller, the list to fill and an empty disable
    // hook.
    std::unique_ptr<QWidget> p(CustomProtocolTab::createPage(c, e.get(), CustomProtocolDock{&m, nullptr, &list, {}}));
    QCOMPARE(bool(p), bool(e)); // an empty page for an empty table, none without a kind
    QVERIFY(list.isEmpty());
}

void TestCustomProtocolTab::pageFromTable()
{
    build(QString::fromUtf8(kBoth));
    QVERIFY(dynamic_cast<HalvernCustomProtocolManager *>(editor.get()));

    // One control per value group of the base table, in file order; the check
    // group and the Redux table are left out.
    QCOMPARE(widgets.size(), 3);
    // The parser turns each \s in a parameter name into a space, which is why the names compare
    // with spaces.
    QCOMPARE(widgets[0]->getConfig()->name, QStringLiteral("Segment 1 duration"));
    QCOMPARE(widgets[1]->getConfig()->name, QStringLiteral("Segment 1 voltage"));
    QCOMPARE(widgets[2]->getConfig()->name, QStringLiteral("Unindexed"));
    for (ValueSignAbsWidget *w : widgets) {
        QCOMPARE(w->parentWidget(), page.get());
        QVERIFY(!w->getProtocolValues());
    }
    // Only "Segment 1 voltage" carries disabledsave, so it is the only control handed to the hook.
    QCOMPARE(disabledWhileSaving, (QList<QWidget *>{widgets[1]}));

    // Registered with the model: their records take part in every full load.
    widgets[0]->setValue(5);
    widgets[1]->setValue(-3);
    // loadMask rebuilds the working bytes from all registered records. Worked: byte 2 = 5
    // (duration), byte 3 = 0x83 (magnitude 3 plus the sign bit 0x80 for -3), byte 4 = 7 (the
    // Unindexed default); byte 1 stays 0 because nothing selected a protocol.
    model->loadMask();
    QCOMPARE(working(*config).toHex(' '), bytes({0, 0, 5, 0x83, 7, 0, 0, 0}).toHex(' '));

    // The editor drives the linked controls; the unindexed one keeps its default.
    editor->spinBox(1)->setValue(40);
    // Spin box 1 is linked to halverncustomprotocolparam 1 (duration) and spin box 0 to param 0
    // (voltage), so 40 ms and -60 mV appear on widgets 0 and 1.
    editor->spinBox(0)->setValue(-60);
    QCOMPARE(widgets[0]->value(), 40.0);
    QCOMPARE(widgets[1]->value(), -60.0);
    QCOMPARE(widgets[2]->value(), 7.0);
    // A box without a group drives nothing, while the record follows it.
    editor->spinBox(2)->setValue(25);
    QCOMPARE(editor->getParameters().segments[1].voltage, 25);

    // Committing a control applies the configuration, except for "disabledwrite" groups.
    QSignalSpy changes(config.get(), &Config::configChanged);
    // Committing the duration control emits configChanged once. The Unindexed group is
    // disabledwrite, so committing it leaves the count at 1.
    emit widgets[0]->editingFinished();
    QCOMPARE(changes.count(), 1);
    emit widgets[2]->editingFinished();
    QCOMPARE(changes.count(), 1);
}

void TestCustomProtocolTab::hiddenArea()
{
    // The area takes p as its scrolled widget, and a QScrollArea owns that widget, so p is freed
    // with area.
    auto *p = new QWidget;
    std::unique_ptr<VerticalScrollArea> area(CustomProtocolTab::hiddenArea(p));
    QVERIFY(!area->parent());
    QVERIFY(area->isHidden());
    QCOMPARE(area->backgroundRole(), QPalette::Light);
    QCOMPARE(area->widget(), p);
}

void TestCustomProtocolTab::toggleButton()
{
    HalvernCustomProtocolManager e;
    // The button is checkable and its checked state drives the editor window's visibility; the
    // editor opens non-modal, so the dock stays usable while it is open.
    std::unique_ptr<QPushButton> button(CustomProtocolTab::createToggleButton(&e));
    QCOMPARE(button->text(), QStringLiteral("Custom protocol controls"));
    QVERIFY(button->isCheckable());
    QVERIFY(e.isHidden());
    button->click();
    QVERIFY(e.isVisible());
    QVERIFY(!e.isModal());
    button->click();
    QVERIFY(e.isHidden());
}

void TestCustomProtocolTab::applySendsSelectorThenControls()
{
    build(QString::fromUtf8(kBoth));
    editor->spinBox(0)->setValue(-5); // segment 1 voltage: index 5 + sign bit 7
    editor->spinBox(1)->setValue(2);  // segment 1 duration: index 2

    // applyList puts the selector's masks first, then, for each control in page order, only the
    // masks of its set bits. Worked: selector 15 gives masks 0-3, duration 2 gives mask 1, voltage
    // -5 gives masks 0 and 2 plus the sign mask 7, and Unindexed 7 gives masks 0-2.
    const std::vector<CONF_MASK> list = CustomProtocolTab::applyList(selector.get(), widgets);
    std::vector<CONF_MASK> expected;
    for (int b = 0; b < 4; ++b)
        expected.push_back(selectorGroup(*config)->masks[size_t(b)]);
    const ValueGroupConfig *duration = widgets[0]->getConfig();
    const ValueGroupConfig *voltage = widgets[1]->getConfig();
    const ValueGroupConfig *unindexed = widgets[2]->getConfig();
    expected.push_back(duration->masks[1]);
    for (int b : {0, 2, 7})
        expected.push_back(voltage->masks[size_t(b)]);
    for (int b : {0, 1, 2})
        expected.push_back(unindexed->masks[size_t(b)]);
    QCOMPARE(list.size(), expected.size());
    // Compared entry by entry, because the order of the list is part of what apply sends.
    for (size_t i = 0; i < list.size(); ++i) {
        QCOMPARE(list[i].orStart, expected[i].orStart);
        QCOMPARE(list[i].orMask, expected[i].orMask);
    }

    // Through the editor's Apply: the list becomes the applied protocol and the bytes follow.
    connect(editor.get(), &CustomProtocolEditor::applyProtocol, this,
            [this] { CustomProtocolTab::apply(selector.get(), widgets, controller.get()); });
    QSignalSpy changes(config.get(), &Config::configChanged);
    // One configChanged; the model's trial masks are exactly the list. Bytes: 1 = 0x0F (selector
    // 15), 2 = 2 (duration), 3 = 0x85 (5 with the sign bit), 4 = 7.
    QTest::mouseClick(editor->getApplyButton(), Qt::LeftButton);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(model->getTrialMasks().size(), expected.size());
    QCOMPARE(working(*config).toHex(' '), bytes({0, 0x0F, 2, 0x85, 7, 0, 0, 0}).toHex(' '));

    // Too short a waveform 1 refuses Apply: nothing is sent.
    editor->spinBox(16 + 2)->setValue(1001);
    editor->spinBox(16 + 1)->setValue(1); // pulse 1: 1 ms + 1001 us after a 2 ms staircase
    QVERIFY(editor->getErrorFlag());
    QTest::mouseClick(editor->getApplyButton(), Qt::LeftButton);
    QCOMPARE(changes.count(), 1);
}

void TestCustomProtocolTab::applyWithoutSelectorSendsNothing()
{
    build(QString::fromUtf8(kBoth));
    // A previously applied protocol of one mask; the refused apply must leave it as the model's
    // only entry, with orStart 7.
    const std::vector<CONF_MASK> before{setBit(7, 0)};
    model->setTrialMasks(before);
    QSignalSpy changes(config.get(), &Config::configChanged);
    // ignoreMessage also makes the test fail if this critical message is never logged.
    QTest::ignoreMessage(QtCriticalMsg, "Custom protocol not applied: the configuration has no protocol selector");
    // With no selector, apply logs, returns false and changes neither the model's masks nor the
    // bytes.
    QVERIFY(!CustomProtocolTab::apply(nullptr, widgets, controller.get()));
    QCOMPARE(changes.count(), 0);
    QCOMPARE(model->getTrialMasks().size(), size_t(1));
    QCOMPARE(model->getTrialMasks()[0].orStart, uint32_t(7));
}

void TestCustomProtocolTab::sampleReduxEndToEnd()
{
    const QString text = readSample(kTessa);
    QVERIFY2(!text.isEmpty(), kTessa);
    build(text);
    // The sample declares a Redux table, so the editor is the Redux manager and the page holds 16
    // controls.
    QVERIFY(dynamic_cast<HalvernCustomProtocolReduxManager *>(editor.get()));
    QCOMPARE(widgets.size(), 16);
    // Page order follows the Redux table's value index, so widgets[i] is the control for index i.
    for (int i = 0; i < 16; ++i)
        QCOMPARE(config->getCustomProtocolReduxConfig()->getValueIdx(widgets[i]->getConfig()), i);

    // Segment 1: -100 mV for 5 ms; segment 2: 300 mV for 30 ms.
    editor->spinBox(0)->setValue(-100);
    editor->spinBox(1)->setValue(5);
    editor->spinBox(2)->setValue(300);
    editor->spinBox(3)->setValue(30);
    connect(editor.get(), &CustomProtocolEditor::applyProtocol, this,
            [this] { CustomProtocolTab::apply(selector.get(), widgets, controller.get()); });
    // A single Apply writes both segments and the selector pattern; the bytes are then read back
    // from the working configuration.
    QTest::mouseClick(editor->getApplyButton(), Qt::LeftButton);

    const QByteArray b = working(*config);
    QCOMPARE(int(uchar(b[3])) & 0x0F, 0x0F);                 // the custom protocol selected
    QCOMPARE(int(uchar(b[18])), 100);                         // -100: magnitude 100...
    QCOMPARE(int(uchar(b[19])), 0x02);                        // ...and the sign bit 9
    QCOMPARE(int(uchar(b[20])), 300 & 0xFF);
    QCOMPARE(int(uchar(b[21])), 300 >> 8);
    QCOMPARE(int(uchar(b[34])), 5);                           // 5 ms: mantissa 5, decade 0
    QCOMPARE(int(uchar(b[35])), 3 | (1 << 4));                // 30 ms: mantissa 3, decade 1
    // Bytes 22 to 33 lie between segment 2's voltage and segment 1's duration; nothing set them,
    // so they must stay zero.
    for (int i = 22; i < 34; ++i)
        QCOMPARE(int(uchar(b[i])), 0);
}

void TestCustomProtocolTab::lastParametersReachTheControls()
{
    // The page is built after the last parameters were saved by an earlier editor.
    {
        // This editor has no page. At the end of the block it is destroyed, which saves its values
        // as the last parameters that build() then loads.
        HalvernCustomProtocolReduxManager earlier;
        earlier.spinBox(6)->setValue(-250);
        earlier.spinBox(7)->setValue(9);
    }
    build(readSample(kTessa));
    // The new editor starts from the saved values, and the linked controls (6: voltage, 7:
    // duration) follow them before any edit.
    QCOMPARE(editor->spinBox(6)->value(), -250);
    QCOMPARE(widgets[6]->value(), -250.0);
    QCOMPARE(widgets[7]->value(), 9.0);
    // The first preview is drawn from the loaded parameters as well.
    QCOMPARE(editor->preview(0)->getPolyline().x.last(), 9000.0);
}

QTEST_MAIN(TestCustomProtocolTab)
#include "tst_customprotocoltab.moc"
