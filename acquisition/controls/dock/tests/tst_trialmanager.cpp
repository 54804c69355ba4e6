// TrialManager: the protocol parameters by name, for the dock's buttons and
// the real-time analyses.
#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/controls/protocols/ApplyInterface.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_configdialog.h"
#include "helper_trialconfig.h"

#include <QSignalSpy>
#include <QtTest>

using namespace docktest;

namespace {

// Counts trialApplyClicked calls in applied and returns text from checkProtocol, so a TrialManager
// can be tested without a dock behind it.
class FakeApply : public ApplyInterface
{
public:
    void trialApplyClicked() override { ++applied; }
    QString checkProtocol() override { return text; }
    int applied = 0;
    QString text;
};

// A value group spanning -100..100 in 8 bits, for building a TrialSignAbsWidget outside a dock; vc
// sets isVc.
struct Group
{
    explicit Group(const QString &name, bool vc = false)
    {
        group.name = name;
        group.min = -100;
        group.max = 100;
        group.numBits = 8;
        group.isVc = vc;
        group.resize(1);
    }
    ValueGroupConfig group;
};

} // namespace

class TestTrialManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings("tst_trialmanager"); }
    // Settings are cleared before each test, so values stored by one test cannot leak into the
    // next.
    void init() { QSettings().clear(); }

    void namesAndRoles();
    void lookup_data();
    void lookup();
    void laterRegistrationReplacesName();
    void setValueDoesNotApply();
    void setValueAndEmitCommits();
    void applyAndCheckGoThroughTheDock();
    void changeVHoldSign();
    void resetToDefault();
    void stopApplicationRestoresWhatWasShown();
    void stopApplicationWithoutHoldingVoltage();
    void configDialogIsNeverMissing();
};

void TestTrialManager::namesAndRoles()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    TrialManager *tm = d->getTrialManager();
    // Names come back lower-cased, so the parameter registered as A is listed as a.
    QCOMPARE(tm->getNames(), (QStringList{"protocol", "vhold", "a", "b", "gain"}));
    const QVector<ValueWidget *> roles = tm->getRcComponents();
    // The role table has one slot per role, indexed by role minus one. Only the hold and amplitude
    // slots are filled, and the other seven stay null.
    QCOMPARE(roles.size(), 9);
    QCOMPARE(roles.at(GCF_RC_EST_HOLD - 1), d.parameter("vhold"));
    QCOMPARE(roles.at(GCF_C_EST_AMP - 1), d.parameter("A"));
    // Labels keep the case they were registered with.
    QCOMPARE(tm->getRcLabels().at(GCF_C_EST_AMP - 1), QString("A"));
    QCOMPARE(roles.count(nullptr), 7);
}

void TestTrialManager::lookup_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("found");
    QTest::newRow("exact") << "vhold" << true;
    // Lookup trims blanks and ignores case, so these rows reach the same widget as vhold.
    QTest::newRow("case and blanks") << " VHold " << true;
    QTest::newRow("upper") << "VHOLD" << true;
    // Unknown and empty names give a null widget and 0.0, and both setters ignore them, so vhold
    // keeps -30.
    QTest::newRow("unknown") << "vstep" << false;
    QTest::newRow("empty") << "" << false;
}

void TestTrialManager::lookup()
{
    QFETCH(QString, name);
    QFETCH(bool, found);
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    TrialManager *tm = d->getTrialManager();
    d.parameter("vhold")->setClosestValue(-30);
    QCOMPARE(tm->getWidget(name), found ? d.parameter("vhold") : nullptr);
    QCOMPARE(tm->getValue(name), found ? -30.0 : 0.0);
    tm->setValue(name, 40);
    tm->setValueAndEmit(name, 40);
    QCOMPARE(d.parameter("vhold")->value(), found ? 40.0 : -30.0);
}

void TestTrialManager::laterRegistrationReplacesName()
{
    FakeApply apply;
    TrialManager tm(&apply);
    Group first("VHold "), second("VHOLD");
    TrialSignAbsWidget a(nullptr, &first.group), b(nullptr, &second.group);
    tm.addControl("VHold ", &a, GCF_RC_EST_HOLD);
    tm.addControl("VHOLD", &b, GCF_RC_NONE);
    // Both names fold to vhold, and the later registration replaces the earlier widget under that
    // name.
    QCOMPARE(tm.getNames(), QStringList{"vhold"});
    QCOMPARE(tm.getWidget("vhold"), &b);
    // The role entries stay as they were set.
    QCOMPARE(tm.getRcComponents().at(0), &a);
    // The label keeps the raw registered name, trailing blank included, and registering with
    // GCF_RC_NONE leaves the role table untouched.
    QCOMPARE(tm.getRcLabels().at(0), QString("VHold "));
}

void TestTrialManager::setValueDoesNotApply()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    TrialManager *tm = d->getTrialManager();
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    // setValue changes only the widget. Nothing is emitted, and the status stored for protocol 0
    // keeps A's default of 5.
    tm->setValue("A", 7);
    QCOMPARE(d.parameter("A")->value(), 7.0);
    QCOMPARE(applied.count(), 0);
    QCOMPARE(d->getParamStatus(d.parameter("A"), 0), 5.0);

    // The selector shows another protocol, which is checked but not applied.
    tm->setValue("protocol", 3);
    // Setting the selector changes the shown protocol only; the applied one stays 0.
    QCOMPARE(d->getController()->shownProtocol(), 3);
    QCOMPARE(d->getController()->appliedProtocol(), 0);
    tm->setValue("b", 12);
    // checkProtocol reports the rule that b = 12 breaks, still without applying anything.
    QCOMPARE(tm->checkProtocol(), QString("B < 10"));
    QCOMPARE(applied.count(), 0);
}

void TestTrialManager::setValueAndEmitCommits()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    // The holding voltage of the applied protocol goes out on its commit.
    d->getTrialManager()->setValueAndEmit("vhold", 20);
    QCOMPARE(applied.count(), 1);
    // Byte 2 follows the holding voltage: 120 here, and 100 for 0 mV and 80 for -20 mV in the
    // other tests.
    QCOMPARE(d.byte(2), 120);
    QCOMPARE(d->getParamStatus(d.parameter("vhold"), 0), 20.0);
}

void TestTrialManager::applyAndCheckGoThroughTheDock()
{
    FakeApply fake;
    TrialManager standalone(&fake);
    fake.text = "p0 < 1";
    // Without a dock, apply() forwards to trialApplyClicked and checkProtocol() returns the
    // interface's text.
    standalone.apply();
    QCOMPARE(fake.applied, 1);
    QCOMPARE(standalone.checkProtocol(), QString("p0 < 1"));

    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    d->getProtocolSelector()->setClosestValue(1);
    d->getTrialManager()->apply();
    QCOMPARE(d->getController()->appliedProtocol(), 1);
    // Byte 1 reads 0x81 here and 0x80 for protocol 0 in the stop test, so its low bits carry the
    // applied protocol.
    QCOMPARE(d.byte(1), 0x81);
}

void TestTrialManager::changeVHoldSign()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    d.parameter("vhold")->setClosestValue(20);
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    QPushButton *sign = qobject_cast<QPushButton *>(d.button("±"));
    QVERIFY(sign);
    sign->click();
    QCOMPARE(d.parameter("vhold")->value(), -20.0);
    // At least one emission is required, because the flip may go out more than once; the final
    // byte of 80 is what matters.
    QVERIFY(applied.count() >= 1);
    QCOMPARE(d.byte(2), 80);
}

void TestTrialManager::resetToDefault()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    TrialManager *tm = d->getTrialManager();
    tm->setValue("protocol", 2);
    tm->setValue("vhold", -50);
    tm->setValue("A", 1);
    tm->setValue("B", 2);
    tm->setValue("gain", 7);
    tm->resetToDefault();
    // resetToDefault leaves the selected protocol alone and puts each parameter back to its
    // default.
    QCOMPARE(tm->getValue("protocol"), 2.0);
    QCOMPARE(tm->getValue("vhold"), 0.0);
    QCOMPARE(tm->getValue("A"), 5.0);
    QCOMPARE(tm->getValue("B"), 9.0);
    QCOMPARE(tm->getValue("gain"), 1.0);
}

void TestTrialManager::stopApplicationRestoresWhatWasShown()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    d->getHoldingVoltageLock()->click();   // unlocked: each protocol has its own holding voltage
    ValueWidget *vhold = d.parameter("vhold");
    // Protocols 0 and 2 get different stored holding voltages, so the shown value tells which one
    // is current.
    d->setParamStatus(vhold, 0, 50);
    d->setParamStatus(vhold, 2, -30);
    d->getProtocolSelector()->setClosestValue(2);
    QCOMPARE(vhold->value(), -30.0);

    QList<QByteArray> sent;
    // Bytes are copied at each emission, since later changes would overwrite what d.bytes() reads.
    connect(d.config.get(), &Config::configChanged, [&] { sent << d.bytes(); });
    QList<double> shown;
    // Every shown value is logged, to check the order in which stopApplication passes through
    // them.
    connect(vhold, qOverload<double>(&QDoubleSpinBox::valueChanged), [&](double v) { shown << v; });
    d->getTrialManager()->stopApplication();

    // Protocol 0 at 0 mV went out once; applying stored 0 as protocol 0's holding voltage.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(int(uchar(sent.at(0).at(1))), 0x80);
    QCOMPARE(int(uchar(sent.at(0).at(2))), 100);
    QCOMPARE(d->getController()->appliedProtocol(), 0);
    QCOMPARE(d->getParamStatus(vhold, 0), 0.0);
    // Then 50 for a moment, and the tab ends on protocol 2 showing -30.
    QVERIFY(shown.size() >= 3);
    QCOMPARE(shown.mid(shown.size() - 3), (QList<double>{0, 50, -30}));
    QCOMPARE(d->getProtocolSelector()->value(), 2.0);
    QCOMPARE(vhold->value(), -30.0);
}

void TestTrialManager::stopApplicationWithoutHoldingVoltage()
{
    FakeApply fake;
    TrialManager tm(&fake);
    Group g("A");
    TrialSignAbsWidget a(nullptr, &g.group);
    // Only A is registered, so there is no protocol selector and no vhold.
    tm.addControl("A", &a, GCF_RC_NONE);
    tm.stopApplication();
    // With neither a protocol nor a holding voltage to send, stopApplication applies nothing.
    QCOMPARE(fake.applied, 0);
    CriticalLog log;
    tm.changeVHoldSign();
    QCOMPARE(fake.applied, 0);
    // Flipping the sign of a missing vhold logs a critical message naming it and applies nothing.
    QVERIFY(log.contains("vhold"));
}

void TestTrialManager::configDialogIsNeverMissing()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    // Once configured, the dialog reported is the dock the manager belongs to.
    QCOMPARE(d->getTrialManager()->getConfigDialog(), d.dock.get());

    // Nothing registered (no protocol selector): the dock it was made for.
    Dock bare(trialConfigText());
    TrialManager tm(bare.dock.get());
    QCOMPARE(tm.getConfigDialog(), bare.dock.get());
}

QTEST_MAIN(TestTrialManager)
#include "tst_trialmanager.moc"
