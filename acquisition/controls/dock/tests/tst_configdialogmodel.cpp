/*
 * Tests ConfigDialogModel against a six-byte Config whose base bytes are 0x01 at byte 0 and 0xF0
 * at byte 5; init builds the Config anew for each test and cleanup deletes it. Fake controls from
 * the helper feed mask records into the model. Each test then reads the working bytes to check
 * four things: that loadMask rebuilds from the base bytes, the order in which trial masks, control
 * records and the extra record land, that unavailable controls are skipped, and how infos and
 * trial labels are gathered.
 */
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/inputs/ButtonWidget.h"

#include "acquisition/controls/inputs/tests/helper_controls.h"

#include <QSignalSpy>
#include <QtTest>

using namespace testing;

class TestConfigDialogModel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noControlsReturnsToBaseBytes();
    void recordOrder();
    void unavailableControlIsNotAsked();
    void extraRecordComesLast();
    void buttonSendsOncePerClick();
    void setInfo();
    void trialLabels();
    void noTrialTabGivesNoLabels();

private:
    Config *config = nullptr;
};

void TestConfigDialogModel::init()
{
    config = new Config;
    config->createConfBytes(6);
    config->initConfByte(0, 0x01);
    config->initConfByte(5, 0xF0);
}

void TestConfigDialogModel::cleanup()
{
    delete config;
    config = nullptr;
}

void TestConfigDialogModel::noControlsReturnsToBaseBytes()
{
    ConfigDialogModel model(config);
    // This directly applied mask must not survive loadMask, which rebuilds the working bytes from
    // the base bytes and emits configChanged exactly once.
    config->applyMask(std::vector<CONF_MASK>{setBit(2, 0)});
    QSignalSpy changed(config, &Config::configChanged);
    model.loadMask();
    QCOMPARE(changed.count(), 1);
    QCOMPARE(working(*config), bytes({0x01, 0, 0, 0, 0, 0xF0}));
    // With no controls added, the neutral mask yields a single record of length 0 with protocol
    // field 255.
    const std::vector<CONF_MASK> list = model.buildMaskList(MaskObject::neutralMask());
    QCOMPARE(list.size(), size_t(1));
    QCOMPARE(list[0].length, 0u);
    QCOMPARE(int(list[0].protocol), 255);
}

void TestConfigDialogModel::recordOrder()
{
    // Each record writes its own value over a shrinking run of bytes, so the
    // bytes show which record came last on each of them.
    ConfigDialogModel model(config);
    FakeControl a({writeBytes(3, 4, 0x0A)});
    FakeControl b({writeBytes(2, 4, 0x0B)});
    FakeControl c({writeBytes(1, 4, 0x0C)});
    model.addMaskObject(&a);
    model.addMaskObject(&b);
    model.addMaskObject(&c);
    model.setTrialMasks({writeBytes(0, 4, 0x50)});
    // Trial masks land first and the loadMask argument last. Controls in between run newest-added
    // first, so C writes bytes 1-4, then B writes 2-4, then A writes 3-4, leaving each byte with
    // the last writer's value.
    model.loadMask(writeBytes(4, 4, 0xEE));
    // [protocol][C][B][A][extra]
    QCOMPARE(working(*config), bytes({0x50, 0x0C, 0x0B, 0x0A, 0xEE, 0xF0}));

    // A control's own records keep their order.
    FakeControl d({writeBytes(0, 0, 0x0D), writeBytes(0, 0, 0xDD)});
    model.addMaskObject(&d);
    // getMask lists controls newest first, so d's two records (in their own order) come before
    // those of c, b and a, giving five records.
    const std::vector<CONF_MASK> list = model.getMask();
    QCOMPARE(list.size(), size_t(5));
    QCOMPARE(list[0].orMask, uint64_t(0x0D));
    QCOMPARE(list[1].orMask, uint64_t(0xDD));
    QCOMPARE(list[2].orMask, c.records[0].orMask);
    QCOMPARE(list[4].orMask, a.records[0].orMask);
    // With no argument there is no extra record, so A's 0x0A stays on byte 4, and d's second
    // record 0xDD ends on byte 0 over the trial mask's 0x50.
    model.loadMask();
    QCOMPARE(working(*config), bytes({0xDD, 0x0C, 0x0B, 0x0A, 0x0A, 0xF0}));
}

void TestConfigDialogModel::unavailableControlIsNotAsked()
{
    ConfigDialogModel model(config);
    FakeControl on({setBit(1, 1)});
    // The false argument makes the control unavailable, so loadMask must not ask it for records.
    // Bit 2 of byte 1 stays clear and only on's bit 1 gives 0x02.
    FakeControl off({setBit(1, 2)}, false);
    model.addMaskObject(&on);
    model.addMaskObject(&off);
    model.loadMask();
    QCOMPARE(off.asked, 0);
    QCOMPARE(on.asked, 1);
    QCOMPARE(working(*config), bytes({0x01, 0x02, 0, 0, 0, 0xF0}));
}

void TestConfigDialogModel::extraRecordComesLast()
{
    ConfigDialogModel model(config);
    FakeControl clearer({writeBytes(5, 5, 0x00)});
    model.addMaskObject(&clearer);
    // The control clears byte 5 and the extra record then writes 0x0F, so the argument is applied
    // after every control record.
    model.loadMask(writeBytes(5, 5, 0x0F));
    QCOMPARE(working(*config), bytes({0x01, 0, 0, 0, 0, 0x0F}));
    // The record passed to loadMask is not stored as a trial mask.
    QCOMPARE(model.getTrialMasks().size(), size_t(0));
}

void TestConfigDialogModel::buttonSendsOncePerClick()
{
    ConfigDialogModel model(config);
    ButtonWidget button(-1, ButtonWidget::Button, false, setBit(3, 7));
    model.addMaskObject(&button);
    // Each click reloads the mask, and the button's record sets bit 7 of byte 3 (0x80) during that
    // reload.
    QObject::connect(&button, &QAbstractButton::clicked, &model, [&model] { model.loadMask(); });
    button.click();
    QCOMPARE(working(*config), bytes({0x01, 0, 0, 0x80, 0, 0xF0}));
    // A reload with no click drops the record again, so the button contributes only to the load
    // its own click triggered.
    model.loadMask();
    QCOMPARE(working(*config), bytes({0x01, 0, 0, 0, 0, 0xF0}));
}

void TestConfigDialogModel::setInfo()
{
    ConfigDialogModel model(config);
    // Setting index 5 grows the list to six entries, padding the gaps with empty strings.
    model.setInfo(5, QStringLiteral("t"));
    QCOMPARE(model.getInfos(), QVector<QString>({"", "", "", "", "", "t"}));
    // A negative index leaves the list unchanged.
    model.setInfo(-1, QStringLiteral("x"));
    model.setInfo(1, QStringLiteral("Gain: 10"));
    QCOMPARE(model.getInfos(), QVector<QString>({"", "Gain: 10", "", "", "", "t"}));
}

void TestConfigDialogModel::trialLabels()
{
    TrialConfig *trial = config->getTrialConfig();
    TabConfig *tab = trial->addTab(QStringLiteral("Protocol"));
    TabConfig *second = trial->addTab(QStringLiteral("More"));
    auto addValue = [trial](TabConfig *t, const QString &name) {
        auto g = std::make_unique<ValueGroupConfig>();
        g->name = name;
        GroupConfig *raw = trial->adoptGroup(std::move(g));
        t->groups.append(raw);
        return raw;
    };
    trial->mainTrialParam = addValue(tab, QStringLiteral("protocol"));
    addValue(tab, QStringLiteral("vhold"));
    GroupConfig *radio = trial->adoptGroup(std::make_unique<RadioGroupConfig>());
    radio->name = QStringLiteral("mode");
    tab->groups.append(radio);
    tab->groups.append(nullptr);
    addValue(tab, QStringLiteral("vstep"));
    addValue(second, QStringLiteral("elsewhere"));

    ConfigDialogModel model(config);
    // Only value groups in the first trial tab count, minus the main trial parameter; the radio
    // group, the null entry and the second tab's group are all skipped.
    QCOMPARE(model.getTrialLabels(), QVector<QString>({"vhold", "vstep"}));
    model.addTrialLabel(QStringLiteral("extra"));
    QCOMPARE(model.getTrialLabels().size(), 3);
    QCOMPARE(model.getConfig(), config);
}

void TestConfigDialogModel::noTrialTabGivesNoLabels()
{
    ConfigDialogModel model(config);
    // With no trial tab there are no labels, and infos stay empty until setInfo is called.
    QVERIFY(model.getTrialLabels().isEmpty());
    QVERIFY(model.getInfos().isEmpty());
}

QTEST_MAIN(TestConfigDialogModel)
#include "tst_configdialogmodel.moc"
