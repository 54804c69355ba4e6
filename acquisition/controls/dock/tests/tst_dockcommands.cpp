// The settings dock's commands from outside its controls: range stepping from
// the keyboard, the reset pulse, the recording lock, the disabled protocol
// tab's box, and the protocol tab's Default and Clear.
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/widgets/CollapsibleSection.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_configdialog.h"
#include "helper_shortcutwindow.h"
#include "helper_trialconfig.h"

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>

using namespace docktest;

namespace {

// Clicks and sleeps in the order they happen.
class PulseSeam : public ScriptedSeam
{
public:
    // Optional target; when it is set, each sleep is added in order after the clicks, so the test
    // can check how clicks and sleeps interleave.
    QStringList *events = nullptr;
    void sleepMs(int ms) override
    {
        // The base call keeps filling seam.sleeps, which other checks count.
        ScriptedSeam::sleepMs(ms);
        if (events)
            *events << QString("sleep %1").arg(ms);
    }
};

// A reset control of the given kind in the small protocol configuration.
QString withReset(const QString &kind)
{
    // Puts a "Front end" group of the given kind at the top of tab Main, marked as reset 0 and
    // driving bit 0x40 of byte 0.
    QString text = trialConfigText();
    text.replace("tab Main\n", "tab Main\nparam Front\\send\ntype " + kind
                                   + "\nnames Reset\nreset 0\nconfmask 0 0x40 0\n");
    return text;
}

// Groups with and without "disabledsave", one of each kind, and a check group
// without a section of its own. Names starting with L are locked while saving.
const char *const Saving = R"(
confbytes 6
tab Main
param Locked\srange
type radio
number 2
names L1 L2
confmask 0 0x01 0
confmask 1 0x02 0
disabledsave
param Free\srate
type radio
number 2
names F1 F2
confmask 0 0x04 0
confmask 1 0x08 0
param Locked\sswitch
type check
names LS
disabledsave
confmask 0 0x10 0
param Free\sswitch
type check
names FS
confmask 0 0x20 0
param Locked\sbutton
type checkbutton
names LB
disabledsave
confmask 0 0x40 0
param Free\sbutton
type button
names FB
confmask 0 0x80 0
param NONE
type check
names LN
disabledsave
confmask 0 0x01 5
param Locked\strim
type value
names mV
minparam 0
maxparam 3
numbits 2
disabledsave
confmask 0 0x01 1
confmask 1 0x02 1
param Free\strim
type value
names ms
minparam 0
maxparam 3
numbits 2
confmask 0 0x04 1
confmask 1 0x08 1
trialtab P
param Protocol
type value
maintrialparam
names n
trialparam 0 1 1
numbits 1
confmask 0 0x01 3
param vhold
type value
isvc
names mV
trialparam -100 100 1
numbits 8
confmask 0 0x01 4
confmask 1 0x02 4
confmask 2 0x04 4
confmask 3 0x08 4
confmask 4 0x10 4
confmask 5 0x20 4
confmask 6 0x40 4
confmask 7 0x80 4
applytrial 0x80 3
trialimage 0 step.png 1
trialimage 1 step.png 1
)";

// Whether a control of the Saving configuration is locked while saving.
bool lockedWhileSaving(QWidget *w)
{
    // Value controls are locked by their group's disabledSave flag; buttons by the Saving
    // convention that a label starting with L belongs to a disabledsave group. Anything else
    // counts as unlocked.
    if (auto *value = qobject_cast<ValueWidget *>(w))
        return value->getConfig()->disabledSave;
    if (auto *button = qobject_cast<QAbstractButton *>(w))
        return button->text().startsWith('L');
    return false;
}

} // namespace

class TestDockCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings("tst_dockcommands"); }
    // Clears the isolated settings store so that state left by one test can't preset the next.
    void init() { QSettings().clear(); }

    void rangeSteppingFromTheKeyboard();
    void rangeLockedWhileSaving();
    void commandsWithoutTarget();
    void resetCycle_data();
    void resetCycle();
    void disableForSavingLocksExactlyTheFlaggedControls();
    void disabledTabBoxDefaultReason();
    void defaultButtonResetsEveryProtocol();
    void clearButtonStopsTheProtocol();
};

void TestDockCommands::rangeSteppingFromTheKeyboard()
{
    ScriptedSeam seam;
    ShortcutWindow w;   // outlives the dock it holds
    Dock d(sampleText("mira_1ch"));
    d->configure();
    // Hosts the dock in a window whose shortcuts reach it; release() at the end gives the dock
    // back before the window is destroyed.
    QVERIFY(w.show(d.dock.get()));
    const QList<QAbstractButton *> ranges = d->getRangeChoices();
    QCOMPARE(ranges.size(), 3);   // 200 pA, 2 nA, 20 nA
    ranges.at(1)->click();
    // The range index is in the low two bits of byte 0: choice 1 gives 0x01.
    QCOMPARE(d.byte(0) & 0x03, 0x01);

    QSignalSpy applied(d.config.get(), &Config::configChanged);
    auto checked = [&] {
        QList<bool> states;
        for (QAbstractButton *b : ranges)
            states << b->isChecked();
        return states;
    };

    // Ctrl+Left steps one range down: index 1 to 0, one apply, bits 0x00, unit pA.
    w.press(Qt::CTRL + Qt::Key_Left);
    QCOMPARE(checked(), (QList<bool>{true, false, false}));
    QCOMPARE(applied.count(), 1);
    QCOMPARE(d.byte(0) & 0x03, 0x00);
    QCOMPARE(d.config->getRange().index, 0);
    QCOMPARE(d->getCurrentRange().unit, QString("pA"));

    // No wrap at the lower end.
    w.press(Qt::CTRL + Qt::Key_Left);
    QCOMPARE(checked(), (QList<bool>{true, false, false}));
    QCOMPARE(applied.count(), 1);

    // From index 0 three presses step 0 to 1, 1 to 2, and the third finds the last range already
    // checked, so only two more applies happen (1 + 2 = 3).
    for (int i = 0; i < 3; ++i)
        w.press(Qt::CTRL + Qt::Key_Right);
    QCOMPARE(checked(), (QList<bool>{false, false, true}));
    QCOMPARE(applied.count(), 3);   // the third press found the last range checked
    QCOMPARE(d.byte(0) & 0x03, 0x02);
    QCOMPARE(d.config->getRange().index, 2);
    QCOMPARE(d->getCurrentRange().max, 20.0f);
    QCOMPARE(d->getCurrentRange().unit, QString("nA"));
    w.release(d.dock.get());
}

void TestDockCommands::rangeLockedWhileSaving()
{
    ScriptedSeam seam;
    Dock d(sampleText("mira_1ch"));
    d->configure();
    const QList<QAbstractButton *> ranges = d->getRangeChoices();
    ranges.at(1)->click();
    QSignalSpy applied(d.config.get(), &Config::configChanged);

    // The range group is "disabledsave": a recording keeps its range.
    d->disableForSaving();
    // While saving, both shortcuts do nothing: no apply, and choice 1 stays checked.
    d->rangeDecrease_ShortKey();
    d->rangeIncrease_ShortKey();
    QVERIFY(ranges.at(1)->isChecked());
    QCOMPARE(applied.count(), 0);
    QCOMPARE(d.config->getRange().index, 1);

    // Unlocking brings the shortcuts back: the next step up checks choice 2 and applies once.
    d->disableForSaving(false);
    d->rangeIncrease_ShortKey();
    QVERIFY(ranges.at(2)->isChecked());
    QCOMPARE(applied.count(), 1);
}

void TestDockCommands::commandsWithoutTarget()
{
    // events is left unset; only seam.sleeps is checked here.
    PulseSeam seam;
    // The small configuration has two ranges, no reset and no insertion pulse.
    Dock d(trialConfigText());
    d->configure();
    QCOMPARE(d->getRangeChoices().size(), 2);
    QVERIFY(!d->getResetControl());
    QVERIFY(!d->hasInsertionPulse());
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    QSignalSpy pulse(d.dock.get(), &ConfigDialog::insertionPulseClicked);
    // With no reset control and no insertion pulse, both commands do nothing: no apply, no pulse
    // signal, no sleep.
    d->onResetCycle();
    d->insertionPulseRequest();
    QCOMPARE(applied.count(), 0);
    QCOMPARE(pulse.count(), 0);
    QVERIFY(seam.sleeps.isEmpty());

    // One range choice only: nothing to step to.
    QString text = trialConfigText();
    // Cuts the range group to one choice: the second name, its range line and its second mask are
    // removed so that the text still parses.
    text.replace("number 2\nnames 2\\snA 20\\snA", "number 1\nnames 2\\snA").replace("range 1 20 nA\n", "")
        .replace("confmask 1 0x02 0\nparam Switch", "param Switch");
    Dock one(text);
    QVERIFY2(one.parsed(), qPrintable(one.config->status));
    one->configure();
    QCOMPARE(one->getRangeChoices().size(), 1);
    QSignalSpy appliedOne(one.config.get(), &Config::configChanged);
    one->rangeDecrease_ShortKey();
    one->rangeIncrease_ShortKey();
    QCOMPARE(appliedOne.count(), 0);
    QVERIFY(one->getRangeChoices().at(0)->isChecked());
}

void TestDockCommands::resetCycle_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("checkedBefore");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<int>("bitAfter");
    // An unchecked control is pulsed: clicked on, held 200 ms, clicked off. A checked one only
    // needs one click to end up unchecked; either way bit 0x40 ends clear except for the push
    // button.
    const QStringList pulse{"click", "sleep 200", "click"};
    QTest::newRow("check box, unchecked") << "check" << false << pulse << 0;
    QTest::newRow("check box, checked") << "check" << true << QStringList{"click"} << 0;
    QTest::newRow("checkable button, unchecked") << "checkbutton" << false << pulse << 0;
    QTest::newRow("checkable button, checked") << "checkbutton" << true << QStringList{"click"} << 0;
    // A push button's record goes with the write its click causes, each time.
    QTest::newRow("push button") << "button" << false << pulse << 0x40;
}

void TestDockCommands::resetCycle()
{
    QFETCH(QString, kind);
    QFETCH(bool, checkedBefore);
    QFETCH(QStringList, events);
    QFETCH(int, bitAfter);
    PulseSeam seam;
    Dock d(withReset(kind));
    QVERIFY2(d.parsed(), qPrintable(d.config->status));
    d->configure();
    QAbstractButton *reset = d->getResetControl();
    QVERIFY(reset);
    QCOMPARE(reset, d.button("Reset"));
    // configure already pulsed the reset once while building the dock, which left the one sleep.
    QCOMPARE(seam.sleeps.size(), 1);   // the pulse while the dock was built
    QVERIFY(!reset->isChecked());
    if (checkedBefore) {
        reset->click();
        QVERIFY(reset->isChecked());
        QCOMPARE(d.byte(0) & 0x40, 0x40);
    }

    QStringList happened;
    seam.events = &happened;
    connect(reset, &QAbstractButton::clicked, [&] { happened << "click"; });
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    d->onResetCycle();
    QCOMPARE(happened, events);
    QVERIFY(!reset->isChecked());
    // Each click commits one write, so the number of applies equals the number of clicks in the
    // expected events.
    QCOMPARE(applied.count(), events.count("click"));
    QCOMPARE(d.byte(0) & 0x40, bitAfter);
}

void TestDockCommands::disableForSavingLocksExactlyTheFlaggedControls()
{
    ScriptedSeam seam;
    Dock d(Saving);
    QVERIFY2(d.parsed(), qPrintable(d.config->status));
    d->configure();
    QList<QWidget *> controls;
    // Picks the option labels of the Saving groups (two characters: L or F, then a digit or
    // capital): L1 L2 F1 F2 LS FS LB FB LN, nine buttons.
    for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
        if (QRegularExpression("^[LF][0-9A-Z]$").match(b->text()).hasMatch())
            controls << b;
    for (ValueWidget *v : d->findChildren<ValueWidget *>())
        controls << v;
    QCOMPARE(controls.size(), 9 + 2 + 2);   // buttons, settings values, protocol tab values
    auto lockedNow = [&] {
        QStringList locked;
        for (QWidget *w : controls)
            if (!w->isEnabled())
                locked << (qobject_cast<ValueWidget *>(w) ? qobject_cast<ValueWidget *>(w)->getConfig()->name
                                                           : qobject_cast<QAbstractButton *>(w)->text());
        locked.sort();
        return locked;
    };
    QVERIFY(lockedNow().isEmpty());

    // Sorted names of what must be locked: the option labels of the disabledsave groups, including
    // LN from the group without a section, plus the value group "Locked trim".
    const QStringList expected{"L1", "L2", "LB", "LN", "LS", "Locked trim"};
    d->disableForSaving();
    QCOMPARE(lockedNow(), expected);
    for (QWidget *w : controls)
        QCOMPARE(!w->isEnabled(), lockedWhileSaving(w));
    // The sections of the locked groups go with them.
    for (CollapsibleSection *s : d->findChildren<CollapsibleSection *>())
        QCOMPARE(s->isEnabled(), !s->findChild<QToolButton *>()->text().startsWith("Locked"));
    // Locking for saving leaves the protocol tab enabled; only flagged controls are locked.
    QVERIFY(d->getTrialTab()->isEnabled());

    // Turning the lock off and on again gives the same set, so the lock can be repeated.
    d->disableForSaving(false);
    QVERIFY(lockedNow().isEmpty());
    d->disableForSaving(true);
    QCOMPARE(lockedNow(), expected);
}

void TestDockCommands::disabledTabBoxDefaultReason()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    QPointer<QMessageBox> shownBox;
    QString seen;
    // The seam answers the box with Ok after the callback has read its title, texts and buttons,
    // so no real dialog blocks the test.
    seam.answerDialog(QMessageBox::Ok, [&](QDialog *dialog) {
        shownBox = qobject_cast<QMessageBox *>(dialog);
        QVERIFY(shownBox);
        seen = shownBox->windowTitle() + "|" + shownBox->text() + "|" + shownBox->informativeText();
        QCOMPARE(shownBox->standardButtons(), QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(shownBox->defaultButton(), shownBox->button(QMessageBox::Ok));
    });
    // Disabled without a reason given.
    d->getTrialTab()->setEnabled(false);
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    // applyTrial refuses while the tab is disabled: it shows the box and applies nothing.
    d->applyTrial();
    QCOMPARE(applied.count(), 0);
    QCOMPARE(seen, QString("Voltage protocol tab disabled|Protocol can't be applied for the following reason:|"
                           "Unknown reason"));
    QVERIFY(shownBox.isNull());   // deleted once closed
    QVERIFY(seam.unexpected.isEmpty());
}

void TestDockCommands::defaultButtonResetsEveryProtocol()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    d->getHoldingVoltageLock()->click();   // unlocked: each protocol recalls its holding voltage
    ValueWidget *vhold = d.parameter("vhold");
    ValueWidget *a = d.parameter("A");
    ValueWidget *b = d.parameter("B");
    // Gives protocols 1, 2 and 3 their own stored values for A, B and vhold, so Default has
    // per-protocol values to reset.
    d->setParamStatus(a, 1, 7);
    d->setParamStatus(b, 2, 3);
    d->setParamStatus(vhold, 3, -50);
    d->getProtocolSelector()->setClosestValue(1);
    a->setClosestValue(12);
    vhold->setClosestValue(-20);

    // Default resets the stored values of all four protocols (vhold 0, A 5, B 9) and leaves the
    // selector at 1.
    d->getTrialButton("Default")->click();
    QCOMPARE(d->getProtocolSelector()->value(), 1.0);
    QCOMPARE(vhold->value(), 0.0);
    QCOMPARE(a->value(), 5.0);
    QCOMPARE(b->value(), 9.0);
    for (int p = 0; p < 4; ++p) {
        QCOMPARE(d->getParamStatus(vhold, p), 0.0);
        QCOMPARE(d->getParamStatus(a, p), 5.0);
        QCOMPARE(d->getParamStatus(b, p), 9.0);
    }
    // Any protocol selected afterwards shows the defaults.
    for (int p : {3, 2, 0}) {
        d->getProtocolSelector()->setClosestValue(p);
        QCOMPARE(vhold->value(), 0.0);
        QCOMPARE(a->value(), 5.0);
        QCOMPARE(b->value(), 9.0);
    }
}

void TestDockCommands::clearButtonStopsTheProtocol()
{
    ScriptedSeam seam;
    Dock d(trialConfigText());
    d->configure();
    ValueWidget *vhold = d.parameter("vhold");
    d->getProtocolSelector()->setClosestValue(2);
    vhold->setClosestValue(-30);
    // Applies protocol 2 at -30 mV. Worked: byte 2 = 70, which with 0 mV written as 100 (below) is
    // -30 + 100.
    d->trialApplyClicked();
    QCOMPARE(d->getController()->appliedProtocol(), 2);
    QCOMPARE(d.byte(2), 70);

    // Clear applies protocol 0 at 0 mV to the device, without changing what the tab shows.
    d->getTrialButton("Clear")->click();
    QCOMPARE(d->getController()->appliedProtocol(), 0);
    QCOMPARE(d.byte(1), 0x80);   // protocol 0 with the apply strobe
    QCOMPARE(d.byte(2), 100);    // at 0 mV
    // The tab shows what it showed.
    QCOMPARE(d->getProtocolSelector()->value(), 2.0);
    QCOMPARE(vhold->value(), -30.0);
}

QTEST_MAIN(TestDockCommands)
#include "tst_dockcommands.moc"
