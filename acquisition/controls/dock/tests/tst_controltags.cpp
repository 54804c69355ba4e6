// Control tags: what a tagged component's control does beyond its own
// register assignment.
#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_configdialog.h"

#include <QSignalSpy>
#include <QtTest>

using namespace docktest;

namespace {

// byte 0: switches; byte 1: protocol (bits 0-1) and strobe (bit 7);
// byte 2: holding voltage, offset binary from -100 mV; byte 3: constant "gain".
const char *const Tags = R"(
confbytes 6
tab Main
param Switches
type check
number 3
names Cap Over Comp
vccapcontrol 0
oversampling 1 4
compensation 2 1
compensation 2 2
resetcompensation 2
confmask 0 0x01 0
confmask 1 0x02 0
confmask 2 0x04 0
param Buttons
type button
number 2
names Insert Kick
insertionpulse 0
reset 1
confmask 0 0x10 0
confmask 1 0x20 0
param Gain
type checkbutton
names High\sgain
constantcontrol 0 gain 1 10
confmask 0 0x40 0
param Other
type button
names Plain
constantcontrol 0 other 3 4
trialtab P
param Protocol
type value
maintrialparam
names n
trialparam 0 3 1
numbits 2
confmask 0 0x01 1
confmask 1 0x02 1
param vhold
type value
isvc
names mV
trialparam -100 100 1
numbits 8
confmask 0 0x01 2
confmask 1 0x02 2
confmask 2 0x04 2
confmask 3 0x08 2
confmask 4 0x10 2
confmask 5 0x20 2
confmask 6 0x40 2
confmask 7 0x80 2
param Gain
type value
isconstant gain
names x
trialparam 1 10 1
numbits 4
default 1
confmask 0 0x01 3
confmask 1 0x02 3
confmask 2 0x04 3
confmask 3 0x08 3
applytrial 0x80 1
trialimage 0 insertion.png 1
trialimage 1 step.png 1
trialimage 2 step.png 1
)";

} // namespace

// Each test builds a Dock from the Tags script or a sample config with a ScriptedSeam in scope,
// whose sleeps the reset test reads back.
class TestControlTags : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings("tst_controltags"); }
    // Clearing QSettings before every test stops a value saved in one test from changing the next;
    // isolateSettings runs once, first.
    void init() { QSettings().clear(); }

    void oversampling_data();
    void oversampling();
    void compensationCodesInOrder();
    void vcCapOnlyWhenDifferent();
    void constantControls();
    void insertionPulse_data();
    void insertionPulse();
    void noInsertionPulse();
    void resetPulse();
    void delegates();
};

void TestControlTags::oversampling_data()
{
    QTest::addColumn<bool>("builtChecked");
    QTest::addColumn<QList<double>>("atConstruction");
    // With oversampling 1 4, the Over check gives factor 1 when unchecked and 4 when checked;
    // configure emits the factor for the built state.
    QTest::newRow("built unchecked") << false << QList<double>{1.0};
    QTest::newRow("built checked") << true << QList<double>{4.0};
}

void TestControlTags::oversampling()
{
    QFETCH(bool, builtChecked);
    QFETCH(QList<double>, atConstruction);
    QString text = Tags;
    if (builtChecked)
        text.replace("oversampling 1 4", "oversampling 1 4\ndefault 1 1");
    ScriptedSeam seam;
    Dock d(text);
    QVERIFY2(d.parsed(), qPrintable(d.config->status));
    QList<double> factors;
    connect(d.dock.get(), &ConfigDialog::oversamplingChanged, [&](double f) { factors << f; });
    d->configure();
    QCOMPARE(factors, atConstruction);
    d.button("Over")->click();
    d.button("Over")->click();
    // Two clicks toggle away and back, so after the construction value the factors alternate,
    // starting from the opposite state.
    const QList<double> clicks = builtChecked ? QList<double>{1.0, 4.0} : QList<double>{4.0, 1.0};
    QCOMPARE(factors.mid(1), clicks);
}

void TestControlTags::compensationCodesInOrder()
{
    ScriptedSeam seam;
    Dock d(Tags);
    d->configure();
    QStringList events;
    connect(d.dock.get(), &ConfigDialog::compensationChecked, [&](int code) { events << QString::number(code); });
    connect(d.dock.get(), &ConfigDialog::compensationResetChecked, [&] { events << "reset"; });
    d.button("Comp")->click();
    // Checking Comp emits its compensation codes 1 then 2 in tag order, then the reset from
    // resetcompensation, and still writes its own bit 0x04 in byte 0.
    QCOMPARE(events, (QStringList{"1", "2", "reset"}));
    QCOMPARE(d.byte(0) & 0x04, 0x04);
}

void TestControlTags::vcCapOnlyWhenDifferent()
{
    ScriptedSeam seam;
    Dock d(Tags);
    d->configure();
    QAbstractButton *cap = d.button("Cap");
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    // onOpenVcCap checks Cap and applies the config only when the requested state differs, so the
    // repeated true adds no configChanged.
    d->onOpenVcCap(true);
    QVERIFY(cap->isChecked());
    QCOMPARE(applied.count(), 1);
    QCOMPARE(d.byte(0) & 0x01, 0x01);
    d->onOpenVcCap(true);
    QCOMPARE(applied.count(), 1);
    d->onOpenVcCap(false);
    QVERIFY(!cap->isChecked());
    QCOMPARE(applied.count(), 2);
    QCOMPARE(d.byte(0) & 0x01, 0x00);
}

void TestControlTags::constantControls()
{
    ScriptedSeam seam;
    Dock d(Tags);
    d->configure();
    const QMap<QString, GcfConstantItem_t *> constants = d->getConstantControls();
    // Constants are keyed by the name given in constantcontrol, each pointing at the control that
    // carries the tag.
    QCOMPARE(constants.keys(), (QStringList{"gain", "other"}));
    QCOMPARE(constants.value("gain")->ctrl, static_cast<QWidget *>(d.button("High gain")));
    QCOMPARE(constants.value("other")->ctrl, static_cast<QWidget *>(d.button("Plain")));

    // Protocol 2 is shown with vhold at -20, so the constant's click can be seen to override both.
    d->getProtocolSelector()->setClosestValue(2);
    d.parameter("vhold")->setClosestValue(-20);
    QList<QByteArray> sent;
    connect(d.config.get(), &Config::configChanged, [&] { sent << d.bytes(); });

    // On: the constant takes its on value and the running protocol stops
    // (protocol 0 at 0 mV), the tab showing protocol 2 again afterwards.
    d.button("High gain")->click();
    QCOMPARE(d.parameter("gain")->value(), 10.0);
    QVERIFY(!sent.isEmpty());
    // Byte 1 0x80 is protocol 0 with the applytrial strobe. Byte 2 is 100, which is 0 mV counted
    // from -100. Byte 3 is 10, the on value from constantcontrol 0 gain 1 10.
    QCOMPARE(int(uchar(sent.last().at(1))), 0x80);
    QCOMPARE(int(uchar(sent.last().at(2))), 100);
    QCOMPARE(int(uchar(sent.last().at(3))), 10);
    QCOMPARE(d->getController()->appliedProtocol(), 0);
    QCOMPARE(d->getProtocolSelector()->value(), 2.0);

    d.button("High gain")->click();
    // Unchecking restores the off value 1.
    QCOMPARE(d.parameter("gain")->value(), 1.0);

    // A constant without a parameter only stops the protocol.
    sent.clear();
    // The other constant names no trial parameter, so Gain keeps 1 while the protocol still stops.
    d.button("Plain")->click();
    QCOMPARE(d.parameter("gain")->value(), 1.0);
    QVERIFY(!sent.isEmpty());
    QCOMPARE(int(uchar(sent.last().at(1))), 0x80);
}

void TestControlTags::insertionPulse_data()
{
    QTest::addColumn<bool>("byShortcut");
    QTest::newRow("button") << false;
    QTest::newRow("Ctrl+P") << true;
}

void TestControlTags::insertionPulse()
{
    QFETCH(bool, byShortcut);
    ScriptedSeam seam;
    Dock d(Tags);
    d->configure();
    QVERIFY(d->hasInsertionPulse());
    ValueWidget *vhold = d.parameter("vhold");
    d->getProtocolSelector()->setClosestValue(2);
    vhold->setClosestValue(-30);
    // Stores 50 as protocol 0's vhold; the pulse must neither use it nor overwrite it.
    d->setParamStatus(vhold, 0, 50);

    QList<QByteArray> sent;
    connect(d.config.get(), &Config::configChanged, [&] { sent << d.bytes(); });
    if (byShortcut)
        d->insertionPulseRequest();
    else
        d.button("Insert")->click();

    // Protocol 0 at the present holding voltage, once, with the button's record.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(int(uchar(sent.at(0).at(0))) & 0x10, 0x10);
    QCOMPARE(int(uchar(sent.at(0).at(1))), 0x80);
    // -30 mV counted from -100 gives 70: the present holding voltage, not protocol 0's stored 50.
    QCOMPARE(int(uchar(sent.at(0).at(2))), 70);
    QCOMPARE(d->getController()->appliedProtocol(), 0);
    // The tab shows the previous protocol again; protocol 0 keeps its stored holding voltage.
    QCOMPARE(d->getProtocolSelector()->value(), 2.0);
    QCOMPARE(d->getParamStatus(vhold, 0), 50.0);
    // The pulse's record went out once.
    d.button("Cap")->click();
    // A later reload leaves bit 0x10 clear, showing the Insert record was sent only with the
    // pulse.
    QCOMPARE(d.byte(0) & 0x10, 0x00);
}

void TestControlTags::noInsertionPulse()
{
    ScriptedSeam seam;
    // mira_1ch has no insertionpulse tag, so the request neither emits insertionPulseClicked nor
    // sends any bytes.
    Dock d(sampleText("mira_1ch"));
    d->configure();
    QVERIFY(!d->hasInsertionPulse());
    QSignalSpy pulse(d.dock.get(), &ConfigDialog::insertionPulseClicked);
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    d->insertionPulseRequest();
    QCOMPARE(pulse.count(), 0);
    QCOMPARE(applied.count(), 0);
}

void TestControlTags::resetPulse()
{
    ScriptedSeam seam;
    Dock d(Tags);
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    d->configure();
    // Two clicks 200 ms apart through the seam; a button's clicks reach the
    // configuration only after its tags, so only the final protocol apply ran.
    QCOMPARE(seam.sleeps, QVector<int>{ConfigDialog::ResetPulseMs});
    QCOMPARE(applied.count(), 1);
    // getResetControl returns the control tagged reset, and its bit 0x20 is clear after the pulse.
    QCOMPARE(d->getResetControl(), d.button("Kick"));
    QCOMPARE(d.byte(0) & 0x20, 0x00);
}

void TestControlTags::delegates()
{
    ScriptedSeam seam;
    Dock mira(sampleText("mira_1ch"));
    mira->configure();
    auto *compensate = qobject_cast<QPushButton *>(mira.button("Compensate"));
    QVERIFY(compensate);
    // In mira_1ch, Compensate and Zap are hidden in the dock while Open compensation stays
    // visible; group 3's first delegate points at the Compensate button.
    QVERIFY(compensate->isHidden());
    QVERIFY(mira.button("Zap")->isHidden());
    QVERIFY(!mira.button("Open compensation")->isHidden());
    const GroupConfig *group = mira.config->getGuiConfig()->tabs.at(0)->groups.at(3);
    QCOMPARE(group->delegates.at(0).ctrl, static_cast<QWidget *>(compensate));

    // The plot tab's delegate button clicks the control.
    QSignalSpy codes(mira.dock.get(), &ConfigDialog::compensationChecked);
    QSignalSpy applied(mira.config.get(), &Config::configChanged);
    // The request clicks the control, which checks it, emits compensation code 1 and applies once,
    // setting 0x04 in byte 2.
    mira->onButtonDelegateRequest(compensate);
    QVERIFY(compensate->isChecked());
    QCOMPARE(codes.count(), 1);
    QCOMPARE(codes.at(0).at(0).toInt(), 1);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(mira.byte(2) & 0x04, 0x04);

    CriticalLog log;
    // A null control logs a critical message instead of clicking anything.
    mira->onButtonDelegateRequest(nullptr);
    QVERIFY(log.contains("Delegate button without a control"));

    // One component with buttons on four channels: every entry gets the control.
    Dock tessa(sampleText("tessa_4ch"));
    tessa->configure();
    // The only logged line is the earlier null-delegate one, so configuring tessa_4ch logs nothing
    // and fills the ctrl of every delegate.
    QVERIFY(log.lines.size() == 1);
    for (const TabConfig *tab : tessa.config->getGuiConfig()->tabs)
        for (const GroupConfig *g : tab->groups)
            for (const GcfDelegateItem_t &item : g->delegates)
                QVERIFY(item.ctrl);
}

QTEST_MAIN(TestControlTags)
#include "tst_controltags.moc"
