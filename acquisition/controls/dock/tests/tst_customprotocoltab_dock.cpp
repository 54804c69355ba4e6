// The custom protocol inside the settings dock: the editor of the
// configuration's kind, its hidden page, its button and its Apply.
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/inputs/ValueSignAbsWidget.h"
#include "acquisition/controls/protocols/CustomProtocolEditor.h"
#include "acquisition/controls/protocols/HalvernCustomProtocolManager.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_configdialog.h"

#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

using namespace docktest;

namespace {

// A custom protocol tab but no protocol selector in the protocol tab.
const char *const kNoSelector = R"(confbytes 4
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
param vhold
type value
isvc
names mV
trialparam -100 100 1
numbits 8
confmask 0 0x01 1

halverncustomprotocoltab Custom
param Segment\s1\svoltage
type value
names mV
trialparam -100 100 1
numbits 8
halverncustomprotocolparam 0
confmask 0 0x01 2
confmask 1 0x02 2
confmask 2 0x04 2
)";

// Returns an empty array when the file can't be opened, so contains() below then fails.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList tabTitles(const QTabWidget *tabs)
{
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    return titles;
}

} // namespace

class TestCustomProtocolTabDock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void sampleDock();
    void editorWindowSavesWithTheDock();
    void applyWithoutSelector();

private:
    // Used as HOME so that the saved last parameters and the Trials directory stay in a temporary
    // directory.
    QTemporaryDir home;
};

void TestCustomProtocolTabDock::initTestCase()
{
    QVERIFY(home.isValid());
    qputenv("HOME", home.path().toLocal8Bit());
    QVERIFY(QDir().mkpath(QDir::homePath() + "/TWK/Trials"));
    isolateSettings("tst_customprotocoltab_dock");
}

void TestCustomProtocolTabDock::init()
{
    // Removes the last parameters saved by a dock destroyed in an earlier test; without this, they
    // would preset the next dock's editor.
    QFile::remove(CustomProtocolEditor::lastParametersPath());
}

void TestCustomProtocolTabDock::sampleDock()
{
    // The seam collects any interaction nothing scripted; unexpected must be empty at the end.
    ScriptedSeam seam;
    Dock d(sampleText("tessa_4ch"));
    QVERIFY(d.parsed());
    d->configure();

    // The tessa sample declares a Redux table, so the dock creates the Redux editor as a separate,
    // parentless, hidden window.
    auto *editor = dynamic_cast<HalvernCustomProtocolReduxManager *>(d->getCustomProtocolManager());
    QVERIFY(editor);
    QVERIFY(!editor->parent());
    QVERIFY(editor->isHidden());
    QCOMPARE(d->getCustomProtocolWidgets().size(), 16);
    // The page is never one of the dock's tabs.
    QCOMPARE(tabTitles(d->getTabWidget()), (QStringList{"Amplifier", "Voltage Protocols"}));
    // The controls are built for their records, not for display, so none of them is visible inside
    // the dock.
    for (ValueSignAbsWidget *w : d->getCustomProtocolWidgets())
        QVERIFY(!w->isVisibleTo(d.dock.get()));

    // The protocol tab's button shows and hides the editor window.
    QAbstractButton *toggle = d.button("Custom protocol controls");
    QVERIFY(toggle);
    toggle->click();
    QVERIFY(editor->isVisible());
    toggle->click();
    QVERIFY(editor->isHidden());

    // Compose and apply: the selector's pattern 15 and the segment registers go out together.
    editor->spinBox(0)->setValue(-100);
    editor->spinBox(1)->setValue(5);
    QSignalSpy changes(d.config.get(), &Config::configChanged);
    QTest::mouseClick(editor->getApplyButton(), Qt::LeftButton);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(d.byte(3) & 0x0F, 0x0F);
    QCOMPARE(d.byte(18), 100);
    QCOMPARE(d.byte(19), 0x02);
    QCOMPARE(d.byte(34), 5);

    // The voltage-protocol tab's Apply replaces the applied protocol; the custom
    // registers still follow their controls.
    d->trialApplyClicked();
    QCOMPARE(d.byte(3) & 0x0F, 0);
    QCOMPARE(d.byte(18), 100);
    QVERIFY(seam.unexpected.isEmpty());
}

void TestCustomProtocolTabDock::editorWindowSavesWithTheDock()
{
    const QString last = CustomProtocolEditor::lastParametersPath();
    {
        ScriptedSeam seam;
        Dock d(sampleText("tessa_4ch"));
        d->configure();
        d->getCustomProtocolManager()->spinBox(2)->setValue(-30);
        d->getCustomProtocolManager()->spinBox(3)->setValue(4);
    }
    QVERIFY(readAll(last).contains("\n2,-30,4\n"));

    // The next dock starts from them; its first application already carries them.
    ScriptedSeam seam;
    Dock d(sampleText("tessa_4ch"));
    d->configure();
    QCOMPARE(d->getCustomProtocolManager()->spinBox(2)->value(), -30);
    QCOMPARE(d->getCustomProtocolWidgets()[3]->value(), 4.0);
    // Without any Apply, the first application of the new dock already writes segment 2: magnitude
    // 30, sign 0x02 and duration 4.
    QCOMPARE(d.byte(20), 30);
    QCOMPARE(d.byte(21), 0x02);
    QCOMPARE(d.byte(35), 4);
}

void TestCustomProtocolTabDock::applyWithoutSelector()
{
    ScriptedSeam seam;
    // The trial tab has only vhold and no maintrialparam, so there is no selector; the base editor
    // is still created.
    Dock d(QString::fromUtf8(kNoSelector));
    QVERIFY2(d.parsed(), qPrintable(d.config->status));
    d->configure();
    CustomProtocolEditor *editor = d->getCustomProtocolManager();
    QVERIFY(dynamic_cast<HalvernCustomProtocolManager *>(editor));
    editor->spinBox(0)->setValue(3);

    // Captures critical messages so that the refusal text can be compared exactly.
    CriticalLog log;
    QSignalSpy changes(d.config.get(), &Config::configChanged);
    QTest::mouseClick(editor->getApplyButton(), Qt::LeftButton);
    QCOMPARE(log.lines, QStringList{"Custom protocol not applied: the configuration has no protocol selector"});
    QCOMPARE(changes.count(), 0);
    // Byte 2 keeps 0: the refused Apply does not write the segment voltage 3.
    QCOMPARE(d.byte(2), 0);
}

QTEST_MAIN(TestCustomProtocolTabDock)
#include "tst_customprotocoltab_dock.moc"
