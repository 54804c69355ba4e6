// The settings dock built from hostile configurations: every index it takes
// from the configuration is checked, logged, and replaced by something neutral.
#include "acquisition/config/GuiConfig.h"
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_configdialog.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

#include <functional>

using namespace docktest;

namespace {

using Mutation = std::function<void(Config *)>;

// One hostile configuration: a text edit applied to the Mira sample before parsing, a mutation
// applied to the parsed Config before configure(), and a fragment that some critical log line must
// then contain.
struct Case
{
    std::function<QString(QString)> edit;   // on the Mira sample text
    Mutation mutate;                         // on the parsed configuration
    QString logged;                          // part of a critical line; empty: none needed
};

// QTest data rows carry only the case name, so edit, mutate and logged are kept in this
// function-local static map. hostile() looks each Case up by that name.
QMap<QString, Case> &cases()
{
    static QMap<QString, Case> all;
    return all;
}

// Replaces only the first occurrence of from. If from is absent it returns an empty string, which
// hostile() rejects. For example, a case whose "voffsum 0" anchor is missing from the sample fails
// with "the edit found nothing to change" instead of silently testing the unedited text.
QString replaced(QString text, const QString &from, const QString &to)
{
    const int i = text.indexOf(from);
    return i < 0 ? QString() : text.replace(i, from.size(), to);
}

// Must run inside hostile_data() after the "name" column exists, because it also adds the QTest
// row. Inserting an existing name replaces that map entry.
void addCase(const char *name, std::function<QString(QString)> edit, Mutation mutate, const QString &logged)
{
    cases().insert(name, {std::move(edit), std::move(mutate), logged});
    QTest::newRow(name) << QString(name);
}

// Identity edit for cases that only mutate the parsed configuration.
QString keep(QString t)
{
    return t;
}

void noMutation(Config *)
{
}

} // namespace

class TestDockRobustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings("tst_dockrobustness"); }
    void hostile_data();
    void hostile();
};

void TestDockRobustness::hostile_data()
{
    QTest::addColumn<QString>("name");
    addCase("radio beyond the range list", keep,
            [](Config *c) {
                // Pads the first group of the first tab with "range N" names, numbered from its
                // current size, until it has 18 entries. Count and size are then forced to 18, two
                // more than the 16 ranges the log line speaks of.
                GroupConfig *g = c->getGuiConfig()->tabs.at(0)->groups.at(0);
                while (g->componentNames.size() < 18)
                    g->componentNames << QString("range %1").arg(g->componentNames.size());
                g->componentCount = 18;
                g->resize(18);
            },
            "beyond the 16 ranges");
    // Removes all three sampling-rate lines together, so the edit fails unless they appear in this
    // exact order.
    addCase("sampling rates missing", [](QString t) { return replaced(t, "fs 50000\nfs 100000\nfs 200000\n", ""); },
            noMutation, "Sampling-rate choice without a sampling rate");
    addCase("offset channel beyond the list", [](QString t) { return replaced(t, "voffsum 0", "voffsum 20"); },
            noMutation, "Voltage offset channel outside the offsets list");
    addCase("no offsets at all", keep, [](Config *c) { c->vcOffsets.clear(); },
            "Voltage offset channel outside the offsets list");
    // The maximum is raised to 200, and numbits goes to 8 so the bit field (0 to 255) can hold
    // 200; only the 127 protocol limit is exceeded.
    addCase("protocol numbers above 127",
            [](QString t) { return replaced(t, "trialparam 0 4 1\nnumbits 4", "trialparam 0 200 1\nnumbits 8"); },
            noMutation, "beyond protocol 127");
    // An empty logged text means no log line is required; only the selector bound checks in
    // hostile() judge this case.
    addCase("negative protocol numbers",
            [](QString t) { return replaced(t, "trialparam 0 4 1\nnumbits 4", "trialparam -5 4 1\nnumbits 4"); },
            noMutation, QString());
    addCase("parameter without a unit", [](QString t) { return replaced(t, "isvc\nrcesthold\nnames mV\n", "isvc\n"); },
            noMutation, "Protocol parameter without a unit name: vhold");
    addCase("duplicate delegate",
            [](QString t) { return replaced(t, "delegate zap 0 0", "delegate zap 0 0\ndelegate zap 0 0"); },
            noMutation, "Duplicate delegate");
    addCase("delegate on a value group",
            [](QString t) { return replaced(t, "voffsum 0", "voffsum 0\ndelegate zap 0 0"); }, noMutation,
            "Delegate without a control");
    addCase("no holding-voltage control",
            [](QString t) { return replaced(t, "param vhold\ntype value\nisvc\n", "param Vc\ntype value\n"); },
            noMutation, "no holding-voltage control");
    addCase("rule naming a missing parameter",
            [](QString t) { return replaced(t, "trialrule 4 p1 > 0", "trialrule 4 p1 > 0\ntrialrule 1 p9 < 5"); },
            noMutation, "names a parameter that does not exist");
    addCase("no protocol selector", [](QString t) { return replaced(t, "maintrialparam\n", ""); }, noMutation,
            "no protocol selector");
    addCase("no protocol tab",
            [](QString t) {
                // Cuts everything from "trialtab" up to, but not including, "applytrial".
                const int from = t.indexOf("trialtab");
                const int to = t.indexOf("applytrial");
                return t.remove(from, to - from);
            },
            noMutation, "no protocol selector");
    addCase("radio group without a section",
            [](QString t) { return replaced(t, "param Current\\srange", "param NONE"); }, noMutation,
            "Radio buttons need a group");
    // Drops every "names" line together with the newline before it; the result is never empty, so
    // the isEmpty guard does not cover this edit.
    addCase("groups without names", [](QString t) { return t.replace(QRegularExpression("\nnames [^\n]*"), ""); },
            noMutation, "without a unit name");
    addCase("missing picture", [](QString t) { return replaced(t, "holdingVoltage001.png", "nothing.png"); },
            noMutation, QString());
    addCase("nothing but bytes", [](QString) { return QString("confbytes 2\n"); }, noMutation,
            "no protocol selector");
}

void TestDockRobustness::hostile()
{
    QFETCH(QString, name);
    const Case c = cases().value(name);
    const QString text = c.edit(sampleText("mira_1ch"));
    QVERIFY2(!text.isEmpty(), "the edit found nothing to change");
    ScriptedSeam seam;
    // Counted before the dock exists and compared after its scope ends, so any widget the dock
    // leaves behind fails the test.
    const int widgetsBefore = QApplication::allWidgets().size();
    {
        Dock d(text);
        QVERIFY2(d.parsed(), qPrintable(d.config->status));
        c.mutate(d.config.get());
        // The log starts just before configure(), so the logged fragment has to come from
        // configuring.
        CriticalLog log;
        d->configure();
        if (!c.logged.isEmpty())
            QVERIFY2(log.contains(c.logged), qPrintable(log.lines.join('\n')));
        QVERIFY(d->getTrialManager()->getConfigDialog() == d.dock.get());

        // Everything a user, a shortcut or an analysis can do.
        if (ValueWidget *selector = d->getProtocolSelector()) {
            // Whatever the configuration claims, the selector must stay within protocol numbers 0
            // to 127.
            QVERIFY(selector->minimum() >= 0);
            QVERIFY(selector->maximum() <= 127);
            // Tries 0, 7, …, 126, which includes values past the maximum of a narrowed selector,
            // and applies each one.
            for (int p = 0; p <= 130; p += 7) {
                selector->setClosestValue(p);
                d->trialApplyClicked();
            }
        }
        // Fractional, just-past-127 and negative image indices.
        for (double p : {0.0, 2.5, 127.0, 128.0, -1.0})
            d->changeImage(p);
        d->protocol0_Shortkey();
        d->protocol9_Shortkey();
        d->vholdIncBy10();
        d->vholdDecBy10();
        d->setTriggerRequest();
        d->insertionPulseRequest();
        d->onOpenVcCap(true);
        d->onOpenVcCap(false);
        d->onButtonDelegateRequest(nullptr);
        d->getTrialManager()->stopApplication();
        d->getTrialManager()->changeVHoldSign();
        d->getTrialManager()->resetToDefault();
        d->getTrialManager()->setValueAndEmit("vhold", 1e9);
        // "Load" and "Save" ask for a file: the user cancels both.
        seam.answerFileName(QString());
        seam.answerFileName(QString());
        // Clicks every button except the Close push button.
        for (QAbstractButton *b : d->findChildren<QAbstractButton *>())
            if (!qobject_cast<QPushButton *>(b) || b->text() != "Close")
                b->click();
        d->onDisableTrialTab("busy");
        // Queued for the question applyTrial() may ask while the tab is disabled as busy.
        seam.answerDialog(QMessageBox::Ok);
        d->applyTrial();
        // Any dialog that had no scripted answer counts as a failure.
        QVERIFY(seam.unexpected.isEmpty());
    }
    QCOMPARE(QApplication::allWidgets().size(), widgetsBefore);
}

QTEST_MAIN(TestDockRobustness)
#include "tst_dockrobustness.moc"
