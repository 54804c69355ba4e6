// A sample configuration drives the model and controller over real controls,
// wired the way the settings dock wires them.
#include "acquisition/config/ConfigParser.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "acquisition/controls/dock/ConfigDialogController.h"
#include "acquisition/controls/dock/ConfigDialogModel.h"
#include "acquisition/controls/inputs/ButtonWidget.h"
#include "acquisition/controls/inputs/CheckWidget.h"
#include "acquisition/controls/inputs/RadioWidget.h"
#include "acquisition/controls/inputs/TrialOffsetBinaryWidget.h"
#include "acquisition/controls/inputs/TrialSignAbsWidget.h"
#include "acquisition/controls/inputs/VoffsetWidget.h"

#include "acquisition/controls/inputs/tests/helper_controls.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace testing;

namespace {

// Joins the SAMPLE_CONFIGS_DIR macro with the sample file; every expected byte string in these
// tests depends on that file's layout.
const char *const kMira = SAMPLE_CONFIGS_DIR "/src/mira_1ch.txt";

// Both hexOf overloads render bytes as space-separated hex, so a failing QCOMPARE prints the
// working and expected bytes in readable form.
QByteArray hexOf(const Config &config)
{
    return working(config).toHex(' ');
}

QByteArray hexOf(std::initializer_list<int> v)
{
    return bytes(v).toHex(' ');
}

} // namespace

class TestConfigDialogModelSample : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void amplifierTab();
    void protocolTab();

private:
    QAbstractButton *button(const QString &text) const;
    ValueWidget *value(const QString &group) const;
    void buildAmplifierTab();
    void buildProtocolTab();

    std::unique_ptr<Config> config;
    std::unique_ptr<ConfigDialogModel> model;
    std::unique_ptr<ConfigDialogController> controller;
    std::unique_ptr<QWidget> page;
    // These containers hold raw pointers to widgets owned by page, so they are valid only between
    // init and cleanup.
    QMap<QString, QAbstractButton *> buttons;   // by text
    QMap<QString, ValueWidget *> values;        // by group name
    QList<ValueWidget *> parameters;            // protocol parameters in order
};

void TestConfigDialogModelSample::init()
{
    QFile file(QDir::cleanPath(QString::fromUtf8(kMira)));
    QVERIFY2(file.open(QIODevice::ReadOnly), kMira);
    config.reset(ConfigParser::parseText(QString::fromUtf8(file.readAll())));
    QCOMPARE(config->status, QStringLiteral("SUCCESS"));
    // Must be set before buildAmplifierTab, which hands this channel offset to the VoffsetWidget
    // it creates.
    config->vcOffsets[0] = 1.0;   // the trim control adds two half-millivolt steps
    model = std::make_unique<ConfigDialogModel>(config.get());
    controller = std::make_unique<ConfigDialogController>(model.get(), nullptr);
    page = std::make_unique<QWidget>();
    // The layout is parented to page, so page->layout() in the build helpers finds it.
    new QVBoxLayout(page.get());
}

void TestConfigDialogModelSample::cleanup()
{
    // Teardown goes widgets first, since they are connected to the controller and registered with
    // the model. The model holds the config pointer, so config goes last.
    page.reset();
    controller.reset();
    model.reset();
    config.reset();
    // The maps point into the page just destroyed, so they are emptied before the next test.
    buttons.clear();
    values.clear();
    parameters.clear();
}

QAbstractButton *TestConfigDialogModelSample::button(const QString &text) const
{
    QAbstractButton *b = buttons.value(text);
    // qFatal aborts the run, so a misspelled or absent control name fails at once instead of
    // dereferencing null.
    if (!b)
        qFatal("no control %s", qPrintable(text));
    return b;
}

ValueWidget *TestConfigDialogModelSample::value(const QString &group) const
{
    ValueWidget *w = values.value(group);
    if (!w)
        qFatal("no control %s", qPrintable(group));
    return w;
}

void TestConfigDialogModelSample::buildAmplifierTab()
{
    ConfigDialogController *c = controller.get();
    // Builds only the first GUI tab, creating one control per component and wiring it to the
    // controller.
    for (GroupConfig *group : config->getGuiConfig()->tabs.first()->groups) {
        // Every group gets its own box, so radio choices are exclusive per group.
        auto *box = new QWidget(page.get());
        auto *layout = new QVBoxLayout(box);
        page->layout()->addWidget(box);
        for (int i = 0; i < group->componentNames.size(); ++i) {
            const QString name = group->componentNames.at(i);
            if (auto *radio = dynamic_cast<RadioGroupConfig *>(group)) {
                // fromGroup receives the sampling rates. The first component of each group starts
                // checked, so every radio group has a choice before the first onConfigChange.
                RadioWidget *w = RadioWidget::fromGroup(radio, i, config->samplingRates);
                w->setText(name);
                connect(w, &RadioWidget::infoDataChanged, c, &ConfigDialogController::onInfoChanged);
                connect(w, &QAbstractButton::clicked, c, &ConfigDialogController::onConfigChange);
                connect(w, &RadioWidget::fastModality, c, &ConfigDialogController::onFastModality);
                connect(w, &RadioWidget::rangeChanged, c, &ConfigDialogController::onRangeChanged);
                if (i == 0)
                    w->setChecked(true);
                layout->addWidget(w);
                model->addMaskObject(w);
                buttons.insert(name, w);
            } else if (auto *check = dynamic_cast<CheckGroupConfig *>(group)) {
                auto *w = new CheckWidget(check, i);
                // Groups marked disabledWrite still register their records with the model, but
                // their clicks do not trigger a reload.
                if (!group->disabledWrite)
                    connect(w, &QAbstractButton::clicked, c, &ConfigDialogController::onConfigChange);
                layout->addWidget(w);
                model->addMaskObject(w);
                buttons.insert(name, w);
            } else if (auto *push = dynamic_cast<ButtonGroupConfig *>(group)) {
                ButtonWidget *w = ButtonWidget::fromGroup(push, i);
                connect(w, &ButtonWidget::infoDataChanged, c, &ConfigDialogController::onInfoChanged);
                layout->addWidget(w);
                model->addMaskObject(w);
                if (!group->disabledWrite)
                    connect(w, &QAbstractButton::clicked, c, &ConfigDialogController::onConfigChange);
                buttons.insert(name, w);
            } else if (auto *number = dynamic_cast<ValueGroupConfig *>(group)) {
                // A value group flagged as a Vc offset sum gets the channel's stored offset, which
                // is added to the value it shows before sending.
                ValueWidget *w = number->isVOffsetSum()
                    ? new VoffsetWidget(nullptr, number, config->vcOffsets[number->getVOffsetChannel()])
                    : new TrialSignAbsWidget(nullptr, number);
                if (!group->disabledWrite)
                    connect(w, &ValueWidget::onMaskChanged, c, &ConfigDialogController::onUncheckConfigChange);
                layout->addWidget(w);
                model->addMaskObject(w);
                // Value controls are keyed by group name, not component name, which is how value()
                // looks them up.
                values.insert(group->name, w);
            }
        }
    }
}

void TestConfigDialogModelSample::buildProtocolTab()
{
    TrialConfig *trial = config->getTrialConfig();
    // The protocol tab must hold only value groups; on any other, QVERIFY records a failure and
    // returns from this helper.
    for (GroupConfig *group : trial->tabs.first()->groups) {
        auto *number = dynamic_cast<ValueGroupConfig *>(group);
        QVERIFY(number);
        // Vc parameters get TrialOffsetBinaryWidget unless vholdSignAbs is set. The cast gives
        // both branches of the conditional a common type.
        ValueWidget *w = number->isVc && !config->vholdSignAbs
            ? static_cast<ValueWidget *>(new TrialOffsetBinaryWidget(nullptr, number))
            : new TrialSignAbsWidget(nullptr, number);
        connect(w, &ValueWidget::onMaskChanged, controller.get(), &ConfigDialogController::onUncheckConfigChange);
        page->layout()->addWidget(w);
        model->addMaskObject(w);
        values.insert(group->name, w);
        // The main trial parameter picks the protocol, so its spin box drives onProtocolChanged
        // and stays out of parameters, which feeds onTrialParametersChanged.
        if (group == trial->mainTrialParam)
            connect(w, qOverload<double>(&QDoubleSpinBox::valueChanged), controller.get(),
                    &ConfigDialogController::onProtocolChanged);
        else
            parameters << w;
    }
}

void TestConfigDialogModelSample::amplifierTab()
{
    buildAmplifierTab();
    QSignalSpy modes(config.get(), &Config::onModeChanged);

    // One reload with every control in its initial state gives the baseline bytes.
    controller->onConfigChange();
    //                 range rate  front-end                      trim
    QCOMPARE(hexOf(*config), hexOf({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x01, 0, 0xC3}));

    button("20 nA")->click();
    QCOMPARE(config->getRange().index, 2);
    QCOMPARE(config->getRange().unit, QStringLiteral("nA"));
    button("200 kHz")->click();
    QCOMPARE(config->getMode(), 1);
    button("5 kHz")->click();
    QCOMPARE(config->getMode(), 0);
    // Switching to 200 kHz and back to 5 kHz changes the mode twice, so onModeChanged fires twice.
    QCOMPARE(modes.count(), 2);
    button("x4")->click();
    QCOMPARE(hexOf(*config), hexOf({0x02, 0x11, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 0x01, 0, 0xC3}));

    button("Zap")->click();
    button("Reset")->click();                      // one shot
    QCOMPARE(working(*config).at(2), char(0x11));
    button("Enabled")->click();                    // low-noise mode only goes with the next application
    QCOMPARE(working(*config).at(2), char(0x11));
    button("Compensate")->click();
    QCOMPARE(working(*config).at(2), char(0x34));  // zap latched, low noise, compensate; reset gone

    ValueWidget *trim = value(QStringLiteral("Vc offset trim"));
    // setClosestValue snaps 2.4 to the 0.5 mV grid, giving 2.5. Adding the 1.0 offset gives 3.5
    // mV, which is seven half-millivolt steps, 0x07.
    trim->setClosestValue(2.4);                    // 2.5 mV shown, 2.5 + 1.0 sent
    QCOMPARE(trim->value(), 2.5);
    QCOMPARE(working(*config).at(11), char(0x07));
    // Key_Up steps to 3.0; 3.0 + 1.0 = 4.0 mV is eight steps, 0x08.
    QTest::keyClick(trim, Qt::Key_Up);
    QCOMPARE(trim->value(), 3.0);
    QCOMPARE(working(*config).at(11), char(0x08));
    // -3 + 1.0 = -2 mV is four steps, with bit 7 carrying the sign: 0x84.
    trim->setClosestValue(-3);
    QCOMPARE(working(*config).at(11), char(0x84));

    // Zap and Reset leave no info entry; only the range, rate, x4 and Compensate controls report
    // one.
    QCOMPARE(model->getInfos(), QVector<QString>({"20 nA", "5 kHz", "x4: enabled", "Compensate: enabled"}));
    QCOMPARE(hexOf(*config), hexOf({0x02, 0x11, 0x34, 0, 0, 0, 0, 0, 0, 0, 0, 0x84, 0, 0x01, 0, 0xC3}));
}

void TestConfigDialogModelSample::protocolTab()
{
    buildProtocolTab();
    // The labels leave out the Protocol selector itself.
    QCOMPARE(model->getTrialLabels(),
             QVector<QString>({"vhold", "Pulse voltage", "Pulse duration", "Period", "Test gain"}));
    auto params = [this] {
        std::vector<double> v;
        for (ValueWidget *w : qAsConst(parameters))
            v.push_back(w->value());
        return v;
    };
    QSignalSpy errors(controller.get(), &ConfigDialogController::trialError);

    value("Protocol")->setClosestValue(2);
    value("Period")->setClosestValue(30);
    // Protocol 2 restricts Period to a fixed set. A period of 30 is outside it, so trialError
    // carries the rule text, while 100 clears it with an empty string.
    controller->onTrialParametersChanged(2, params());
    QCOMPARE(errors.last().at(0).toString(), QStringLiteral("Period in {10,20,50,100}"));
    value("Period")->setClosestValue(100);
    controller->onTrialParametersChanged(2, params());
    QCOMPARE(errors.last().at(0).toString(), QString(""));

    value("Protocol")->setClosestValue(1);
    controller->onTrialParametersChanged(1, params());
    QVERIFY(controller->checkParameters(1, params()));
    // Applying protocol 1 writes it to byte 3 together with the apply bit 0x80, giving 0x81, and
    // vhold 0 as 500.
    controller->onTrialParametersApply({});
    //                   protocol|apply, vhold 0 (500), pulse 10, 10 ms, 100 ms, gain 1
    QCOMPARE(hexOf(*config), hexOf({0, 0, 0, 0x81, 0xF4, 0x01, 0x0A, 0, 0x11, 0x21, 0x01, 0, 0, 0x01, 0, 0xC3}));

    // An edit of the applied protocol goes out at once.
    ValueWidget *vhold = value("vhold");
    vhold->findChild<QLineEdit *>()->selectAll();
    // Typing -70 and Enter while protocol 1 is applied writes at once. -70 + 500 = 430 = 0x01AE,
    // stored low byte first as 0xAE 0x01, and byte 3 drops the apply bit to 0x01.
    QTest::keyClicks(vhold, "-70");
    QTest::keyClick(vhold, Qt::Key_Enter);
    QCOMPARE(hexOf(*config), hexOf({0, 0, 0, 0x01, 0xAE, 0x01, 0x0A, 0, 0x11, 0x21, 0x01, 0, 0, 0x01, 0, 0xC3}));

    // Showing another protocol holds edits back until it is applied.
    value("Protocol")->setClosestValue(3);
    QCOMPARE(controller->shownProtocol(), 3);
    vhold->setClosestValue(-60);
    vhold->onValueChanged();
    // While protocol 3 is only shown, the edit to -60 stays off the bytes, so byte 4 still holds
    // 0xAE from -70.
    QCOMPARE(working(*config).at(4), char(0xAE));
    controller->onTrialParametersChanged(3, params());
    // The apply sends protocol 3 with the apply bit (0x83) and the held -60 mV: 500 - 60 = 440 =
    // 0x01B8.
    controller->onTrialParametersApply({});
    QCOMPARE(hexOf(*config), hexOf({0, 0, 0, 0x83, 0xB8, 0x01, 0x0A, 0, 0x11, 0x21, 0x01, 0, 0, 0x01, 0, 0xC3}));
}

QTEST_MAIN(TestConfigDialogModelSample)
#include "tst_configdialogmodel_sample.moc"
