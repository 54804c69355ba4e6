// The settings dock's keyboard shortcuts: the table it registers with the
// shortcut registry, what each key does, and a clean set after a reconnect.
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/widgets/ShortKeys.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_configdialog.h"
#include "helper_shortcutwindow.h"

#include <QShortcut>
#include <QSignalSpy>
#include <QtTest>

using namespace docktest;

namespace {

// The dock's shortcuts in the order it registers them.
const QList<int> &table()
{
    // Twenty keys, in the exact order registersTheTable() expects to find the shortcuts among the
    // window's direct children.
    static const QList<int> keys{
        Qt::CTRL + Qt::Key_0,    Qt::CTRL + Qt::Key_1,     Qt::CTRL + Qt::Key_2, Qt::CTRL + Qt::Key_3,
        Qt::CTRL + Qt::Key_4,    Qt::CTRL + Qt::Key_5,     Qt::CTRL + Qt::Key_6, Qt::CTRL + Qt::Key_7,
        Qt::CTRL + Qt::Key_8,    Qt::CTRL + Qt::Key_9,     Qt::CTRL + Qt::Key_Left, Qt::CTRL + Qt::Key_Right,
        Qt::ALT + Qt::Key_L,     Qt::CTRL + Qt::Key_P,     Qt::ALT + Qt::Key_S,  Qt::CTRL + Qt::Key_T,
        Qt::CTRL + Qt::Key_H,    Qt::ALT + Qt::Key_Z,      Qt::CTRL + Qt::Key_Up, Qt::CTRL + Qt::Key_Down,
    };
    return keys;
}

QList<QShortcut *> shortcutsOf(QWidget *window)
{
    // Only direct children of the window are counted; a shortcut parented deeper, such as in the
    // trial tab, does not appear here.
    return window->findChildren<QShortcut *>(QString(), Qt::FindDirectChildrenOnly);
}

// How often each key of the table has a shortcut in the window.
QMap<int, int> keyCounts(QWidget *window)
{
    // Keyed by the first key of each sequence; a value above 1 means a key is registered twice.
    QMap<int, int> counts;
    for (QShortcut *s : shortcutsOf(window))
        counts[s->key()[0]] += 1;
    return counts;
}

// Everything a key press changed or announced, in a line.
class Recorder
{
public:
    // Each connection uses the member context object, so it is dropped when the Recorder is
    // destroyed and the lambdas never outlive the captured this.
    Recorder(Dock &dock, ScriptedSeam &seam)
        : d(dock)
        , seam(seam)
    {
        ConfigDialog *dialog = d.dock.get();
        QObject::connect(d.config.get(), &Config::configChanged, &context, [this] { events << "apply"; });
        QObject::connect(dialog, &ConfigDialog::setTrigger, &context,
                         [this](double v) { events << QString("setTrigger %1").arg(v); });
        QObject::connect(dialog, &ConfigDialog::hideOffedChannels, &context,
                         [this] { events << "hideOffedChannels"; });
        QObject::connect(dialog, &ConfigDialog::zapRequest, &context, [this] { events << "zapRequest"; });
        QObject::connect(dialog, &ConfigDialog::insertionPulseClicked, &context,
                         [this] { events << "insertionPulse"; });
        // Takes the baseline that since() compares against.
        snapshot();
    }

    // Builds one '|'-joined line: signals in the order they fired, then captions of file dialogs
    // opened since the last call, then each state entry that changed. For example, Ctrl+4 gives
    // "apply|protocol 4". The baseline is reset, so each call reports only what is new.
    QString since()
    {
        for (const QString &caption : seam.fileCaptions.mid(files))
            events << "file " + caption;
        const QStringList before = state;
        snapshot();
        // before and state always hold the same three entries (protocol, vhold, range), so the
        // indices match.
        for (int i = 0; i < state.size(); ++i)
            if (state.at(i) != before.at(i))
                events << state.at(i);
        const QString line = events.join('|');
        events.clear();
        return line;
    }

private:
    void snapshot()
    {
        // Index into seam.fileCaptions; captions before it are already reported.
        files = seam.fileCaptions.size();
        state = QStringList{QString("protocol %1").arg(d->getProtocolSelector()->value()),
                            QString("vhold %1").arg(d.parameter("vhold")->value()),
                            QString("range %1").arg(d.config->getRange().index)};
    }

    Dock &d;
    ScriptedSeam &seam;
    QObject context;
    QStringList events;
    QStringList state;
    int files = 0;
};

} // namespace

class TestShortcuts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { isolateSettings("tst_shortcuts"); }
    // Runs before every test, so "trialPath" and other values never carry over between tests.
    void init() { QSettings().clear(); }

    void registersTheTable();
    void keysReachTheirCommands_data();
    void keysReachTheirCommands();
    void eachShortcutOnceAfterReconnect();
    void noWindowNoShortcuts();
};

void TestShortcuts::registersTheTable()
{
    ScriptedSeam seam;
    // The window is created before the dock configures, so registration has a main window to
    // attach shortcuts to.
    ShortcutWindow w;
    Dock d(sampleText("mira_1ch"));
    d->configure();
    // The registry count must equal the table; the list comparison below also checks order and
    // that no extra key is present.
    QCOMPARE(ShortKeys::getInstance().count(), table().size());
    const QList<QShortcut *> shortcuts = shortcutsOf(&w.window);
    QList<int> keys;
    for (QShortcut *s : shortcuts) {
        keys << s->key()[0];
        // Each shortcut holds exactly one key combination, which is why keyCounts() can read only
        // key()[0].
        QCOMPARE(s->key().count(), 1);
        QCOMPARE(s->context(), Qt::WindowShortcut);
        QVERIFY(s->isEnabled());
    }
    QCOMPARE(keys, table());
    // Return and Enter belong to the protocol page, not to the window.
    QVERIFY(!keys.contains(Qt::Key_Return));
    QVERIFY(!keys.contains(Qt::Key_Enter));
    // Return and Enter are not window shortcuts, and the trial tab holds no QShortcut of its own
    // either.
    QVERIFY(d->getTrialTab()->findChildren<QShortcut *>().isEmpty());
}

void TestShortcuts::keysReachTheirCommands_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("effect");
    // The Mira dock at protocol 0 (protocols 0 to 4), 0 mV, 200 pA.
    QTest::newRow("Ctrl+0") << int(Qt::CTRL + Qt::Key_0) << "apply";
    QTest::newRow("Ctrl+4") << int(Qt::CTRL + Qt::Key_4) << "apply|protocol 4";
    // The Mira sample's protocols are 0 to 4, so Ctrl+9 changes and announces nothing.
    QTest::newRow("Ctrl+9: no such protocol") << int(Qt::CTRL + Qt::Key_9) << "";
    // Already at range 0, so Ctrl+Left has nowhere to go; Ctrl+Right moves to range 1 and applies.
    QTest::newRow("Ctrl+Left at the lowest range") << int(Qt::CTRL + Qt::Key_Left) << "";
    QTest::newRow("Ctrl+Right") << int(Qt::CTRL + Qt::Key_Right) << "apply|range 1";
    QTest::newRow("Alt+L") << int(Qt::ALT + Qt::Key_L) << "file TWK - Load trial";
    QTest::newRow("Ctrl+P without an insertion pulse") << int(Qt::CTRL + Qt::Key_P) << "";
    QTest::newRow("Alt+S") << int(Qt::ALT + Qt::Key_S) << "file TWK - Save trial";
    QTest::newRow("Ctrl+T") << int(Qt::CTRL + Qt::Key_T) << "setTrigger 0";
    QTest::newRow("Ctrl+H") << int(Qt::CTRL + Qt::Key_H) << "hideOffedChannels";
    QTest::newRow("Alt+Z") << int(Qt::ALT + Qt::Key_Z) << "zapRequest";
    QTest::newRow("Ctrl+Up") << int(Qt::CTRL + Qt::Key_Up) << "apply|vhold 10";
    QTest::newRow("Ctrl+Down") << int(Qt::CTRL + Qt::Key_Down) << "apply|vhold -10";
    QTest::newRow("Return outside the protocol tab") << int(Qt::Key_Return) << "";
}

void TestShortcuts::keysReachTheirCommands()
{
    QFETCH(int, key);
    QFETCH(QString, effect);
    ScriptedSeam seam;
    // Queued for rows whose key opens a file dialog; its caption is still recorded as "file …".
    seam.answerFileName(QString());   // a file dialog is cancelled
    ShortcutWindow w;
    Dock d(sampleText("mira_1ch"));
    d->configure();
    // Pressing only reaches window shortcuts when the window is shown; release() undoes this for
    // the next row.
    QVERIFY(w.show(d.dock.get()));
    Recorder recorder(d, seam);
    w.press(key);
    QCOMPARE(recorder.since(), effect);
    w.release(d.dock.get());
}

void TestShortcuts::eachShortcutOnceAfterReconnect()
{
    ScriptedSeam seam;
    ShortcutWindow w;
    // Each call builds and configures a fresh dock, registering its shortcuts in the shared
    // window.
    auto connectDevice = [] {
        auto dock = std::make_unique<Dock>(sampleText("mira_1ch"));
        (*dock)->configure();
        return dock;
    };

    std::unique_ptr<Dock> first = connectDevice();
    // QPointer becomes null when the shortcut is deleted, which is how clearing the registry is
    // detected below.
    QPointer<QShortcut> old = shortcutsOf(&w.window).value(0);
    QVERIFY(old);
    // Disconnect: the dock goes, then the registry is cleared.
    first.reset();
    QVERIFY(w.activate());
    // A shortcut whose dock is gone must do nothing when pressed.
    w.press(Qt::CTRL + Qt::Key_H);   // a key whose dock is gone does nothing
    ShortKeys::getInstance().clear();
    QVERIFY(old.isNull());

    std::unique_ptr<Dock> second = connectDevice();
    const QMap<int, int> counts = keyCounts(&w.window);
    // The same number of distinct keys as the table, each counted exactly once, proves that no
    // shortcut from the first dock survived or was doubled.
    QCOMPARE(counts.size(), table().size());
    for (int key : table())
        QCOMPARE(counts.value(key), 1);

    // The keys reach the new dock, once.
    QSignalSpy trigger(second->dock.get(), &ConfigDialog::setTrigger);
    w.press(Qt::CTRL + Qt::Key_T);
    QCOMPARE(trigger.count(), 1);
}

void TestShortcuts::noWindowNoShortcuts()
{
    ScriptedSeam seam;
    // No ShortcutWindow exists here, so the registry has no main window.
    QCOMPARE(ShortKeys::getInstance().getMainWindow(), nullptr);
    CriticalLog log;
    Dock d(sampleText("mira_1ch"));
    d->configure();
    // Without a main window, configure() registers no shortcut and logs no critical line.
    QCOMPARE(ShortKeys::getInstance().count(), 0);
    QVERIFY2(log.lines.isEmpty(), qPrintable(log.lines.join('\n')));
}

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
