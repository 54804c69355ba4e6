// The voltage-protocol tab of the settings dock: what applying a protocol
// sends, the rule check, showing a protocol, the lock, and the protocol and
// holding-voltage commands.
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/inputs/MaskObject.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_configdialog.h"
#include "helper_trialconfig.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

using namespace docktest;

namespace {

// Compares the six CONF_MASK fields the batch checks rely on; two records that agree on all of
// them count as the same record.
bool sameRecord(const CONF_MASK &a, const CONF_MASK &b)
{
    return a.orMask == b.orMask && a.andMask == b.andMask && a.orStart == b.orStart && a.andStart == b.andStart
        && a.protocol == b.protocol && a.length == b.length;
}

// Renders the icon at 32x32 and converts it to ARGB32, so the comparison with resourceImage does
// not depend on the source pixel format.
QImage iconImage(const QAbstractButton *b)
{
    return b->icon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Loads the resource at its own size, converted to the same ARGB32 format that iconImage produces.
QImage resourceImage(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_ARGB32);
}

// Answers the refusal box by trying to apply again, as a timer or an analysis
// view could while the box waits for the user.
class ReenteringSeam : public ScriptedSeam
{
public:
    // While set, the first refusal box triggers a nested apply. Setting it back to null stops the
    // re-entry.
    ConfigDialog *dock = nullptr;
    QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                        const QString &text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        // The base call records the box first, so shown already counts it when the check below
        // runs, and only the first box re-enters.
        const auto answer = ScriptedSeam::message(parent, icon, title, text, buttons, defaultButton);
        if (dock && shown.size() == 1)
            dock->trialApplyClicked();
        return answer;
    }
};

} // namespace

class TestConfigDialogTrial : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all cases. init then clears QSettings before each case, so a vholdLock
    // written by lockStates cannot reach later cases.
    void initTestCase() { isolateSettings("tst_configdialog_trial"); }
    void init() { QSettings().clear(); }

    void tabLayout();
    void batchOfASlot_data();
    void batchOfASlot();
    void refusedRuleSendsNothing();
    void oneRefusalAtATime();
    void changeImageShowsUsedParameters();
    void recallFollowsTheLock_data();
    void recallFollowsTheLock();
    void lockStates_data();
    void lockStates();
    void paramStatusBounds();
    void protocolShortcuts();
    void holdingVoltageSteps();
    void disabledTabRefuses();
    void returnAppliesOnlyInsideTheTab();
    void picturesAreResources();
};

void TestConfigDialogTrial::tabLayout()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    QVERIFY2(d.parsed(), qPrintable(d.config->status));
    d->configure();
    QCOMPARE(d->getTabWidget()->tabText(1), QString("Voltage Protocols"));
    QCOMPARE(d->getTabWidget()->widget(1), d->getTrialTab());
    for (const char *text : {"Apply", "Clear", "Load", "Save", "Default"})
        QVERIFY2(d->getTrialButton(text), text);
    // This configuration defines no custom protocol controls, so that button must not exist.
    QVERIFY(!d.button("Custom protocol controls"));

    // Parameters in tab order, constants first in the column.
    QList<ValueWidget *> params = d->getProtocolParameters();
    // Four parameters: the holding voltage comes first in tab order and gain comes last, yet gain
    // is a constant whose row is disabled.
    QCOMPARE(params.size(), 4);
    QCOMPARE(params.at(0), d->getHoldingVoltageControl());
    QCOMPARE(params.at(3), d.parameter("gain"));
    QCOMPARE(d->getConstantParameters().value("gain"), d.parameter("gain"));
    QVERIFY(!d.parameter("gain")->parentWidget()->isEnabled());
    auto *column = qobject_cast<QVBoxLayout *>(d.parameter("vhold")->parentWidget()->parentWidget()->layout());
    QVERIFY(column);
    QWidget *firstRow = nullptr;
    // Finds the first two-column layout in the tab and takes the first widget of its second
    // column. That widget must be gain's row, which shows that constants head the column even
    // though gain is last in tab order.
    for (int i = 0; i < d->getTrialTab()->layout()->count() && !firstRow; ++i) {
        QLayout *columns = d->getTrialTab()->layout()->itemAt(i)->layout();
        if (columns && columns->count() == 2)
            firstRow = columns->itemAt(1)->layout()->itemAt(0)->widget();
    }
    QCOMPARE(firstRow, d.parameter("gain")->parentWidget());

    // Each parameter starts with its default stored for every protocol.
    for (int p = 0; p < 4; ++p) {
        // Protocols 0 to 3 all start with A at 5 and B at 9.
        QCOMPARE(d->getParamStatus(d.parameter("A"), p), 5.0);
        QCOMPARE(d->getParamStatus(d.parameter("B"), p), 9.0);
    }
}

void TestConfigDialogTrial::batchOfASlot_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("byte1");
    QTest::addColumn<int>("byte3");
    QTest::addColumn<int>("byte4");
    // The record count is written as a sum of the parts the batch is built from. The checks below
    // confirm that the selector's records come first and the neutral record follows right after
    // them.
    QTest::addColumn<int>("records");
    // Flags 6: A and B go with the batch. Flags 5: bit 0 (the holding
    // voltage) never contributes, B does. Flags 1: selector and neutral record only.
    QTest::newRow("flags 6") << 1 << 0x81 << 0x05 << 0x09 << 1 + 1 + 2 + 2;
    QTest::newRow("flags 5") << 2 << 0x82 << 0x00 << 0x09 << 1 + 1 + 2;
    QTest::newRow("flags 1") << 0 << 0x80 << 0x00 << 0x00 << 0 + 1;
}

void TestConfigDialogTrial::batchOfASlot()
{
    QFETCH(int, protocol);
    QFETCH(int, byte1);
    QFETCH(int, byte3);
    QFETCH(int, byte4);
    QFETCH(int, records);
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    d->getProtocolSelector()->setClosestValue(protocol);
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    // A successful apply emits exactly one configChanged and makes the selected protocol the
    // applied one.
    d->trialApplyClicked();
    QCOMPARE(applied.count(), 1);
    QCOMPARE(d->getController()->appliedProtocol(), protocol);

    const std::vector<CONF_MASK> batch = d.model->getTrialMasks();
    QCOMPARE(int(batch.size()), records);
    const std::vector<CONF_MASK> selector = d->getProtocolSelector()->getMasks();
    // The batch must start with the selector's own masks, in order, and the neutral mask must sit
    // at index selector.size().
    for (size_t i = 0; i < selector.size(); ++i)
        QVERIFY(sameRecord(batch.at(i), selector.at(i)));
    QVERIFY(sameRecord(batch.at(selector.size()), MaskObject::neutralMask()));

    QCOMPARE(d.byte(1), byte1);
    QCOMPARE(d.byte(2), 100);   // 0 mV, sent by the holding-voltage control itself
    QCOMPARE(d.byte(3), byte3);
    QCOMPARE(d.byte(4), byte4);
    QCOMPARE(d.byte(5), 0x01);  // the constant writes by itself
}

void TestConfigDialogTrial::refusedRuleSendsNothing()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    // Protocol 3 with B at 12 breaks the rule "B < 10", so checkProtocol names that rule.
    d->getProtocolSelector()->setClosestValue(3);
    d.parameter("B")->setClosestValue(12);
    QCOMPARE(d->checkProtocol(), QString("B < 10"));

    const QByteArray before = d.bytes();
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    // A refused apply emits no configChanged, leaves every byte as it was, keeps protocol 0
    // applied and shows one critical box that quotes the rule.
    d->trialApplyClicked();
    QCOMPARE(applied.count(), 0);
    QCOMPARE(d.bytes(), before);
    QCOMPARE(d->getController()->appliedProtocol(), 0);
    QCOMPARE(seam.shown.size(), 1);
    QCOMPARE(seam.shown.at(0).icon, QMessageBox::Critical);
    QCOMPARE(seam.shown.at(0).title, QString("Corvida Data Reader"));
    QCOMPARE(seam.shown.at(0).text, QString("Error: invalid parameters\n\nRule:\nB < 10"));
    // The values were stored for protocol 3 all the same.
    QCOMPARE(d->getParamStatus(d.parameter("B"), 3), 12.0);

    // At 8, B satisfies the rule, so the check comes back empty and the same apply now goes
    // through.
    d.parameter("B")->setClosestValue(8);
    QVERIFY(d->checkProtocol().isEmpty());
    d->trialApplyClicked();
    QCOMPARE(applied.count(), 1);
    QCOMPARE(d->getController()->appliedProtocol(), 3);
}

void TestConfigDialogTrial::oneRefusalAtATime()
{
    ReenteringSeam seam;
    Dock d(trialConfigText());
    d->configure();
    seam.dock = d.dock.get();
    d->getProtocolSelector()->setClosestValue(3);
    d.parameter("B")->setClosestValue(12);
    // Created before the apply so it collects the critical message logged by the nested, refused
    // apply.
    CriticalLog log;
    // The seam re-enters apply while the first box is still open. The dock must refuse without
    // opening a second box and log a message instead.
    d->trialApplyClicked();
    QCOMPARE(seam.shown.size(), 1);
    QVERIFY(log.contains("Protocol refused again while its refusal is shown"));
    // Once the box is closed, the next refusal shows again.
    seam.dock = nullptr;
    d->trialApplyClicked();
    QCOMPARE(seam.shown.size(), 2);
}

void TestConfigDialogTrial::changeImageShowsUsedParameters()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    d->show();
    d->getTabWidget()->setCurrentIndex(1);
    const QList<ValueWidget *> params = d->getProtocolParameters();

    // Protocol 2's word 0b101 has bits 0 and 2 set. Parameters 0 and 2 are therefore enabled, and
    // the rows of parameters 1 and 3 are disabled and hidden.
    d->changeImage(2.9);   // protocol 2: enable word 0b101
    const QList<bool> used{true, false, true, false};
    for (int k = 0; k < params.size(); ++k) {
        QCOMPARE(params.at(k)->isEnabledTo(params.at(k)->parentWidget()), used.at(k));
        QCOMPARE(params.at(k)->parentWidget()->isVisibleTo(d->getTrialTab()), used.at(k));
    }
    // Protocol 2 shows seal.png. The button scales the 480x270 picture to a width of 250, which
    // gives 270*250/480, about 141, in height. The label keeps the picture at full size.
    const QImage seal = resourceImage(":/imgs/trial/seal.png");
    ButtonWithImage *button = d->getPictureButton();
    QCOMPARE(button->iconSize(), QSize(250, 141));
    QCOMPARE(button->icon().pixmap(button->iconSize()).toImage().convertToFormat(QImage::Format_ARGB32),
             seal.scaledToWidth(250, Qt::FastTransformation));
    QCOMPARE(d->getPictureLabel()->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32), seal);
}

void TestConfigDialogTrial::recallFollowsTheLock_data()
{
    QTest::addColumn<bool>("unlocked");
    QTest::addColumn<double>("vholdAfter");
    // Locked, vhold keeps the -40 typed in, whatever protocol 1 stored. Unlocked, it takes the 30
    // stored for protocol 1.
    QTest::newRow("locked: one holding voltage") << false << -40.0;
    QTest::newRow("unlocked: each protocol its own") << true << 30.0;
}

void TestConfigDialogTrial::recallFollowsTheLock()
{
    QFETCH(bool, unlocked);
    QFETCH(double, vholdAfter);
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    // The lock starts locked when no setting is stored, so one click unlocks it.
    if (unlocked)
        d->getHoldingVoltageLock()->click();
    // The values are stored for protocol 1 before the switch. vhold is then moved to -40 on the
    // widget only.
    d->setParamStatus(d.parameter("vhold"), 1, 30);
    d->setParamStatus(d.parameter("A"), 1, 7);
    d->setParamStatus(d.parameter("gain"), 1, 4);
    d.parameter("vhold")->setClosestValue(-40);

    d->getProtocolSelector()->setClosestValue(1);   // runs changeImage through the selector
    QCOMPARE(d.parameter("vhold")->value(), vholdAfter);
    QCOMPARE(d.parameter("A")->value(), 7.0);
    // The 4 stored for gain is ignored, because a constant keeps its own value.
    QCOMPARE(d.parameter("gain")->value(), 1.0);   // constants keep their value
    // Nothing was stored for B, so it shows its default of 9.
    QCOMPARE(d.parameter("B")->value(), 9.0);
}

void TestConfigDialogTrial::lockStates_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("picture");
    // A checked button means unlocked. A missing setting and true both give the locked state.
    QTest::newRow("absent: locked") << QVariant() << false << ":/imgs/lock closed.png";
    QTest::newRow("true: locked") << QVariant(true) << false << ":/imgs/lock closed.png";
    QTest::newRow("false: unlocked") << QVariant(false) << true << ":/imgs/lock open.png";
}

void TestConfigDialogTrial::lockStates()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, checked);
    QFETCH(QString, picture);
    // Writes a setting only when the row has one. init has cleared QSettings, so an absent row
    // really has no value stored.
    if (stored.isValid())
        QSettings().setValue("vholdLock", stored);
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    QPushButton *lock = d->getHoldingVoltageLock();
    QVERIFY(lock);
    QVERIFY(lock->isCheckable());
    QCOMPARE(lock->size(), QSize(20, 20));
    QCOMPARE(lock->iconSize(), QSize(16, 16));
    QVERIFY(lock->toolTip().startsWith("If locked the vhold stays the same for all protocols.\n"));
    QCOMPARE(lock->isChecked(), checked);
    QCOMPARE(iconImage(lock), resourceImage(picture));

    // A click flips the state and stores the old checked flag as vholdLock, so true means locked.
    // For example, the "false: unlocked" row ends unchecked, with vholdLock true and the closed
    // picture.
    lock->click();
    QCOMPARE(lock->isChecked(), !checked);
    QCOMPARE(QSettings().value("vholdLock").toBool(), checked);
    QCOMPARE(iconImage(lock), resourceImage(checked ? ":/imgs/lock closed.png" : ":/imgs/lock open.png"));
}

void TestConfigDialogTrial::paramStatusBounds()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    ValueWidget *a = d.parameter("A");
    // Reads give 0 for a null widget, for a widget that has no stored values, such as the
    // selector, and for a protocol outside 0 to 3.
    QCOMPARE(d->getParamStatus(nullptr, 0), 0.0);
    QCOMPARE(d->getParamStatus(d->getProtocolSelector(), 0), 0.0);   // not a stored parameter
    // Writes outside the selector's protocols are dropped, so reading protocol 4 afterwards still
    // gives 0, not 1.
    d->setParamStatus(a, 4, 1.0);   // beyond the selector's protocols
    d->setParamStatus(a, -1, 1.0);
    QCOMPARE(d->getParamStatus(a, 4), 0.0);
    d->setParamStatus(a, 3, 2.0);
    QCOMPARE(d->getParamStatus(a, 3), 2.0);
}

void TestConfigDialogTrial::protocolShortcuts()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    // A shortcut both moves the selector and applies, with a single configChanged.
    d->protocol2_Shortkey();
    QCOMPARE(d->getProtocolSelector()->value(), 2.0);
    QCOMPARE(d->getController()->appliedProtocol(), 2);
    QCOMPARE(applied.count(), 1);
    // The selector holds protocols 0 to 3: no other protocol stands in for 9.
    d->protocol9_Shortkey();
    QCOMPARE(applied.count(), 1);
    QCOMPARE(d->getProtocolSelector()->value(), 2.0);
    d->protocol0_Shortkey();
    QCOMPARE(d->getController()->appliedProtocol(), 0);
    // Protocol 0 gives the same byte 1 as the "flags 1" row of batchOfASlot.
    QCOMPARE(d.byte(1), 0x80);
}

void TestConfigDialogTrial::holdingVoltageSteps()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    d.parameter("vhold")->setClosestValue(-70);
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    // Each step moves vhold by 10 and applies at once. In these cases byte 2 equals vhold plus
    // 100: 0 gives 100, -60 gives 40 and -80 gives 20.
    d->vholdIncBy10();
    QCOMPARE(d.parameter("vhold")->value(), -60.0);
    QCOMPARE(applied.count(), 1);
    QCOMPARE(d.byte(2), 40);
    d->vholdDecBy10();
    d->vholdDecBy10();
    QCOMPARE(d.parameter("vhold")->value(), -80.0);
    QCOMPARE(d.byte(2), 20);
    // The trigger level follows the holding voltage.
    QSignalSpy trigger(d.dock.get(), &ConfigDialog::setTrigger);
    // The requested trigger level is the current holding voltage, here -80.
    d->setTriggerRequest();
    QCOMPARE(trigger.count(), 1);
    QCOMPARE(trigger.at(0).at(0).toDouble(), -80.0);
}

void TestConfigDialogTrial::disabledTabRefuses()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    // The reason reads "Unknown reason" until a disable supplies one.
    QCOMPARE(d->getTrialTabDisabledReason(), QString("Unknown reason"));
    d->onDisableTrialTab("RC estimation is running.\n");
    QVERIFY(!d->getTrialTab()->isEnabled());
    QSignalSpy applied(d.config.get(), &Config::configChanged);

    QStringList boxes;
    // Checks that each refusal is a QMessageBox with only an Ok button, and records its title,
    // text and informative text.
    auto read = [&](QDialog *dialog) {
        auto *box = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(box);
        boxes << box->windowTitle() + "|" + box->text() + "|" + box->informativeText();
        QCOMPARE(box->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
    };
    for (int i = 0; i < 4; ++i)
        seam.answerDialog(QMessageBox::Ok, read);
    d->applyTrial();
    d->protocol1_Shortkey();
    d->vholdIncBy10();
    d->vholdDecBy10();
    QCOMPARE(applied.count(), 0);
    QCOMPARE(d->getProtocolSelector()->value(), 0.0);
    QCOMPARE(boxes.size(), 4);
    QCOMPARE(boxes.first(), QString("Voltage protocol tab disabled|Protocol can't be applied for the following "
                                    "reason:|RC estimation is running.\n"));
    QVERIFY(seam.unexpected.isEmpty());

    // Once the tab is enabled again, the same apply goes through.
    d->onEnableTrialTab();
    d->applyTrial();
    QCOMPARE(applied.count(), 1);
}

void TestConfigDialogTrial::returnAppliesOnlyInsideTheTab()
{
    ScriptedSeam seam;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    Dock d(trialConfigText());
    d->configure();
    layout->addWidget(d.dock.get());
    // An application-wide Return shortcut registered later, as the main window may.
    auto *global = new QShortcut(QKeySequence(Qt::Key_Return), &window);
    QSignalSpy globalFired(global, &QShortcut::activated);
    QSignalSpy ambiguous(global, &QShortcut::activatedAmbiguously);
    window.show();
    window.activateWindow();
    // The window must be active, or the key clicks would not take part in shortcut dispatch.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QSignalSpy applied(d.config.get(), &Config::configChanged);

    d->getTabWidget()->setCurrentIndex(1);
    ValueWidget *a = d.parameter("vhold");
    a->setFocus();
    QVERIFY(a->hasFocus());
    QTest::keyClick(a, Qt::Key_Return);
    QTest::keyClick(a, Qt::Key_Enter, Qt::KeypadModifier);
    // Return and keypad Enter on a protocol-tab parameter each apply once. Neither reaches the
    // window's shortcut or makes it ambiguous.
    QCOMPARE(applied.count(), 2);
    QCOMPARE(globalFired.count(), 0);
    QCOMPARE(ambiguous.count(), 0);

    d->getTabWidget()->setCurrentIndex(0);
    QAbstractButton *sw = d.button("Switch");
    sw->setFocus();
    QVERIFY(sw->hasFocus());
    // Outside the protocol tab the dock leaves Return alone, so the window's shortcut fires and
    // nothing is applied.
    QTest::keyClick(sw, Qt::Key_Return);
    QCOMPARE(applied.count(), 2);
    QCOMPARE(globalFired.count(), 1);
    // Detaches the dock from the window, so the window does not delete a widget that Dock deletes
    // itself.
    layout->removeWidget(d.dock.get());
    d->setParent(nullptr);
}

void TestConfigDialogTrial::picturesAreResources()
{
    const QStringList names{"epi-reverse1", "insertion", "sealTest001", "varburst", "varburst2", "step", "step3",
                            "step-epi1", "stepVariableDuration001", "stepVariableAmplitude001", "ramp", "ramp001",
                            "ramp002", "ramp2", "ramp3", "ramp4", "ramp5", "ramp6", "cyclicVoltammetry001",
                            "cyclicVoltammetry002", "cyclicvolt", "cyclicvolt2", "cyclicvolt3", "cyclicvolt4",
                            "holdingVoltage001", "tri", "tri_par", "tri_par2", "tri_par3",
                            "triangularParametric001", "burst", "seal", "seal2", "seal3", "conductance",
                            "conductance001", "conductance2", "conductance3", "constant"};
    // The count check makes any added or dropped name fail here.
    QCOMPARE(names.size(), 39);
    for (const QString &name : names) {
        // The dock names them without a slash after the colon.
        const QPixmap picture(":imgs/trial/" + name + ".png");
        QVERIFY2(!picture.isNull(), qPrintable(name));
        // Every protocol picture is 480x270, the size the 250-wide scaling in
        // changeImageShowsUsedParameters works from.
        QCOMPARE(picture.size(), QSize(480, 270));
    }
    QVERIFY(!QPixmap(":/imgs/lock open.png").isNull());
    QVERIFY(!QPixmap(":/imgs/lock closed.png").isNull());
}

QTEST_MAIN(TestConfigDialogTrial)
#include "tst_configdialog_trial.moc"
