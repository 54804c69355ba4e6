// Voltage-protocol files: what the dock writes, what it accepts back, what it
// refuses (leaving the tab as it was), and the file dialogs with "trialPath".
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_configdialog.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace docktest;

namespace {

// A protocol tab with three parameters; "width" goes in half steps.
const char *const ThreeParameters = R"(
confbytes 4
tab Main
param Switch
type check
names Switch
confmask 0 0x01 0
trialtab Protocols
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
param amp
type value
disabledwrite
names mV
trialparam 0 15 1
numbits 4
default 3
confmask 0 0x01 3
confmask 1 0x02 3
confmask 2 0x04 3
confmask 3 0x08 3
param width
type value
disabledwrite
names ms
trialparam 0 7.5 0.5
decimals 1
numbits 4
default 1
confmask 0 0x10 3
confmask 1 0x20 3
confmask 2 0x40 3
confmask 3 0x80 3
applytrial 0x80 1
trialimage 0 step.png 1
trialimage 1 step.png 3
trialimage 2 ramp.png 7
trialimage 3 seal.png 15
)";

// Saved in file form: protocol, vhold, amp and width, one per line in the order of shown(). These
// are exactly the values that showSaved() sets.
const QByteArray Saved("2\n-70\n10\n0.5\n");

// Records where the file dialogs start and what they filter.
class DialogSeam : public ScriptedSeam
{
public:
    // Records the parent, start folder and filter of each request, then defers to ScriptedSeam so
    // queued answers and captions still apply.
    QString openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                         QFileDialog::Options options = QFileDialog::Options()) override
    {
        asked << Asked{parent, dir, filter};
        return ScriptedSeam::openFileName(parent, caption, dir, filter, options);
    }
    QString saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter) override
    {
        asked << Asked{parent, dir, filter};
        return ScriptedSeam::saveFileName(parent, caption, dir, filter);
    }
    // One file dialog request, in the order it was asked.
    struct Asked {
        QWidget *parent;
        QString dir;
        QString filter;
    };
    QVector<Asked> asked;
};

// True only when the file opens and every byte is written; Truncate removes longer old content.
bool write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Returns an empty array when the file cannot be opened.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The tab's shown values: protocol, then the parameters.
QList<double> shown(Dock &d)
{
    // Protocol first, then the parameters in the order getProtocolParameters() returns them, which
    // matches the order of values in a file.
    QList<double> values{d->getProtocolSelector()->value()};
    for (ValueWidget *c : d->getProtocolParameters())
        values << c->value();
    return values;
}

void showSaved(Dock &d)
{
    // Width 0.5 is a valid half step of "trialparam 0 7.5 0.5"; the other values are whole steps
    // within their ranges.
    d->getProtocolSelector()->setClosestValue(2);
    d.parameter("vhold")->setClosestValue(-70);
    d.parameter("amp")->setClosestValue(10);
    d.parameter("width")->setClosestValue(0.5);
}

const QString LoadErrorText("This file has been saved for a different device\nor using an old software version and "
                            "is no more compatible.");

} // namespace

class TestTrialFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings("tst_trialfiles"); }
    void init() { QSettings().clear(); }

    void roundTripByteForByte();
    void readsTheFormsItWrites_data();
    void readsTheFormsItWrites();
    void refusals_data();
    void refusals();
    void saveDialog_data();
    void saveDialog();
    void appendedNameAsksBeforeReplacing_data();
    void appendedNameAsksBeforeReplacing();
    void loadDialogAndButtons();
    void cancelledDialogsChangeNothing();
    void failedSaveIsReported();

private:
    // One temporary folder for every test of this object; each test uses its own file or subfolder
    // name so they do not collide.
    QTemporaryDir dir;
};

void TestTrialFiles::roundTripByteForByte()
{
    ScriptedSeam seam;
    Dock d(ThreeParameters);
    QVERIFY2(d.parsed(), qPrintable(d.config->status));
    d->configure();
    showSaved(d);
    const QList<double> values = shown(d);
    QCOMPARE(values, (QList<double>{2, -70, 10, 0.5}));
    const QString path = dir.filePath("roundtrip.trial");
    // The old content is longer than Saved, so an exact comparison proves the file was truncated
    // and not partly overwritten.
    write(path, "old content that is longer than the new one\n");
    d->saveTrial(path);
    QCOMPARE(read(path), Saved);
    QCOMPARE(shown(d), values);   // saving changes nothing

    // Every value differs from the saved ones, so a successful load must visibly restore all four.
    d->getProtocolSelector()->setClosestValue(1);
    d.parameter("vhold")->setClosestValue(20);
    d.parameter("amp")->setClosestValue(4);
    d.parameter("width")->setClosestValue(7);
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    QVERIFY(d->loadTrial(path));
    QCOMPARE(shown(d), values);
    QCOMPARE(applied.count(), 0);   // sent only when the user applies
    // A successful load, called with a path, shows no message box.
    QVERIFY(seam.shown.isEmpty());
}

void TestTrialFiles::readsTheFormsItWrites_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("plain") << Saved;
    QTest::newRow("CRLF") << QByteArray("2\r\n-70\r\n10\r\n0.5\r\n");
    QTest::newRow("blank lines") << QByteArray("\n2\n\n-70\n10\n\n\n0.5");
    // Carriage returns inside numbers are ignored: "-7\r0" reads as -70 and "1\r0" as 10.
    QTest::newRow("carriage returns anywhere") << QByteArray("2\r\n-7\r0\n1\r0\r\n0.5\r");
    QTest::newRow("exponents") << QByteArray("2e0\n-7e1\n1e+01\n5e-01\n");
    // Five bytes follow: a zero byte, then "7\n8\n". Only if reading stops at the zero byte do
    // exactly four values remain.
    QTest::newRow("stops at a zero byte") << Saved + QByteArray("\0" "7\n8\n", 5);
    // Padded to exactly 65536 bytes, which is accepted; the "over 64 KiB" refusal is one byte
    // longer.
    QTest::newRow("64 KiB exactly") << Saved + QByteArray(64 * 1024 - Saved.size(), '\n');
}

void TestTrialFiles::readsTheFormsItWrites()
{
    QFETCH(QByteArray, content);
    ScriptedSeam seam;
    Dock d(ThreeParameters);
    d->configure();
    const QString path = dir.filePath("forms.trial");
    QVERIFY(write(path, content));
    QVERIFY(d->loadTrial(path));
    QCOMPARE(shown(d), (QList<double>{2, -70, 10, 0.5}));
}

void TestTrialFiles::refusals_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("path");   // when not a file written from content
    QTest::newRow("one value too many") << Saved + "1\n" << QString();
    QTest::newRow("one value too few") << QByteArray("2\n-70\n10\n") << QString();
    // The protocol range is "trialparam 0 3 1", so 4 is past the maximum, and 3.5 is refused even
    // though it lies within the numeric span.
    QTest::newRow("first number too big") << QByteArray("4\n-70\n10\n0.5\n") << QString();
    QTest::newRow("first number past the last protocol") << QByteArray("3.5\n-70\n10\n0.5\n") << QString();
    QTest::newRow("first number negative") << QByteArray("-1\n-70\n10\n0.5\n") << QString();
    QTest::newRow("abc") << QByteArray("2\nabc\n10\n0.5\n") << QString();
    QTest::newRow("nan") << QByteArray("2\n-70\nnan\n0.5\n") << QString();
    QTest::newRow("inf") << QByteArray("2\n-70\n10\ninf\n") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    // Fourteen bytes: a zero byte, then the thirteen bytes of a valid file. Since reading stops at
    // the zero byte, nothing is read.
    QTest::newRow("zero byte first") << QByteArray("\0" "2\n-70\n10\n0.5\n", 14) << QString();
    QTest::newRow("over 64 KiB") << Saved + QByteArray(64 * 1024 - Saved.size() + 1, '\n') << QString();
    QTest::newRow("missing file") << QByteArray() << "missing.trial";
    QTest::newRow("a folder") << QByteArray() << ".";
}

void TestTrialFiles::refusals()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, path);
    ScriptedSeam seam;
    Dock d(ThreeParameters);
    d->configure();
    // Moves vhold away from its default, so a reset on refusal would show up as a changed tab.
    d.parameter("vhold")->setClosestValue(-20);
    if (path.isEmpty()) {
        path = dir.filePath("refused.trial");
        QVERIFY(write(path, content));
    } else {
        path = dir.filePath(path);
    }
    const QList<double> before = shown(d);
    QSignalSpy applied(d.config.get(), &Config::configChanged);

    // Called with a path, a refused load returns false and leaves every shown value unchanged.
    QVERIFY(!d->loadTrial(path));
    QCOMPARE(shown(d), before);

    // Asked through the dialog, the user is told.
    seam.answerFileName(path);
    d->loadTrial();
    QCOMPARE(shown(d), before);
    QCOMPARE(applied.count(), 0);
    // Exactly one warning across both load calls.
    QCOMPARE(seam.shown.size(), 1);
    QCOMPARE(seam.shown.at(0).icon, QMessageBox::Warning);
    QCOMPARE(seam.shown.at(0).title, QString("Protocol load error"));
    QCOMPARE(seam.shown.at(0).text, LoadErrorText);
    QVERIFY(seam.unexpected.isEmpty());
}

void TestTrialFiles::saveDialog_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    // Only a lowercase ".trial" suffix counts as the extension; any other name, including
    // ".TRIAL", gets ".trial" appended.
    QTest::newRow("no extension") << "exp1" << "exp1.trial";
    QTest::newRow("with extension") << "exp1.trial" << "exp1.trial";
    QTest::newRow("extension in capitals") << "exp1.TRIAL" << "exp1.TRIAL.trial";
    QTest::newRow("extension capitalised") << "exp1.Trial" << "exp1.Trial.trial";
    QTest::newRow("another extension") << "exp1.txt" << "exp1.txt.trial";
}

void TestTrialFiles::saveDialog()
{
    QFETCH(QString, typed);
    QFETCH(QString, written);
    DialogSeam seam;
    Dock d(ThreeParameters);
    d->configure();
    showSaved(d);
    // A subfolder per typed name keeps entryList() to the single file this row wrote.
    const QString folder = dir.filePath("save-" + QString::number(qHash(typed)));
    QVERIFY(QDir().mkpath(folder));
    seam.answerFileName(folder + "/" + typed);
    d->saveTrial();

    QCOMPARE(seam.fileCaptions, QStringList{"TWK - Save trial"});
    QCOMPARE(seam.asked.at(0).parent, static_cast<QWidget *>(d.dock.get()));
    // With settings cleared by init(), the dialog starts in the default Trials folder under the
    // home path.
    QCOMPARE(seam.asked.at(0).dir, QDir::homePath() + "/TWK/Trials/");
    QCOMPARE(seam.asked.at(0).filter, QString("*.trial"));
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{written});
    QCOMPARE(read(folder + "/" + written), Saved);
    // After a save, "trialPath" holds the absolute folder of the chosen file.
    QCOMPARE(QSettings().value("trialPath").toString(), QFileInfo(folder).absoluteFilePath());

    // The next dialog starts there.
    seam.answerFileName(QString());
    d->saveTrial();
    QCOMPARE(seam.asked.at(1).dir, QFileInfo(folder).absoluteFilePath());
    QVERIFY(seam.shown.isEmpty());
}

void TestTrialFiles::appendedNameAsksBeforeReplacing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("answer");   // NoButton: no question expected
    QTest::addColumn<bool>("replaced");
    QTest::newRow("appended, replace") << "kept" << int(QMessageBox::Yes) << true;
    QTest::newRow("appended, keep") << "kept" << int(QMessageBox::No) << false;
    // The toolkit's dialog asked about the very name it returned.
    QTest::newRow("typed in full") << "kept.trial" << int(QMessageBox::NoButton) << true;
}

void TestTrialFiles::appendedNameAsksBeforeReplacing()
{
    QFETCH(QString, typed);
    QFETCH(int, answer);
    QFETCH(bool, replaced);
    ScriptedSeam seam;
    Dock d(ThreeParameters);
    d->configure();
    showSaved(d);
    // Keyed by data tag, because the first two rows type the same name and would otherwise share a
    // folder.
    const QString folder = dir.filePath("overwrite-" + QString::number(qHash(QTest::currentDataTag())));
    QVERIFY(QDir().mkpath(folder));
    const QByteArray earlier("1\n0\n3\n1\n");
    QVERIFY(write(folder + "/kept.trial", earlier));

    seam.answerFileName(folder + "/" + typed);
    // An answer is queued only when a question is expected; an unexpected question then shows up
    // in seam.unexpected.
    if (answer != QMessageBox::NoButton)
        seam.answerMessage(QMessageBox::StandardButton(answer));
    d->saveTrial();
    QCOMPARE(read(folder + "/kept.trial"), replaced ? Saved : earlier);
    if (answer == QMessageBox::NoButton) {
        QVERIFY(seam.shown.isEmpty());
    } else {
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown.at(0).title, QString("TWK - Save trial"));
        QCOMPARE(seam.shown.at(0).text, QString("kept.trial already exists.\nDo you want to replace it?"));
    }
    QVERIFY(seam.unexpected.isEmpty());
}

void TestTrialFiles::loadDialogAndButtons()
{
    DialogSeam seam;
    Dock d(ThreeParameters);
    d->configure();
    showSaved(d);
    const QString folder = dir.filePath("buttons");
    QVERIFY(QDir().mkpath(folder));

    // "Save" asks for the file and writes the tab.
    seam.answerFileName(folder + "/b");
    // Typed without an extension, so "b.trial" is written.
    d->getTrialButton("Save")->click();
    QCOMPARE(read(folder + "/b.trial"), Saved);

    // Changed values make the later load's restoring visible.
    d->getProtocolSelector()->setClosestValue(0);
    d.parameter("amp")->setClosestValue(1);
    // With "trialPath" removed, the Load dialog must start in the default folder, and a successful
    // load stores it again.
    QSettings().remove("trialPath");

    // "Load" asks for the file, starting in the remembered folder, and shows it.
    seam.answerFileName(folder + "/b.trial");
    d->getTrialButton("Load")->click();
    QCOMPARE(seam.fileCaptions, (QStringList{"TWK - Save trial", "TWK - Load trial"}));
    QCOMPARE(seam.asked.at(1).dir, QDir::homePath() + "/TWK/Trials/");
    QCOMPARE(seam.asked.at(1).filter, QString("*.trial"));
    QCOMPARE(shown(d), (QList<double>{2, -70, 10, 0.5}));
    QCOMPARE(QSettings().value("trialPath").toString(), QFileInfo(folder).absoluteFilePath());
    QVERIFY(seam.shown.isEmpty());
    QVERIFY(seam.unexpected.isEmpty());
}

// Both dialogs are cancelled: nothing is stored, shown or changed, though both captions are
// recorded.
void TestTrialFiles::cancelledDialogsChangeNothing()
{
    ScriptedSeam seam;
    Dock d(ThreeParameters);
    d->configure();
    const QList<double> before = shown(d);
    seam.answerFileName(QString());
    seam.answerFileName(QString());
    d->saveTrial();
    d->loadTrial();
    QCOMPARE(seam.fileCaptions, (QStringList{"TWK - Save trial", "TWK - Load trial"}));
    QVERIFY(!QSettings().contains("trialPath"));
    QCOMPARE(shown(d), before);
    QVERIFY(seam.shown.isEmpty());
}

QTEST_MAIN(TestTrialFiles)
void TestTrialFiles::failedSaveIsReported()
{
    DialogSeam seam;
    Dock d(ThreeParameters);
    d->configure();
    showSaved(d);
    const QString path = dir.filePath("no-such-folder/p.trial");
    seam.answerFileName(path);
    // QTest fails the test if this critical message is not emitted, and keeps it from the output
    // when it is.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Cannot write protocol file "));
    d->saveTrial();

    // The target's folder does not exist, so the write fails and no file appears.
    QVERIFY(!QFile::exists(path));
    QCOMPARE(seam.shown.size(), 1);
    QCOMPARE(seam.shown.at(0).icon, QMessageBox::Warning);
    // The warning text ends with the full path that could not be written.
    QVERIFY(seam.shown.at(0).text.endsWith(path));
}

#include "tst_trialfiles.moc"
