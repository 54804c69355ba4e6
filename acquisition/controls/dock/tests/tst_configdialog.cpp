// The settings dock built from a configuration: tabs, sections, registration,
// and what it announces while it is built.
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/encodings/OversamplingLogic.h"
#include "acquisition/controls/inputs/RadioWidget.h"
#include "acquisition/controls/protocols/TrialManager.h"
#include "acquisition/controls/widgets/CollapsibleButtonSection.h"
#include "acquisition/controls/widgets/CollapsibleCheckboxSection.h"
#include "acquisition/controls/widgets/CollapsibleRadioSection.h"
#include "acquisition/controls/widgets/CollapsibleValueSection.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_configdialog.h"

#include <QApplication>
#include <QDialog>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

using namespace docktest;

namespace {

QStringList tabTitles(const QTabWidget *tabs)
{
    // Titles in tab index order, so the whole list compares against the expected one in one step.
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

CollapsibleSection *sectionTitled(const ConfigDialog *dock, const QString &prefix)
{
    // Matches by prefix because range sections append the current choice to the title, as in
    // "Current range - 200 pA"; the first tool button found is taken as the title.
    for (CollapsibleSection *s : dock->findChildren<CollapsibleSection *>())
        if (s->findChild<QToolButton *>()->text().startsWith(prefix))
            return s;
    return nullptr;
}

// What the bit-rate meter does with the dock's announcements.
class FakeRateMeter : public QObject
{
public:
    // Each announcement of rate or factor appends a pair of base rate and effective rate. The
    // effective rate is the rate times the factor unless oversampling is inhibited: 9765.625 with
    // factor 4 gives 39062.5.
    void onSamplingRateChanged(double rsr, bool oif)
    {
        rate = rsr;
        inhibited = oif;
        announce();
    }
    void onOversamplingRatioChanged(double osr)
    {
        factor = osr;
        announce();
    }
    QList<QPair<double, double>> rates;

private:
    // Called after every update, so each of the two slots appends exactly one pair.
    void announce() { rates << qMakePair(rate, rate * (inhibited ? 1.0 : factor)); }
    double rate = 0;
    bool inhibited = false;
    double factor = 1;
};

bool insideSection(const QWidget *w)
{
    // Walks every ancestor, so a widget nested at any depth inside a section counts.
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget())
        if (qobject_cast<const CollapsibleSection *>(p))
            return true;
    return false;
}

// Two sampling-rate groups, "NONE" groups of every kind, a check group that
// does not write by itself, and a protocol tab with one parameter.
const char *const Groups = R"(
confbytes 4
fs 1000
fs 2000
fs 3000
fs 4000
tab Main
param Rate\sA
type radio
number 2
names A1 A2
fastflag 0
confmask 0 0x01 0
confmask 1 0x02 0
param Rate\sB
type radio
number 2
names B1 B2
fastflag 0
confmask 0 0x04 0
confmask 1 0x08 0
param NONE
type radio
number 2
names Hidden\s1 Hidden\s2
confmask 0 0x01 1
confmask 1 0x02 1
param NONE
type check
names Loose
confmask 0 0x04 1
param Quiet
type check
names Silent
disabledwrite
confmask 0 0x08 1
param Loud
type check
names Noisy
confmask 0 0x10 1
trialtab P
param Protocol
type value
maintrialparam
names n
trialparam 0 1 1
numbits 1
param vhold
type value
isvc
names mV
trialparam -100 100 1
numbits 8
trialimage 0 holdingVoltage001.png 1
trialimage 1 step.png 1
)";

} // namespace

class TestConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings("tst_configdialog"); }
    // Cleared before every test function so choices saved by one test cannot change what the next
    // one builds.
    void init() { QSettings().clear(); }

    void buildsFromSamples_data();
    void buildsFromSamples();
    void invisibleTabTakesPart();
    void constructionAnnouncements();
    void twoSamplingRateGroups();
    void rateMeterFollowsTheDock();
    void plotRequests();
    void connectBeforeAndAfterTags_data();
    void connectBeforeAndAfterTags();
    void sectionKinds();
    void noneGroups();
    void disabledWriteWaitsForAnotherApply();
    void picturePopup();
    void destructionLeavesNothing();
    void screenshot_data();
    void screenshot();
};

void TestConfigDialog::buildsFromSamples_data()
{
    // Each row holds a sample name, the tab titles expected after configure(), and the number of
    // protocol parameters.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("tabs");
    QTest::addColumn<int>("parameters");
    QTest::newRow("mira") << "mira_1ch" << QStringList{"Amplifier", "Voltage Protocols"} << 5;
    // The custom protocol page is built but not shown as a tab.
    QTest::newRow("tessa") << "tessa_4ch" << QStringList{"Amplifier", "Voltage Protocols"} << 6;
    QTest::newRow("fallback") << "notfound" << QStringList{"Device", "Voltage Protocols"} << 1;
}

void TestConfigDialog::buildsFromSamples()
{
    QFETCH(QString, name);
    QFETCH(QStringList, tabs);
    QFETCH(int, parameters);
    // Checked first so a missing sample fails by name instead of parsing an empty text.
    QVERIFY2(sampleNames().contains(name), qPrintable(name));
    ScriptedSeam seam;
    Dock d(sampleText(name));
    QVERIFY2(d.parsed(), qPrintable(d.config->status));
    // Created after parsing, so only messages logged by configure() count.
    CriticalLog log;
    d->configure();
    QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));
    QCOMPARE(d->windowTitle(), QString("Settings"));
    QCOMPARE(d->maximumWidth(), 350);
    QCOMPARE(tabTitles(d->getTabWidget()), tabs);
    QCOMPARE(d->getProtocolParameters().size(), parameters);
    QVERIFY(d->getProtocolSelector());
    QVERIFY(d->getHoldingVoltageControl());
    // The shown protocol was checked and applied once at the end.
    QCOMPARE(d->getController()->shownProtocol(), 0);
    QCOMPARE(d->getController()->appliedProtocol(), 0);
    QVERIFY(d->checkProtocol().isEmpty());
    QVERIFY(seam.unexpected.isEmpty());
    QVERIFY(seam.shown.isEmpty());
}

void TestConfigDialog::invisibleTabTakesPart()
{
    ScriptedSeam seam;
    Dock d(sampleText("tessa_4ch"));
    d->configure();
    // Found by its text anywhere in the dock; the loop below confirms that it sits in no tab page.
    QAbstractButton *keepAlive = d.button("On");
    QVERIFY(keepAlive);
    QVERIFY(keepAlive->isChecked());
    QCOMPARE(d.byte(17) & 0x01, 0x01);
    for (int i = 0; i < d->getTabWidget()->count(); ++i)
        QVERIFY(!d->getTabWidget()->widget(i)->isAncestorOf(keepAlive));
    // Registered: unchecking it takes its bit away at the next application.
    keepAlive->click();
    // The click applies at once, clearing bit 0x01 of byte 17 in the working bytes.
    QCOMPARE(d.byte(17) & 0x01, 0x00);
}

void TestConfigDialog::constructionAnnouncements()
{
    ScriptedSeam seam;
    Dock d(sampleText("mira_1ch"));
    // Connected before configure(), as the main window does.
    QStringList events;
    // The lambdas record the range, mode, rate and oversampling announcements as text, in the
    // order they arrive.
    connect(d.config.get(), &Config::onRangeChanged, [&](CurrentRange_t r) {
        events << QString("range %1 %2").arg(double(r.max)).arg(r.unit);
    });
    connect(d.config.get(), &Config::onModeChanged, [&](SRModality_t m) { events << QString("mode %1").arg(m); });
    connect(d.dock.get(), &ConfigDialog::samplingRateChanged, [&](double rate, bool inhibited) {
        events << QString("rate %1 %2").arg(rate).arg(inhibited);
    });
    connect(d.dock.get(), &ConfigDialog::oversamplingChanged, [&](double f) { events << QString("over %1").arg(f); });
    d->configure();

    // Priming toggled(true), then setChecked(true) announcing once more; the
    // oversampling switch is built unchecked.
    const QStringList expected{"range 200 pA", "range 200 pA", "rate 1220.7 0", "mode 0",
                               "rate 1220.7 0", "mode 0",       "over 1"};
    QCOMPARE(events, expected);
    QCOMPARE(d.model->getInfos(),
             (QVector<QString>{"200 pA", "1.25 kHz", "x4: disabled", "Compensate: disabled"}));
    QCOMPARE(d->getCurrentRange().unit, QString("pA"));
    QCOMPARE(d->getRangeChoices().size(), 3);
    QCOMPARE(d->getSamplingRateChoices().size(), 7);
    QVERIFY(d->getRangeChoices().first()->isChecked());
    QVERIFY(d->getSamplingRateChoices().first()->isChecked());

    // Choosing 100 kHz: fast modality, oversampling inhibited.
    events.clear();
    // The sixth sampling-rate choice, which announces 100000 with inhibition set.
    d->getSamplingRateChoices().at(5)->click();
    QCOMPARE(events, (QStringList{"rate 100000 1", "mode 1"}));
    QCOMPARE(d.config->getMode(), 1);
    QCOMPARE(d.model->getInfos().at(1), QString("100 kHz"));
}

void TestConfigDialog::twoSamplingRateGroups()
{
    ScriptedSeam seam;
    Dock d(Groups);
    QVERIFY2(d.parsed(), qPrintable(d.config->status));
    QList<double> rates;
    // Connected before configure() so every priming announcement is caught.
    connect(d.dock.get(), &ConfigDialog::samplingRateChanged, [&](double rate, bool) { rates << rate; });
    CriticalLog log;
    d->configure();
    // Only the first group is primed; every group's first choice is checked.
    QCOMPARE(rates, (QList<double>{1000, 1000, 1000}));
    QVERIFY(d.button("A1")->isChecked());
    QVERIFY(d.button("B1")->isChecked());
    // Four choices: two from each of the two sampling-rate groups.
    QCOMPARE(d->getSamplingRateChoices().size(), 4);
}

void TestConfigDialog::rateMeterFollowsTheDock()
{
    ScriptedSeam seam;
    Dock d(sampleText("mira_1ch"));
    FakeRateMeter meter;
    connect(d.dock.get(), &ConfigDialog::samplingRateChanged, &meter, &FakeRateMeter::onSamplingRateChanged);
    connect(d.dock.get(), &ConfigDialog::oversamplingChanged, &meter, &FakeRateMeter::onOversamplingRatioChanged);
    d->configure();
    // The factor starts at 1, so base and effective rate match.
    QCOMPARE(meter.rates.last(), qMakePair(1220.703125, 1220.703125));
    d.button("10 kHz")->click();
    d.button("x4")->click();
    // 9765.625 times 4 is 39062.5: the x4 switch now multiplies the base rate.
    QCOMPARE(meter.rates.last(), qMakePair(9765.625, 39062.5));
    QCOMPARE(d.byte(1), 0x12);
    d.button("100 kHz")->click();   // inhibits oversampling
    // Inhibition makes the meter ignore the factor of 4 it still holds, so both values are 100000.
    QCOMPARE(meter.rates.last(), qMakePair(100000.0, 100000.0));
}

void TestConfigDialog::plotRequests()
{
    ScriptedSeam seam;
    Dock d(sampleText("mira_1ch"));
    d->configure();
    // Spies attached after configure() see only the two requests below.
    QSignalSpy hide(d.dock.get(), &ConfigDialog::hideOffedChannels);
    QSignalSpy trigger(d.dock.get(), &ConfigDialog::setTrigger);
    d->hideOffedChannelsRequest();
    d.parameter("vhold")->setClosestValue(-45);
    d->setTriggerRequest();
    QCOMPARE(hide.count(), 1);
    QCOMPARE(trigger.count(), 1);
    // The trigger carries the holding voltage set just before it, -45.
    QCOMPARE(trigger.at(0).at(0).toDouble(), -45.0);
}

void TestConfigDialog::connectBeforeAndAfterTags_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("resetByte");
    QTest::addColumn<int>("resetBit");
    QTest::addColumn<QList<bool>>("resetSent");
    // A reset check box applies on each click of its pulse; a reset button is
    // connected only after its tags, so its pulse applies nothing.
    QTest::newRow("check box") << "tessa_4ch" << 13 << 0x02 << QList<bool>{true, false, false};
    QTest::newRow("push button") << "mira_1ch" << 2 << 0x01 << QList<bool>{false};
}

void TestConfigDialog::connectBeforeAndAfterTags()
{
    QFETCH(QString, name);
    QFETCH(int, resetByte);
    QFETCH(int, resetBit);
    QFETCH(QList<bool>, resetSent);
    ScriptedSeam seam;
    Dock d(sampleText(name));
    QList<bool> sent;
    // Reads the reset bit at each configChanged, building the list compared with resetSent.
    connect(d.config.get(), &Config::configChanged, [&] { sent << bool(d.byte(resetByte) & resetBit); });
    d->configure();
    QCOMPARE(sent, resetSent);
    // Exactly one pulse wait of ResetPulseMs, whichever kind of reset control the sample has.
    QCOMPARE(seam.sleeps, QVector<int>{ConfigDialog::ResetPulseMs});
    QVERIFY(d->getResetControl());
    // The reset control ends unchecked after its pulse.
    QVERIFY(!d->getResetControl()->isChecked());
}

void TestConfigDialog::sectionKinds()
{
    ScriptedSeam seam;
    Dock d(sampleText("mira_1ch"));
    d->configure();

    CollapsibleSection *range = sectionTitled(d.dock.get(), "Current range");
    QVERIFY(range);
    QCOMPARE(range->metaObject()->className(), "CollapsibleRadioSection");
    auto *toggle = range->findChild<QToolButton *>();
    QCOMPARE(toggle->text(), QString("Current range - 200 pA"));
    QVERIFY(toggle->isCheckable());
    // Choosing the second range renames the section and moves the current range to index 1.
    d.button("2 nA")->click();
    QCOMPARE(toggle->text(), QString("Current range - 2 nA"));
    QCOMPARE(d->getCurrentRange().unit, QString("nA"));
    QCOMPARE(d.config->getRange().index, 1);

    QVERIFY(dynamic_cast<CollapsibleCheckboxSection *>(sectionTitled(d.dock.get(), "Low noise mode")));
    QVERIFY(dynamic_cast<CollapsibleButtonSection *>(sectionTitled(d.dock.get(), "Oversampling")));
    QVERIFY(dynamic_cast<CollapsibleButtonSection *>(sectionTitled(d.dock.get(), "Compensation")));
    QVERIFY(dynamic_cast<CollapsibleValueSection *>(sectionTitled(d.dock.get(), "Vc offset trim")));
    // Value, check and button sections stay open: no arrow, no folding.
    QVERIFY(!sectionTitled(d.dock.get(), "Vc offset trim")->findChild<QToolButton *>()->isCheckable());

    // "disabledsave": the controls of value, check and button groups, and the sections.
    const QList<QWidget *> locked = d->getDisabledWhileSaving();
    QCOMPARE(locked.size(), 4);
    QCOMPARE(locked.at(0), static_cast<QWidget *>(range));
    QCOMPARE(locked.at(1), static_cast<QWidget *>(sectionTitled(d.dock.get(), "Sampling rate")));
    QCOMPARE(locked.at(2), static_cast<QWidget *>(d.button("x4")));
    QCOMPARE(locked.at(3), static_cast<QWidget *>(sectionTitled(d.dock.get(), "Oversampling")));
}

void TestConfigDialog::noneGroups()
{
    ScriptedSeam seam;
    Dock d(Groups);
    CriticalLog log;
    d->configure();
    // A radio group named NONE logs a critical message and gets no section.
    QVERIFY(log.contains("Radio buttons need a group"));
    QVERIFY(!sectionTitled(d.dock.get(), "NONE"));

    // Check boxes of a "NONE" group sit directly in the tab.
    QAbstractButton *loose = d.button("Loose");
    QVERIFY(d->getTabWidget()->widget(0)->isAncestorOf(loose));
    QVERIFY(!insideSection(loose));

    // Radio choices of a "NONE" group are not shown, still count, and stay exclusive.
    QAbstractButton *h1 = d.button("Hidden 1");
    QAbstractButton *h2 = d.button("Hidden 2");
    QVERIFY(h1 && h2);
    // Though hidden, the first choice is checked and has set bit 0x01 of byte 1; clicking the
    // second changes the two bits to 0x02.
    QVERIFY(!h1->isVisibleTo(d.dock.get()));
    QVERIFY(h1->isChecked());
    QCOMPARE(d.byte(1) & 0x03, 0x01);
    h2->click();
    QVERIFY(!h1->isChecked());
    QCOMPARE(d.byte(1) & 0x03, 0x02);
    // setChecked from code keeps the pair exclusive just as a click does.
    h1->setChecked(true);
    QVERIFY(!h2->isChecked());
}

void TestConfigDialog::disabledWriteWaitsForAnotherApply()
{
    ScriptedSeam seam;
    Dock d(Groups);
    d->configure();
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    d.button("Silent")->click();
    // Silent is disabledwrite: its click sends nothing and its bit stays clear.
    QCOMPARE(applied.count(), 0);
    QCOMPARE(d.byte(1) & 0x08, 0x00);
    d.button("Noisy")->click();
    QCOMPARE(applied.count(), 1);
    // Noisy's apply also carries Silent's pending bit, so 0x08 | 0x10 gives 0x18.
    QCOMPARE(d.byte(1) & 0x18, 0x18);
}

void TestConfigDialog::picturePopup()
{
    ScriptedSeam seam;
    Dock d(sampleText("mira_1ch"));
    d->configure();
    QDialog *popup = d->getPicturePopup();
    QVERIFY(popup);
    QCOMPARE(popup->parent(), static_cast<QObject *>(d.dock.get()));
    QVERIFY(popup->windowFlags() & Qt::Tool);
    // Protocol 0's picture, 480 px wide: at most 250 on the button, full width in the popup.
    QCOMPARE(d->getPictureButton()->sizeHint(), QSize(250, 141));
    QCOMPARE(d->getPictureLabel()->width(), 480);
    QCOMPARE(d->getPictureLabel()->height(), 480 * 9 / 16);

    d->getPictureButton()->click();
    QVERIFY(popup->isVisible());
    QPushButton *close = nullptr;
    // The popup's Close button is found by its text; the last match wins.
    for (QPushButton *b : popup->findChildren<QPushButton *>())
        if (b->text() == "Close")
            close = b;
    QVERIFY(close);
    close->click();
    QVERIFY(!popup->isVisible());
    // Closing the popup also unchecks the picture button.
    QVERIFY(!d->getPictureButton()->isChecked());
}

void TestConfigDialog::destructionLeavesNothing()
{
    ScriptedSeam seam;
    // Counted before the Dock is built, so the later comparison demands that every widget the dock
    // made is gone.
    const int widgetsBefore = QApplication::allWidgets().size();
    Dock d(sampleText("tessa_4ch"));
    d->configure();
    QVERIFY(QApplication::allWidgets().size() > widgetsBefore);
    // A QPointer turns null when its object is deleted, which the checks below rely on.
    QPointer<QObject> controller = d->getController();
    QPointer<QObject> manager = d->getTrialManager();
    QList<QPointer<QObject>> logic;
    // Helper objects are picked by type or by a class name ending in Logic, so every such child of
    // the dock is tracked.
    for (QObject *o : d->findChildren<QObject *>())
        if (qobject_cast<OversamplingLogic *>(o) || QByteArray(o->metaObject()->className()).endsWith("Logic"))
            logic << o;
    QVERIFY(!logic.isEmpty());
    // Destroys only the dock; the model and config live on until d leaves scope, so the checks
    // isolate what the dock owns.
    d.dock.reset();
    QCOMPARE(QApplication::allWidgets().size(), widgetsBefore);
    QVERIFY(!controller);
    QVERIFY(!manager);
    for (const QPointer<QObject> &o : logic)
        QVERIFY(!o);
}

void TestConfigDialog::screenshot_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("mira") << "mira_1ch";
    QTest::newRow("tessa") << "tessa_4ch";
}

// Both visible pages side by side, saved beside the test for a person to look at.
void TestConfigDialog::screenshot()
{
    QFETCH(QString, name);
    ScriptedSeam seam;
    Dock d(sampleText(name));
    d->configure();
    // Protocol 2 is chosen so the protocol page shows several parameters in the picture.
    d->getProtocolSelector()->setClosestValue(2);   // a protocol with several parameters
    d->resize(350, 760);
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d.dock.get()));
    // Two animation durations plus 100 ms give the folding sections time to settle before the
    // grab.
    QTest::qWait(2 * ConfigDialog::AnimationDuration + 100);

    QList<QImage> pages;
    for (int i = 0; i < d->getTabWidget()->count(); ++i) {
        d->getTabWidget()->setCurrentIndex(i);
        // A short wait lets the newly current tab paint before it is grabbed.
        QTest::qWait(50);
        pages << d->grab().toImage();
    }
    QCOMPARE(pages.size(), 2);
    // The sheet is as wide as both pages plus a 10 px gap and as tall as the taller page.
    QImage sheet(pages[0].width() + pages[1].width() + 10, std::max(pages[0].height(), pages[1].height()),
                 QImage::Format_ARGB32);
    sheet.fill(Qt::darkGray);
    QPainter painter(&sheet);
    painter.drawImage(0, 0, pages[0]);
    painter.drawImage(pages[0].width() + 10, 0, pages[1]);
    painter.end();
    // Saved beside the test executable, under a name for each sample.
    const QString path = QCoreApplication::applicationDirPath() + "/configdialog_" + name + ".png";
    // The test fails if the file cannot be written.
    QVERIFY(sheet.save(path));
    qInfo().noquote() << "Screenshot" << path;
}

// Creates the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(TestConfigDialog)
#include "tst_configdialog.moc"
