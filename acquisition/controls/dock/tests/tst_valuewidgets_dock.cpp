// Value controls inside a real settings dock record their committed values
// per protocol, for the protocol the selector shows.
#include "acquisition/config/ConfigParser.h"
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/inputs/ValueWidget.h"
#include "common/widgets/ScriptedSeam.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QtTest>

#include <memory>

class TestValueWidgetsDock : public QObject
{
    Q_OBJECT

private slots:
    void committedValueIsRecordedForShownProtocol();
};

void TestValueWidgetsDock::committedValueIsRecordedForShownProtocol()
{
    // SAMPLE_CONFIGS_DIR comes from the build; the test runs on a real sample configuration, not a
    // helper text.
    QFile file(QDir::cleanPath(QStringLiteral(SAMPLE_CONFIGS_DIR "/src/mira_1ch.txt")));
    QVERIFY(file.open(QIODevice::ReadOnly));
    std::unique_ptr<Config> config(ConfigParser::parseText(QString::fromUtf8(file.readAll())));
    // The parser reports success through the status string, and the dock is built only from a
    // config that parsed.
    QCOMPARE(config->status, QStringLiteral("SUCCESS"));

    ScriptedSeam seam;
    ConfigDialogModel model(config.get());
    ConfigDialog dock(&model);
    dock.configure();

    ValueWidget *selector = dock.getProtocolSelector();
    QVERIFY(selector);
    const QList<ValueWidget *> parameters = dock.getProtocolParameters();
    QVERIFY(parameters.size() > 1);
    ValueWidget *pulse = parameters.at(1);
    // The parameter shares the model's list of per-protocol values.
    QCOMPARE(pulse->getProtocolValues(), model.getProtocolValues());
    // Protocol 1's stored value is kept, to show that an edit made under protocol 2 leaves it
    // alone.
    const double before = dock.getParamStatus(pulse, 1);

    selector->setClosestValue(2);
    // Selecting all the text makes the typed 25 replace the old value; Enter then commits it.
    pulse->findChild<QLineEdit *>()->selectAll();
    QTest::keyClicks(pulse, "25");
    QTest::keyClick(pulse, Qt::Key_Enter);
    QCOMPARE(pulse->value(), 25.0);
    QCOMPARE(dock.getParamStatus(pulse, 2), 25.0);
    QCOMPARE(dock.getParamStatus(pulse, 1), before);
    // The seam recorded nothing unexpected during the edit.
    QVERIFY(seam.unexpected.isEmpty());
}

QTEST_MAIN(TestValueWidgetsDock)
#include "tst_valuewidgets_dock.moc"
