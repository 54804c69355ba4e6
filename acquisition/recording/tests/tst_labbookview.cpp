// The note view wired to a lab book: presses and their colours, Return and
// Enter from anywhere but the protocol page, the last lines, the recording stop.
#include "acquisition/recording/LabBookView.h"

#include "helper_labbook.h"

#include "acquisition/controls/dock/tests/helper_configdialog.h"
#include "acquisition/controls/dock/tests/helper_shortcutwindow.h"

#include <QDir>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

using namespace labbooktest;
using namespace docktest;

namespace {

// The note edit's stylesheet: yellow while an empty press leaves a mark awaiting its note, white
// once a press with text or a stop has settled it.
const QString yellow = QStringLiteral("background-color: rgb(255, 255, 127);");
const QString white = QStringLiteral("background-color: rgb(255, 255, 255);");

// A main window holding the view, whose entries go to a lab book.
struct Rig
{
    // The two connections form a loop: the view's entries go to the lab book, and what the book
    // records comes back to the view's last-notes list.
    Rig()
        : view(new LabBookView)
    {
        w.window.layout()->addWidget(view);
        QObject::connect(view, &LabBookView::labBookEvent, book.book.get(), &LabBook::onReceiveEvent);
        QObject::connect(book.book.get(), &LabBook::onEventRecorded, view, &LabBookView::onNewEvent);
    }

    // Fills the note line and clicks save, as a user would; each press leaves the line empty
    // again.
    void press(const QString &text)
    {
        view->noteEdit()->setText(text);
        view->saveButton()->click();
    }

    ShortcutWindow w; // first: the registry's window
    // Members are destroyed in reverse order, so the lab book goes before the window and the view
    // it holds.
    Book book;
    LabBookView *view; // owned by the window
};

// Builds the tail of a note line for the pA/mV averages the tests feed in.
QString lineWith(const QString &note, int channel, double current)
{
    return QString("Written Note, '%1', Channel: %2, Mean Current: %3 [pA], Mean Voltage: -40 [mV]")
        .arg(note)
        .arg(channel)
        .arg(current);
}

} // namespace

class TestLabBookView : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { isolateSettings("tst_labbookview"); }

    void formAsDesigned();
    void presses_data();
    void presses();
    void keysFromAnywhere_data();
    void keysFromAnywhere();
    void protocolPageKeepsReturn();
    void newestOnTop();
    void recordingStop_data();
    void recordingStop();
    void shortcutsOutliveView();
    void screenshot();
};

void TestLabBookView::formAsDesigned()
{
    Rig r;
    LabBookView *v = r.view;
    QCOMPARE(v->objectName(), QString("LabBookView"));
    QCOMPARE(v->windowTitle(), QString("LabBook"));
    QCOMPARE(v->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
    QCOMPARE(v->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(LabBookView().size(), QSize(260, 350));
    auto *main = v->findChild<QWidget *>("mainWid");
    QVERIFY(main);
    QCOMPARE(main->styleSheet(), QString("#mainWid{background-color: rgb(250, 250, 250);}"));
    QCOMPARE(v->layout()->objectName(), QString("verticalLayout"));
    QCOMPARE(v->layout()->spacing(), 0);
    QCOMPARE(v->layout()->contentsMargins(), QMargins());
    QCOMPARE(main->layout()->objectName(), QString("verticalLayout_2"));
    QCOMPARE(main->layout()->spacing(), 2);
    QCOMPARE(main->layout()->contentsMargins(), QMargins(1, 1, 1, 1));

    QCOMPARE(v->noteEdit()->objectName(), QString("labelText"));
    QCOMPARE(v->noteEdit()->placeholderText(), QString("Write comment here"));
    QCOMPARE(v->saveButton()->objectName(), QString("saveLabelBtn"));
    QCOMPARE(v->saveButton()->text(), QString("Write to LabBook / Insert comment"));
    auto *label = v->findChild<QLabel *>("label");
    QVERIFY(label);
    QCOMPARE(label->text(), QString("Last notes:"));
    QCOMPARE(label->alignment(), Qt::AlignCenter);
    QCOMPARE(label->minimumHeight(), 13);
    QCOMPARE(label->sizePolicy().verticalPolicy(), QSizePolicy::Fixed);
    QCOMPARE(v->lastNotes()->objectName(), QString("labsWidget"));
    QVERIFY(v->lastNotes()->isReadOnly());
    for (QWidget *w : {static_cast<QWidget *>(v->noteEdit()), static_cast<QWidget *>(v->saveButton()),
                       static_cast<QWidget *>(v->lastNotes())})
        QCOMPARE(w->minimumHeight(), 20);
    // Top to bottom.
    const QList<QWidget *> order{v->noteEdit(), v->saveButton(), label, v->lastNotes()};
    for (int i = 0; i < order.size(); ++i)
        QCOMPARE(main->layout()->indexOf(order[i]), i);
}

void TestLabBookView::presses_data()
{
    QTest::addColumn<bool>("averages");
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<QStringList>("colours");
    QTest::addColumn<QStringList>("lines"); // %K: the process's next empty-note number
    // Before press i the statistics give channel i and i + 0.5 pA.
    QTest::newRow("text") << true << QStringList{"seal ok"} << QStringList{white}
                          << QStringList{lineWith("seal ok", 1, 1.5)};
    // The note takes the mark's averages, channel 1 and 1.5 pA, not the channel 2 and 2.5 pA in
    // effect at the second press; only one line results.
    QTest::newRow("empty, then text: the mark's averages")
        << true << QStringList{"", "seal ok"} << QStringList{yellow, white} << QStringList{lineWith("seal ok", 1, 1.5)};
    // The second empty press supersedes the first mark, which is written as the next numbered
    // empty note, and itself stays pending. That gives yellow twice and a single line.
    QTest::newRow("two empty presses") << true << QStringList{"", ""} << QStringList{yellow, yellow}
                                       << QStringList{lineWith("empty note %K", 1, 1.5)};
    // With no averages received, the note falls back to channel 0, zeros and empty units.
    QTest::newRow("text before any averages")
        << false << QStringList{"early"} << QStringList{white}
        << QStringList{"Written Note, 'early', Channel: 0, Mean Current: 0 [], Mean Voltage: 0 []"};
}

void TestLabBookView::presses()
{
    QFETCH(bool, averages);
    QFETCH(QStringList, presses);
    QFETCH(QStringList, colours);
    QFETCH(QStringList, lines);
    // The counter is read when the row runs, since earlier rows in the same process may already
    // have used numbers.
    lines.replaceInStrings("%K", QString::number(LabBook::emptyNoteCounterValue()));
    Rig r;
    for (int i = 0; i < presses.size(); ++i) {
        if (averages)
            r.view->onReceiveAverages(i + 1, i + 1.5, "pA", -40, "mV");
        // One second before each press: the first press comes one advance after the rig is built,
        // at the 10:15:03.345 checked below.
        r.book.advanceMs(1000);
        r.press(presses[i]);
        QCOMPARE(r.view->noteEdit()->styleSheet(), colours[i]);
        // The pending flag follows the colour: it is set exactly when the edit is yellow.
        QCOMPARE(r.view->isPlaceholderPending(), colours[i] == yellow);
        QVERIFY(r.view->noteEdit()->text().isEmpty());
    }
    QCOMPARE(r.book.lines.size(), lines.size());
    for (int i = 0; i < lines.size(); ++i)
        QVERIFY2(r.book.lines[i].endsWith(", Not Recording, " + lines[i]), qPrintable(r.book.lines[i]));
    // The line carries the first press's moment.
    QVERIFY(r.book.lines[0].startsWith("10:15:03.345, "));
}

void TestLabBookView::keysFromAnywhere_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("focus");
    QTest::newRow("Return, focus elsewhere") << int(Qt::Key_Return) << "elsewhere";
    // Key and modifier travel packed in one int; keyClick below splits them again with the
    // modifier mask.
    QTest::newRow("keypad Enter, focus elsewhere") << int(Qt::KeypadModifier | Qt::Key_Enter) << "elsewhere";
    QTest::newRow("Return in the note line") << int(Qt::Key_Return) << "note line";
    // The shortcuts are application-wide, so Return still writes the note while another top-level
    // window is active.
    QTest::newRow("Return in another window") << int(Qt::Key_Return) << "other window";
}

void TestLabBookView::keysFromAnywhere()
{
    QFETCH(int, key);
    QFETCH(QString, focus);
    Rig r;
    QVERIFY(r.w.activate());
    QPushButton other(QStringLiteral("another window"));
    // By default focus goes to the window's other widget, so the key does not reach the note line
    // directly.
    QWidget *target = r.w.elsewhere;
    if (focus == "note line") {
        target = r.view->noteEdit();
    } else if (focus == "other window") {
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        target = &other;
    }
    r.view->noteEdit()->setText("by key");
    target->setFocus();
    QVERIFY(target->hasFocus());
    QTest::keyClick(target, Qt::Key(key & ~Qt::KeyboardModifierMask),
                    Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
    QCOMPARE(r.book.lines.size(), 1);
    QVERIFY2(r.book.lines[0].contains("'by key'"), qPrintable(r.book.lines[0]));
    QVERIFY(r.view->noteEdit()->text().isEmpty());
}

void TestLabBookView::protocolPageKeepsReturn()
{
    Rig r;
    Dock d(sampleText("mira_1ch"));
    QVERIFY(d.parsed());
    d->configure();
    QVERIFY(r.w.show(d.dock.get()));
    QSignalSpy applied(d.config.get(), &Config::configChanged);
    r.view->noteEdit()->setText("kept");

    // Page 1 holds the protocol parameters. There Return and keypad Enter each apply the
    // configuration, one configChanged per key, and the note stays unwritten.
    d->getTabWidget()->setCurrentIndex(1);
    ValueWidget *vhold = d.parameter("vhold");
    vhold->setFocus();
    QVERIFY(vhold->hasFocus());
    QTest::keyClick(vhold, Qt::Key_Return);
    QTest::keyClick(vhold, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(applied.count(), 2);
    QVERIFY(r.book.lines.isEmpty());
    QCOMPARE(r.view->noteEdit()->text(), QString("kept"));

    // Away from the protocol page the key is the lab book's again.
    r.w.press(Qt::Key_Return);
    QCOMPARE(applied.count(), 2);
    QCOMPARE(r.book.lines.size(), 1);
    r.w.release(d.dock.get());
}

void TestLabBookView::newestOnTop()
{
    Rig r;
    r.press("first");
    r.press("second");
    // Newest line first, each one followed by a newline.
    QCOMPARE(r.view->lastNotes()->toPlainText(), r.book.lines[1] + "\n" + r.book.lines[0] + "\n");
    r.view->resetLastLabs();
    QVERIFY(r.view->lastNotes()->toPlainText().isEmpty());
}

void TestLabBookView::recordingStop_data()
{
    QTest::addColumn<bool>("pending");
    QTest::newRow("a mark awaits its note") << true;
    QTest::newRow("nothing pending") << false;
}

void TestLabBookView::recordingStop()
{
    QFETCH(bool, pending);
    Rig r;
    r.view->onReceiveAverages(2, 3.5, "pA", -40, "mV");
    if (pending)
        r.press("");
    // A stop turns a pending mark into 'save on record stop' with the mark's averages; with
    // nothing pending it writes nothing.
    r.view->onCheckLabookPlaceholders();
    QCOMPARE(r.book.lines.size(), pending ? 1 : 0);
    if (pending)
        QVERIFY(r.book.lines[0].endsWith(lineWith("save on record stop", 2, 3.5)));
    QVERIFY(!r.view->isPlaceholderPending());
    // The stylesheet stays empty when no press has ever styled the edit.
    QCOMPARE(r.view->noteEdit()->styleSheet(), pending ? white : QString());
    // A second stop finds nothing pending and adds no line.
    r.view->onCheckLabookPlaceholders();
    QCOMPARE(r.book.lines.size(), pending ? 1 : 0);
}

void TestLabBookView::shortcutsOutliveView()
{
    ShortcutWindow w;
    auto view = std::make_unique<LabBookView>();
    // Making the view registers its two shortcuts, Return and Enter, with the application-wide
    // registry.
    QCOMPARE(ShortKeys::getInstance().count(), 2);
    const QList<QShortcut *> shortcuts = view->findChildren<QShortcut *>();
    QCOMPARE(shortcuts.size(), 2);
    QCOMPARE(shortcuts[0]->key(), QKeySequence(Qt::Key_Return));
    QCOMPARE(shortcuts[1]->key(), QKeySequence(Qt::Key_Enter));
    QList<QPointer<QShortcut>> kept;
    for (QShortcut *s : shortcuts) {
        QCOMPARE(s->context(), Qt::ApplicationShortcut);
        QVERIFY(s->isEnabled());
        kept << s;
    }
    // Destroying the view leaves both shortcuts alive, unparented and still registered.
    view.reset();
    QCOMPARE(ShortKeys::getInstance().count(), 2);
    for (const QPointer<QShortcut> &s : kept) {
        QVERIFY(s);
        QCOMPARE(s->parent(), nullptr);
    }
    // Without a view nothing fires and nothing breaks.
    QVERIFY(w.activate());
    w.press(Qt::Key_Return);
}

void TestLabBookView::screenshot()
{
    Rig r;
    // Averages are set so the lines in the image carry values; the final empty press leaves the
    // edit yellow in the capture.
    r.view->onReceiveAverages(1, 12.5, "pA", -40, "mV");
    r.press("seal ok");
    r.press("whole cell, it's stable");
    r.press("");
    r.view->resize(260, 350);
    const QString path = QStringLiteral(TEST_ARTIFACTS_DIR "/labbook-view.png");
    QVERIFY(QDir().mkpath(QStringLiteral(TEST_ARTIFACTS_DIR)));
    // The old image is removed first so that a failed save cannot leave a previous capture in
    // place.
    QFile::remove(path);
    QVERIFY(r.view->grab().save(path));
    QCOMPARE(r.view->noteEdit()->styleSheet(), yellow);
}

QTEST_MAIN(TestLabBookView)
#include "tst_labbookview.moc"
