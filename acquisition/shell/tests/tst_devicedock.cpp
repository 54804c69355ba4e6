// The "Controls" dock: how it renders each state of its model, the elapsed
// time, the compensation text, the bit rate and path, the list refill and the
// connect-forbidden flag.
#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFile.h"
#include "acquisition/device/AutoCalibratingFtdiDevice.h"
#include "acquisition/shell/DeviceConfigView.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_fakedevice.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A model, a view built over it and a clock the test controls. The model is declared before the
// view so that the pointer is already set when the view is constructed with it.
struct Dock {
    DeviceConfigModel *model = new DeviceConfigModel;
    DeviceConfigView view{model};
    // The seconds value the view reads as its current time; tests move it forward to simulate
    // elapsed time without waiting.
    qint64 now = 1700000000;
    // The lambda captures this, so the view reads now at each call and a copied or moved Dock
    // would leave the view reading the original's field.
    Dock() { view.setClock([this] { return now; }); }

    // Widgets are looked up by object name, so these names must match the ones the view gives
    // them.
    QLabel *label(const char *name) { return view.findChild<QLabel *>(name); }
    QPushButton *button(const char *name) { return view.findChild<QPushButton *>(name); }
    QComboBox *list() { return view.findChild<QComboBox *>("deviceListComboBox"); }
    // Devices are added through the model, so every add also makes the view rerender and refill
    // its list, which the refill tests depend on.
    void add(const QString &serial, int currents = 4) { model->addDevice(new FakeDevice(serial, true, currents)); }
    // Collects the combo box texts in order so a whole list can be compared at once.
    QStringList entries()
    {
        QStringList e;
        for (int i = 0; i < list()->count(); ++i)
            e << list()->itemText(i);
        return e;
    }
};

} // namespace

class TestDeviceDock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<Device *>("Device*"); }

    void constructionAndEmptyList()
    {
        Dock d;
        QCOMPARE(d.view.windowTitle(), QString("Controls"));
        QVERIFY(d.label("driverLabel")->isHidden());
        QVERIFY(d.label("compensationLabel")->isHidden());
        QVERIFY(!d.button("connectBtn")->isEnabled());
        QVERIFY(!d.button("setupAndSaveBtn")->isEnabled());
        QVERIFY(!d.button("quickSaveBtn")->isEnabled());
        QCOMPARE(d.list()->currentIndex(), -1);
        QSignalSpy load(&d.view, &DeviceConfigView::enableLoadConfigBtn);
        // Even with no devices a rendering emits enableLoadConfigBtn, with false, and leaves
        // connect disabled.
        d.view.onModelUpdate();
        QCOMPARE(load.takeFirst().at(0).toBool(), false);
        QVERIFY(!d.button("connectBtn")->isEnabled());
    }

    // While idle, adding a device refills the list and resets the selection to index 0 in both the
    // model and the combo box, discarding the user's pick of index 1.
    void refillSelectsTheFirstEntryWhenIdle()
    {
        Dock d;
        d.add("CMira0042");
        d.add("CTessa0107");
        d.list()->setCurrentIndex(1);
        QCOMPARE(d.model->getSelectedDeviceIndex(), 1);
        d.add("CZenob0003");
        QCOMPARE(d.entries(), QStringList({"CMira0042", "CTessa0107", "CZenob0003"}));
        QCOMPARE(d.model->getSelectedDeviceIndex(), 0);
        QCOMPARE(d.list()->currentIndex(), 0);
        // Removing by "CMira" drops CMira0042; the selection then moves to the new first entry and
        // connect stays enabled.
        d.model->removeDevice("CMira");
        QCOMPARE(d.entries(), QStringList({"CTessa0107", "CZenob0003"}));
        QCOMPARE(d.model->getSelectedDevice()->getName(), QString("CTessa0107"));
        QVERIFY(d.button("connectBtn")->isEnabled());
    }

    // While connected, a refill keeps the connected device selected at index 1 instead of
    // resetting to the first entry.
    void refillKeepsTheConnectedDevice()
    {
        Dock d;
        d.add("CMira0042");
        d.add("CTessa0107");
        d.list()->setCurrentIndex(1);
        QVERIFY(d.model->connectDevice());
        d.add("CZenob0003");
        QCOMPARE(d.entries().size(), 3);
        QCOMPARE(d.list()->currentIndex(), 1);
        QCOMPARE(d.model->getSelectedDevice()->getName(), QString("CTessa0107"));
        // Disconnects so the dock is destroyed from an idle model.
        d.model->disconnectDevice();
    }

    // onEnableConnectBtn only records the permission; the button follows it at the next rendering,
    // whether that comes from onModelUpdate or from adding a device.
    void connectForbiddenUntilAllowed()
    {
        Dock d;
        d.add("CMira0042");
        QVERIFY(d.button("connectBtn")->isEnabled());
        d.view.onEnableConnectBtn(false);
        d.view.onModelUpdate();
        QVERIFY(!d.button("connectBtn")->isEnabled());
        d.add("CTessa0107");
        QVERIFY(!d.button("connectBtn")->isEnabled());
        d.view.onEnableConnectBtn(true);
        QVERIFY(!d.button("connectBtn")->isEnabled()); // until the next rendering
        d.view.onModelUpdate();
        QVERIFY(d.button("connectBtn")->isEnabled());
    }

    // Each row gives a target state, the connect button text, the expected enabled flags, the
    // saving time label, whether the compensation label shows, and the values enableLoadConfigBtn
    // emits on entering the state; an empty list means it must not be emitted.
    void eachStateRendering_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("connectText");
        QTest::addColumn<QList<bool>>("enabled"); // connect, setup and save, quick save, list
        QTest::addColumn<QString>("savingTime");
        QTest::addColumn<bool>("compensationShown");
        QTest::addColumn<QList<QVariant>>("loadConfig");
        QTest::newRow("Connected") << int(DeviceConfigModel::Connected) << "Disconnect"
                                   << QList<bool>{true, true, true, false} << "(Not Saving)" << true
                                   << QList<QVariant>{false};
        QTest::newRow("Disconnecting") << int(DeviceConfigModel::Disconnecting) << "Disconnect"
                                       << QList<bool>{false, false, false, false} << "" << false
                                       << QList<QVariant>{false};
        // Recording leaves only quick save enabled and emits nothing for the load button.
        QTest::newRow("Recording") << int(DeviceConfigModel::Recording) << "Disconnect"
                                   << QList<bool>{false, false, true, false} << "00:00:00" << true
                                   << QList<QVariant>{};
        QTest::newRow("RecordingStopped") << int(DeviceConfigModel::RecordingStopped) << "Disconnect"
                                          << QList<bool>{true, true, true, false} << "00:00:00 (Not Saving)" << true
                                          << QList<QVariant>{false};
        QTest::newRow("Idle") << int(DeviceConfigModel::Idle) << "Connect"
                              << QList<bool>{true, false, false, true} << "" << true
                              << QList<QVariant>{true};
    }
    void eachStateRendering()
    {
        QFETCH(int, state);
        QFETCH(QString, connectText);
        QFETCH(QList<bool>, enabled);
        QFETCH(QString, savingTime);
        QFETCH(bool, compensationShown);
        QFETCH(QList<QVariant>, loadConfig);
        Dock d;
        d.add("CTessa0107");
        d.view.setEstimateBitRate("1.2 MB/s");
        // Reached the way a user reaches it: connect, record, stop, disconnect.
        d.model->setState(DeviceConfigModel::Connected);
        // RecordingStopped is entered from Recording, so the run passes through Recording first.
        if (state == DeviceConfigModel::RecordingStopped)
            d.model->setState(DeviceConfigModel::Recording);
        // Created after the preparatory transitions, so it records only the emissions of the final
        // one.
        QSignalSpy load(&d.view, &DeviceConfigView::enableLoadConfigBtn);
        d.model->setState(DeviceConfigModel::State(state));

        QCOMPARE(d.button("connectBtn")->text(), connectText);
        QCOMPARE(d.button("connectBtn")->isEnabled(), enabled[0]);
        QCOMPARE(d.button("setupAndSaveBtn")->isEnabled(), enabled[1]);
        QCOMPARE(d.button("quickSaveBtn")->isEnabled(), enabled[2]);
        QCOMPARE(d.list()->isEnabled(), enabled[3]);
        QCOMPARE(d.label("savingTimeLbl")->text(), savingTime);
        QCOMPARE(!d.label("compensationLabel")->isHidden(), compensationShown);
        QList<QVariant> emitted;
        for (const QList<QVariant> &args : load)
            emitted << args.at(0);
        QCOMPARE(emitted, loadConfig);
        // The bit rate text survives only in Connected, Recording and RecordingStopped; the other
        // states clear the label.
        const bool rateKept = state == DeviceConfigModel::Connected || state == DeviceConfigModel::Recording
                              || state == DeviceConfigModel::RecordingStopped;
        QCOMPARE(d.label("bitRateValue")->text(), rateKept ? QString("Bit Rate: 1.2 MB/s") : QString());
        QCOMPARE(d.view.hasElapsedTimer(), state == DeviceConfigModel::Recording);
    }

    // Hours are neither wrapped at 24 nor limited to two digits: 90061 is 25 h, 1 min, 1 s, giving
    // "25:01:01", and 360000 is exactly 100 h, giving "100:00:00".
    void elapsedText_data()
    {
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << "00:00:00";
        QTest::newRow("one of each") << qint64(3661) << "01:01:01";
        QTest::newRow("past a day") << qint64(90061) << "25:01:01";
        QTest::newRow("many days") << qint64(360000) << "100:00:00";
    }
    void elapsedText()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        QCOMPARE(DeviceConfigView::elapsedText(seconds), text);
    }

    // updateTimer is called directly, in place of waiting for a timer tick. Stopping freezes the
    // elapsed text and appends " (Not Saving)"; a repeated stop leaves it as it is, and a new
    // Recording starts again from "00:00:00".
    void recordingTimeAcrossTwoRecordings()
    {
        Dock d;
        d.add("CMira0042", 1);
        d.now = 4102444800; // 2100-01-01: past what 32 bits of seconds hold
        d.model->setState(DeviceConfigModel::Connected);
        d.model->setState(DeviceConfigModel::Recording);
        QCOMPARE(d.label("savingTimeLbl")->text(), QString("00:00:00"));
        d.now += 90061;
        // The label shows now minus the recording start: after 90061 seconds it reads "25:01:01".
        d.view.updateTimer();
        QCOMPARE(d.label("savingTimeLbl")->text(), QString("25:01:01"));
        d.model->setState(DeviceConfigModel::RecordingStopped);
        QCOMPARE(d.label("savingTimeLbl")->text(), QString("25:01:01 (Not Saving)"));
        d.model->setState(DeviceConfigModel::RecordingStopped);
        QCOMPARE(d.label("savingTimeLbl")->text(), QString("25:01:01 (Not Saving)"));
        d.model->setState(DeviceConfigModel::Recording);
        QCOMPARE(d.label("savingTimeLbl")->text(), QString("00:00:00"));
        d.now += 5;
        d.view.updateTimer();
        QCOMPARE(d.label("savingTimeLbl")->text(), QString("00:00:05"));
    }

    // Channels 1 to channels start out needing compensation; each checked channel leaves the list,
    // numbers outside that range are ignored, and with nothing left, or no channels at all, the
    // label text is empty.
    void compensationText_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QList<int>>("checked");
        QTest::addColumn<QString>("text");
        QTest::newRow("none yet") << 4 << QList<int>{} << "Compensation needed for channels: 1 2 3 4";
        QTest::newRow("channel 2") << 4 << QList<int>{2} << "Compensation needed for channels: 1 3 4";
        QTest::newRow("all") << 4 << QList<int>{1, 2, 3, 4} << "";
        QTest::newRow("outside the range") << 4 << QList<int>{0, 5, -1} << "Compensation needed for channels: 1 2 3 4";
        QTest::newRow("one channel done") << 1 << QList<int>{1} << "";
        QTest::newRow("no channel") << 0 << QList<int>{1} << "";
    }
    void compensationText()
    {
        QFETCH(int, channels);
        QFETCH(QList<int>, checked);
        QFETCH(QString, text);
        Dock d;
        d.add("CTessa0107", channels);
        d.model->setState(DeviceConfigModel::Connected);
        for (int ch : checked)
            d.view.onCompensationChecked(ch);
        QCOMPARE(d.label("compensationLabel")->text(), text);
        d.view.onCompensationResetChecked();
        // After a reset every channel is needed again: " 1 2 3 4".left(2 * channels) gives " 1"
        // for one channel and the full list for four, while zero channels give an empty text.
        QCOMPARE(d.label("compensationLabel")->text(),
                 channels ? QString("Compensation needed for channels:") + QString(" 1 2 3 4").left(2 * channels) : QString());
    }

    // A repeated rendering in the same state keeps the checked channels, while a pass through
    // Disconnecting drops them, so returning to Connected lists all four again.
    void compensationSurvivesARepeatedRendering()
    {
        Dock d;
        d.add("CTessa0107", 4);
        d.model->setState(DeviceConfigModel::Connected);
        d.view.onCompensationChecked(2);
        d.view.onModelUpdate();
        QCOMPARE(d.label("compensationLabel")->text(), QString("Compensation needed for channels: 1 3 4"));
        d.model->setState(DeviceConfigModel::Disconnecting);
        d.view.onCompensationChecked(1); // no flags any more: nothing happens
        d.model->setState(DeviceConfigModel::Connected);
        QCOMPARE(d.label("compensationLabel")->text(), QString("Compensation needed for channels: 1 2 3 4"));
    }

    // Each row gives the file name the dialog answers, the encrypted bytes written there, and
    // whether the new device must be auto-calibrating and whether a warning is shown. The
    // auto-calibrating row is the valid text with an "autocalibration" line appended; the invalid
    // row holds a line that fails to load.
    void loadConfig_data()
    {
        QTest::addColumn<QString>("answer"); // "" cancels
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("autoCalibrating");
        QTest::addColumn<bool>("warned");
        const QByteArray valid = utils::encrypt(
            "confbytes 4\ndriver d2xx 1\nprotocol 0\nchannels 2\nchannelbytes 2\nminval 0\nmaxval 65535\n"
            "syncbytes 2\nsyncword 0xFFFFA55A\nsyncevery 4\nvchannel 1 0 65535 0.015625\nfs 10000\n");
        QTest::newRow("cancelled") << "" << QByteArray() << false << false;
        QTest::newRow("valid") << "new.ccf2" << valid << false << false;
        QTest::newRow("valid, auto-calibrating")
            << "new.ccf2" << QByteArray(utils::encrypt(utils::decrypt(valid) + "autocalibration\n")) << true << false;
        QTest::newRow("invalid") << "new.ccf2" << utils::encrypt("confbytes 4 5\n") << false << true;
    }
    void loadConfig()
    {
        QFETCH(QString, answer);
        QFETCH(QByteArray, file);
        QFETCH(bool, autoCalibrating);
        QFETCH(bool, warned);
        QTemporaryDir dir;
        Config oldConfig; // outlives the dock and the devices that use it
        Dock d;
        auto *old = new FakeDevice("CTessa0107");
        old->setConfig(&oldConfig);
        d.model->addDevice(old);
        // Connect is forbidden first, so the test can see a load lift the restriction and a cancel
        // keep it.
        d.view.onEnableConnectBtn(false);
        QPointer<Device> oldAlive(old);
        QSignalSpy probe(&d.view, &DeviceConfigView::openCloseDeviceConnection);

        // The seam answers the file dialog with the prepared path, or with an empty name to
        // cancel, and records the dialog captions and the messages shown.
        ScriptedSeam seam;
        if (!answer.isEmpty()) {
            QFile f(dir.filePath(answer));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
            seam.answerFileName(dir.filePath(answer));
        } else {
            seam.answerFileName(QString());
        }
        d.view.onLoadConfig();
        QCOMPARE(seam.fileCaptions, QStringList({"Open Config File"}));
        QCOMPARE(seam.shown.size(), warned ? 1 : 0);

        Device *now = d.model->getSelectedDevice();
        // A cancelled dialog changes nothing: the same device stays selected, no connection signal
        // is sent and connect stays forbidden.
        if (answer.isEmpty()) {
            QCOMPARE(now, old);
            QCOMPARE(probe.size(), 0);
            QVERIFY(d.view.isConnectForbidden());
            return;
        }
        // A load replaces the selected device with a new object of the same name and EEPROM
        // contents; the new object's class is AutoCalibratingFtdiDevice exactly when the config
        // asks for auto-calibration.
        QVERIFY(now != old);
        QVERIFY(oldAlive); // kept: the new object shares its memory object
        QCOMPARE(now->getName(), QString("CTessa0107"));
        QCOMPARE(now->getEEProm(), old->getEEProm());
        QCOMPARE(now->isAutoCalibrating(), autoCalibrating);
        QCOMPARE(bool(dynamic_cast<AutoCalibratingFtdiDevice *>(now)), autoCalibrating);
        // Only the invalid file leaves the new device using the old Config, alongside the warning.
        QCOMPARE(now->getConfig() == &oldConfig, warned);
        // The view asks once for the connection to be opened or closed, passing the new device.
        QCOMPARE(probe.size(), 1);
        QCOMPARE(probe[0].at(0).value<Device *>(), now);
        QVERIFY(!d.view.isConnectForbidden());
        QVERIFY(d.button("connectBtn")->isEnabled());
        QCOMPARE(d.entries(), QStringList({"CTessa0107"}));
    }

    // An empty bit rate still keeps the "Bit Rate: " prefix; a save path is shown after "path: "
    // with the full path as the tooltip, and an empty path clears both.
    void bitRateAndPathTexts()
    {
        Dock d;
        d.view.setEstimateBitRate("");
        QCOMPARE(d.label("bitRateValue")->text(), QString("Bit Rate: "));
        d.view.onSavePathUpdated("/data/run_01");
        QCOMPARE(d.label("savePathLbl")->text(), QString("path: /data/run_01"));
        QCOMPARE(d.label("savePathLbl")->toolTip(), QString("/data/run_01"));
        d.view.onSavePathUpdated("");
        QCOMPARE(d.label("savePathLbl")->text(), QString());
        QCOMPARE(d.label("savePathLbl")->toolTip(), QString());
    }

    // Clicks drive the model's state, and each save button emits saveRequest with its own option.
    void buttonsAndDriverNotice()
    {
        Dock d;
        d.add("CMira0042", 1);
        QSignalSpy save(&d.view, &DeviceConfigView::saveRequest);
        d.button("connectBtn")->click();
        QCOMPARE(d.model->getState(), DeviceConfigModel::Connected);
        QCOMPARE(d.button("connectBtn")->text(), QString("Disconnect"));
        d.button("setupAndSaveBtn")->click();
        d.button("quickSaveBtn")->click();
        QCOMPARE(save.size(), 2);
        QCOMPARE(save[0].at(0).value<DcvSaveOptions_t>(), DcvSetupAndSave);
        QCOMPARE(save[1].at(0).value<DcvSaveOptions_t>(), DcvQuickSave);
        d.button("connectBtn")->click();
        QCOMPARE(d.model->getState(), DeviceConfigModel::Idle);

        // The driver notice hides the device list until a device is added, which hides the notice
        // again.
        d.view.onDriverInstalling();
        QVERIFY(!d.label("driverLabel")->isHidden());
        QVERIFY(d.list()->isHidden());
        d.add("CTessa0107");
        QVERIFY(d.label("driverLabel")->isHidden());
        QVERIFY(!d.list()->isHidden());

        // Renders a populated, connected dock and saves it as an image under TEST_ARTIFACTS_DIR,
        // then returns the model to Idle.
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        d.view.resize(1000, 86);
        d.model->setState(DeviceConfigModel::Connected);
        d.view.onCompensationChecked(2);
        d.view.setEstimateBitRate("2.00 MB/s");
        d.view.onSavePathUpdated("/home/lab/TWK/run_01");
        QVERIFY(d.view.grab().save(QString(TEST_ARTIFACTS_DIR) + "/shell_devicedock.png"));
        d.model->setState(DeviceConfigModel::Idle);
    }
};

// QTEST_MAIN rather than the GUI-less variant, since the test creates widgets.
QTEST_MAIN(TestDeviceDock)
#include "tst_devicedock.moc"
