/*
 * Tests ConfigDialogController against a real Config and ConfigDialogModel, set up with four
 * configuration bytes, one protocol tab holding vhold and vstep, two rules for protocol 2 and one
 * fake numeric control. init builds fresh objects for each case, and cleanup destroys them with
 * the signal spy first and the config last. The cases cover when a change is written: numeric
 * edits go out only while the shown protocol matches the applied one and the parameters pass. They
 * also cover rule messages, masks stored on apply, mode, range and info forwarding, and the
 * one-number-per-line protocol file.
 */
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"

#include "acquisition/controls/inputs/tests/helper_controls.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace testing;

namespace {

// Hands the new group to the trial config and appends the returned pointer to the tab. Tab order
// fixes the rule names: the first parameter added is p0 (vhold) and the second is p1 (vstep).
void addParameter(TrialConfig *trial, TabConfig *tab, const QString &name)
{
    auto g = std::make_unique<ValueGroupConfig>();
    g->name = name;
    tab->groups.append(trial->adoptGroup(std::move(g)));
}

// Returns an empty array when the file cannot be opened.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

void writeAll(const QString &path, const QByteArray &content)
{
    // WriteOnly truncates the file, so any earlier content is replaced.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

class TestConfigDialogController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void switchChangesApplyAtOnce();
    void numericGating_data();
    void numericGating();
    void skipDoesNotOutliveSelectorChange();
    void ruleMessages();
    void checkParametersChangesNothing();
    void protocolOutsideTableIsRefused();
    void applyStoresProtocolMasks();
    void rangeModeAndInfo();
    void saveTrialFormat();
    void loadTrial_data();
    void loadTrial();
    void loadTrialErrors();

private:
    std::unique_ptr<Config> config;
    std::unique_ptr<ConfigDialogModel> model;
    std::unique_ptr<ConfigDialogController> controller;
    std::unique_ptr<FakeControl> numeric;
    // Created in init after the config it watches, and deleted in cleanup before that config.
    QSignalSpy *changed = nullptr;
};

void TestConfigDialogController::init()
{
    config = std::make_unique<Config>();
    config->createConfBytes(4);
    TrialConfig *trial = config->getTrialConfig();
    TabConfig *tab = trial->addTab(QStringLiteral("Protocol"));
    addParameter(trial, tab, QStringLiteral("vhold"));
    addParameter(trial, tab, QStringLiteral("vstep"));
    // Rules sit at index 2, so only protocol 2 is checked. Both rules must hold: p1 greater than
    // p0 by more than 10, and p0 at least -150.
    trial->rules[2].append(std::make_unique<Rule>(QStringLiteral("p1-p0>10")));
    trial->rules[2].append(std::make_unique<Rule>(QStringLiteral("p0>=-150")));
    trial->applyMask = setBit(3, 0);

    model = std::make_unique<ConfigDialogModel>(config.get());
    // The fake numeric control's single mask sets bit 0 of byte 1, the 1 seen in the expected
    // bytes.
    numeric = std::make_unique<FakeControl>(std::vector<CONF_MASK>{setBit(1, 0)});
    model->addMaskObject(numeric.get());
    controller = std::make_unique<ConfigDialogController>(model.get(), nullptr);
    changed = new QSignalSpy(config.get(), &Config::configChanged);
}

void TestConfigDialogController::cleanup()
{
    delete changed;
    changed = nullptr;
    controller.reset();
    model.reset();
    numeric.reset();
    config.reset();
}

void TestConfigDialogController::switchChangesApplyAtOnce()
{
    QCOMPARE(controller->shownProtocol(), -1);
    QCOMPARE(controller->appliedProtocol(), -1);
    QVERIFY(controller->parametersValid());
    // onConfigChange writes whatever protocol is shown. Byte 1 carries the numeric control, and
    // byte 3 stays 0 because nothing was applied.
    controller->onProtocolChanged(3.0);   // even with another protocol shown
    controller->onConfigChange();
    QCOMPARE(changed->count(), 1);
    QCOMPARE(working(*config), bytes({0, 1, 0, 0}));
    // A switch writes at once: bit 4 of byte 2 appears as 0x10.
    controller->buttonTriggered(setBit(2, 4));
    QCOMPARE(working(*config), bytes({0, 1, 0x10, 0}));
}

void TestConfigDialogController::numericGating_data()
{
    // Operations: a<n> apply protocol n (shown -> applied), s<n> selector shows n,
    // v<n> rule check of protocol n with good values, x<n> with values the rules
    // refuse, u numeric change; the expected column counts applications after each u.
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");

    QTest::newRow("start: shown = applied = -1") << "u" << "1";
    // Trace of "back to applied": after s2, shown protocol 2 differs from applied protocol 1, so u
    // writes nothing. s1 returns to the applied protocol but arms a skip, so the first u after it
    // is swallowed and the next one writes.
    QTest::newRow("other protocol shown") << "v1 a1 s2 u u" << "00";
    QTest::newRow("back to applied: first skipped") << "v1 a1 s2 u s1 u u" << "001";
    // x2 makes the parameters invalid and blocks writes. v2 makes them valid again, so the last u
    // writes.
    QTest::newRow("refused parameters") << "v2 a2 x2 u u v2 u" << "001";
    QTest::newRow("selector on same protocol") << "v1 a1 s1 u u" << "01";
}

void TestConfigDialogController::numericGating()
{
    QFETCH(QString, script);
    QFETCH(QString, expected);

    // good passes both rules: -50 - -70 = 20 > 10. bad fails the first: -65 - -70 = 5.
    const std::vector<double> good{-70, -50};
    const std::vector<double> bad{-70, -65};
    QString got;
    for (const QString &op : script.split(' ')) {
        const int n = op.mid(1).toInt();
        switch (op.at(0).toLatin1()) {
        case 'a':
            controller->onTrialParametersApply({});
            break;
        case 's':
            // Adding 0.7 checks truncation: 2.7 selects protocol 2.
            controller->onProtocolChanged(n + 0.7);   // truncated toward zero
            break;
        case 'v':
            controller->onTrialParametersChanged(n, good);
            break;
        case 'x':
            controller->onTrialParametersChanged(n, bad);
            break;
        case 'u': {
            const int before = changed->count();
            // Appends, as one digit, how many configChanged signals this single numeric change
            // produced.
            controller->onUncheckConfigChange(CONF_MASK());
            got += QString::number(changed->count() - before);
            break;
        }
        }
    }
    QCOMPARE(got, expected);
}

void TestConfigDialogController::skipDoesNotOutliveSelectorChange()
{
    controller->onTrialParametersChanged(1, {});
    controller->onTrialParametersApply({});
    controller->onProtocolChanged(2.0);
    controller->onProtocolChanged(1.0);   // e.g. stepped back with an arrow key
    // Returning to the applied protocol arms a skip. It lasts only until the event loop runs, so
    // it cannot swallow a later, real edit.
    QVERIFY(controller->isSkippingNext());
    QCoreApplication::processEvents();    // the selector change has been handled
    QVERIFY(!controller->isSkippingNext());
    const int before = changed->count();
    controller->onUncheckConfigChange(CONF_MASK());   // the user's next real edit
    QCOMPARE(changed->count(), before + 1);
}

void TestConfigDialogController::ruleMessages()
{
    QSignalSpy errors(controller.get(), &ConfigDialogController::trialError);
    // Each check emits trialError with the first failing rule written in parameter names, or an
    // empty string when all rules pass.
    controller->onTrialParametersChanged(2, {-70, -65});
    QVERIFY(!controller->parametersValid());
    // 0 - -160 = 160 passes the first rule, but -160 breaks the second.
    controller->onTrialParametersChanged(2, {-160, 0});
    controller->onTrialParametersChanged(2, {-70, -50});
    QVERIFY(controller->parametersValid());
    QCOMPARE(controller->shownProtocol(), 2);
    QCOMPARE(errors.count(), 3);
    QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("vstep-vhold > 10"));
    QCOMPARE(errors.at(1).at(0).toString(), QStringLiteral("vhold >= -150"));
    QCOMPARE(errors.at(2).at(0).toString(), QString(""));

    // A protocol without rules always passes.
    controller->onTrialParametersChanged(5, {1000, 1000});
    QVERIFY(controller->parametersValid());
}

void TestConfigDialogController::checkParametersChangesNothing()
{
    QSignalSpy errors(controller.get(), &ConfigDialogController::trialError);
    // checkParameters only evaluates: it emits nothing and changes neither the shown protocol nor
    // the validity flag.
    QVERIFY(!controller->checkParameters(2, {-70, -65}));
    QVERIFY(controller->checkParameters(2, {-70, -50}));
    QCOMPARE(errors.count(), 0);
    QCOMPARE(controller->shownProtocol(), -1);
    QVERIFY(controller->parametersValid());
}

void TestConfigDialogController::protocolOutsideTableIsRefused()
{
    // Protocol numbers outside the table are logged as critical and refused, whether checked
    // directly or shown.
    QTest::ignoreMessage(QtCriticalMsg, "Protocol outside the protocol table: 128");
    QVERIFY(!controller->checkParameters(128, {}));
    QTest::ignoreMessage(QtCriticalMsg, "Protocol outside the protocol table: -3");
    controller->onTrialParametersChanged(-3, {});
    QVERIFY(!controller->parametersValid());
}

void TestConfigDialogController::applyStoresProtocolMasks()
{
    controller->onTrialParametersChanged(2, {-70, -50});
    // Bits 1 and 2 of byte 2 give 0x06. Byte 1 comes from the numeric control and byte 3 is the
    // apply record.
    controller->onTrialParametersApply({setBit(2, 1), setBit(2, 2)});
    QCOMPARE(controller->appliedProtocol(), 2);
    QCOMPARE(model->getTrialMasks().size(), size_t(2));
    // protocol records, the numeric control, the apply record
    QCOMPARE(working(*config), bytes({0, 1, 0x06, 1}));
    // The next ordinary write drops the apply record, so byte 3 returns to 0.
    controller->onConfigChange();   // the apply record goes out only with the application
    QCOMPARE(working(*config), bytes({0, 1, 0x06, 0}));
}

void TestConfigDialogController::rangeModeAndInfo()
{
    QSignalSpy modes(config.get(), &Config::onModeChanged);
    QSignalSpy ranges(config.get(), &Config::onRangeChanged);
    // True selects mode 1 and false mode 0. Each call emits onModeChanged.
    controller->onFastModality(true);
    QCOMPARE(config->getMode(), 1);
    controller->onFastModality(false);
    QCOMPARE(config->getMode(), 0);
    QCOMPARE(modes.count(), 2);

    controller->onRangeChanged({2.0f, QStringLiteral("nA"), 1});
    QCOMPARE(config->getRange().unit, QStringLiteral("nA"));
    QCOMPARE(config->getRange().index, 1);
    QCOMPARE(ranges.count(), 1);

    // An info at index 2 grows the list to three entries, with the earlier ones empty.
    controller->onInfoChanged(QStringLiteral("Gain: 10"), 2);
    QCOMPARE(model->getInfos(), QVector<QString>({"", "", "Gain: 10"}));
}

void TestConfigDialogController::saveTrialFormat()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.trial");
    // The old content is longer than what is saved, so the exact comparison below proves the file
    // is truncated, not overwritten in place.
    writeAll(path, "old content that is longer than the new one\n");
    std::vector<double> values{2, -70, 10, 0.5, 0.00001};
    QVERIFY(controller->saveTrial(&values, path));
    // One value per line in shortest form: 0.00001 is written as 1e-05. Loading reads back the
    // same values.
    QCOMPARE(readAll(path), QByteArray("2\n-70\n10\n0.5\n1e-05\n"));

    std::unique_ptr<std::vector<double>> back(controller->loadTrial(path));
    QCOMPARE(*back, values);

    // A file that cannot be opened gets nothing, and the caller is told.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("^Cannot write protocol file "));
    // An unwritable path logs a critical message, returns false and creates no file.
    QVERIFY(!controller->saveTrial(&values, dir.filePath("missing/folder/b.trial")));
    QVERIFY(!QFile::exists(dir.filePath("missing/folder/b.trial")));
}

void TestConfigDialogController::loadTrial_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QVector<double>>("values");

    QTest::newRow("plain") << QByteArray("3\n-70\n0.5\n") << QVector<double>{3, -70, 0.5};
    // Carriage returns and blank lines are skipped.
    QTest::newRow("CR LF and blank line") << QByteArray("3\r\n\r\n-70\r\n0.5\r\n") << QVector<double>{3, -70, 0.5};
    QTest::newRow("no final line feed") << QByteArray("3\n-70\n0.5") << QVector<double>{3, -70, 0.5};
    // The explicit length of 10 keeps the bytes after the NUL, which the char-pointer constructor
    // would drop, so the file really holds "0.5" after it. Reading stops at the NUL.
    QTest::newRow("stops at NUL") << QByteArray("3\n-70\n\0" "0.5\n", 10) << QVector<double>{3, -70};
    QTest::newRow("exponent") << QByteArray("1e-05\n-2.5e+06\n") << QVector<double>{1e-05, -2.5e+06};
    // An empty file gives an empty vector, not a null result.
    QTest::newRow("empty") << QByteArray() << QVector<double>{};
}

void TestConfigDialogController::loadTrial()
{
    QFETCH(QByteArray, content);
    QFETCH(QVector<double>, values);

    QTemporaryDir dir;
    const QString path = dir.filePath("p.trial");
    writeAll(path, content);
    // loadTrial returns a heap vector the caller owns.
    std::unique_ptr<std::vector<double>> got(controller->loadTrial(path));
    QCOMPARE(QVector<double>(got->begin(), got->end()), values);
}

void TestConfigDialogController::loadTrialErrors()
{
    QTemporaryDir dir;
    // A missing file gives an empty vector, with no message expected.
    std::unique_ptr<std::vector<double>> missing(controller->loadTrial(dir.filePath("none.trial")));
    QVERIFY(missing->empty());

    const QString path = dir.filePath("bad.trial");
    writeAll(path, "2\n-70\n1,5\n");
    // "1,5" is not a number. The whole result is discarded, not only the bad line.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Not a number in protocol file .*bad.trial: 1,5"));
    std::unique_ptr<std::vector<double>> bad(controller->loadTrial(path));
    QVERIFY(bad->empty());
}

QTEST_MAIN(TestConfigDialogController)
#include "tst_configdialogcontroller.moc"
