// Recording from the real main window on the simulated four-channel amplifier:
// starting and stopping, failures, and the files every way a recording can end
// leaves behind.
#include "acquisition/display/PlotTab.h"
#include "acquisition/display/RealTimePlot.h"
#include "acquisition/shell/ActMoment.h"
#include "common/testsupport/FileSizeLimit.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_recording.h"

#include <QSignalSpy>
#include <QThreadPool>

class TestRecordingWindow : public QObject
{
    Q_OBJECT

    session::Folder folder;
    QTemporaryDir recordings;

    QString home() const { return folder.homePath(); }

private slots:
    void initTestCase()
    {
        folder.setUp();
        QVERIFY(recordings.isValid());
    }
    void cleanupTestCase() { folder.tearDown(); }
    void cleanup() { QThreadPool::globalInstance()->setMaxThreadCount(100); }

    void quickSaveStartsAndStops()
    {
        session::clearLabBooks(home());
        storeRecordingSettings(recordings.path() + "/", "quick", 0);
        // A busy machine may lose samples: the box answered, not waited for.
        ScriptedSeam seam;
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        QSignalSpy disabled(&w, &MainWindow::disableForSaving);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));

        QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(w.getModel()->isRecording());
        QVERIFY(w.getRecordingWriter());
        writeNote(w, "quick");
        const QString folderPath = w.getRecordingWriter()->getSavePath();
        QVERIFY(folderPath.startsWith(recordings.path() + "/quick"));
        QVERIFY(!controlsEnabled(w));
        QCOMPARE(disabled.last().at(0).toBool(), true);
        QVERIFY(QFile::exists(folderPath + "quick_lab_book.txt"));

        QTest::qWait(200);
        QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(!w.getModel()->isRecording());
        QVERIFY(!w.getRecordingWriter());
        QVERIFY(controlsEnabled(w));
        QCOMPARE(disabled.last().at(0).toBool(), false);
        QVERIFY(QFile::exists(folderPath + "quick_000.dat"));
        // The finished writer is deleted soon after.
        QTRY_COMPARE(w.finishedWritersCount(), 0);
        session::disconnect(w);
        QCOMPARE(session::sessionLabBook(home()).count("_Stopped recording"), 1);
    }

    // Ctrl+G held down for a second: the window system repeats the press
    // every 40 ms (each repeat a release and a press, both marked
    // auto-repeated) until the key goes up. Only the first press is an act:
    // one recording starts and runs on; the next press of the key stops it.
    void aHeldCtrlGIsOneAct()
    {
        storeRecordingSettings(recordings.path() + "/", "held", 0);
        ScriptedSeam seam;
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        DeviceConfigModel *model = w.getModel();
        QSignalSpy started(model, &DeviceConfigModel::recordingStart);
        QSignalSpy stopped(model, &DeviceConfigModel::recordingStop);
        QWindow *window = w.windowHandle();
        const auto key = [window](QEvent::Type type, int code, bool repeated) {
            qt_handleKeyEvent(window, type, code, Qt::ControlModifier, QString(), repeated);
        };

        key(QEvent::KeyPress, Qt::Key_Control, false);
        key(QEvent::KeyPress, Qt::Key_G, false);
        QTest::qWait(500);
        for (int i = 0; i < 12; ++i) {
            key(QEvent::KeyRelease, Qt::Key_G, true);
            key(QEvent::KeyPress, Qt::Key_G, true);
            QTest::qWait(40);
        }
        key(QEvent::KeyRelease, Qt::Key_G, false);
        QTest::qWait(200);
        QCOMPARE(started.size(), 1);
        QCOMPARE(stopped.size(), 0);
        QVERIFY(model->isRecording());

        key(QEvent::KeyPress, Qt::Key_G, false);
        key(QEvent::KeyRelease, Qt::Key_G, false);
        key(QEvent::KeyRelease, Qt::Key_Control, false);
        QVERIFY(!model->isRecording());
        QCOMPARE(started.size(), 1);
        QCOMPARE(stopped.size(), 1);
        session::disconnect(w);
    }

    // Ctrl+G handled three seconds after the window system stamped it (the
    // window busy meanwhile): the recording's lab book names the start's
    // act, the stamp, not the moment the window came to it.
    void aStartStampedBeforeItIsHandled()
    {
        storeRecordingSettings(recordings.path() + "/", "stamped", 0);
        ScriptedSeam seam;
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Stamps of the computer's clock, as the window system's are.
        struct Stamps {
            Stamps() { ActMoment::useStamps(true); }
            ~Stamps() { ActMoment::useStamps(false); }
        } stamps;
        const qint64 stampMs = SeamClock::steadyMs() - 3000;
        QVERIFY(qt_sendShortcutOverrideEvent(w.windowHandle(), ulong(quint32(quint64(stampMs))), Qt::Key_G,
                                             Qt::ControlModifier));
        QVERIFY(w.getModel()->isRecording());
        const QString folderPath = w.getRecordingWriter()->getSavePath();
        const QDateTime act = QDateTime::fromMSecsSinceEpoch(w.getModel()->startedAt().wallMs);
        QVERIFY(act.msecsTo(QDateTime::currentDateTime()) >= 3000);
        QTest::keyClick(&w, Qt::Key_G, Qt::ControlModifier);
        QVERIFY(!w.getModel()->isRecording());
        const QString book = session::readAll(folderPath + "stamped_lab_book.txt");
        const QString started = "Started recording: " + QLocale::c().toString(act, "ddd MMM d hh:mm:ss yyyy");
        QVERIFY2(book.contains(started), qPrintable(QString("%1 in:\n%2").arg(started, book)));
        session::disconnect(w);
    }

    void setUpDialogCancelled()
    {
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Rejected);
        w.onSaveRequest(DcvSetupAndSave);
        QVERIFY(!w.getModel()->isRecording());
        QVERIFY(controlsEnabled(w));
        QVERIFY(seam.shown.isEmpty());
        QVERIFY(seam.unexpected.isEmpty());
    }

    void unwritableFolder()
    {
        // A folder path under a plain file cannot be made, whoever runs the test.
        QFile blocker(recordings.path() + "/blocker");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        storeRecordingSettings(blocker.fileName() + "/", "run", 0);
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        QSignalSpy disabled(&w, &MainWindow::disableForSaving);
        ScriptedSeam seam;
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(!w.getModel()->isRecording());
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(seam.shown[0].title, QString("Couldn't create save file"));
        QCOMPARE(seam.shown[0].text,
                 QString("You can try reducing file name length or checking you have write permissions.\n"
                         "It's also possible that you do not have enough space on your disk."));
        QVERIFY(controlsEnabled(w));
        QVERIFY(disabled.isEmpty());
        QCOMPARE(w.finishedWritersCount(), 0);
    }

    // A name whose files would pass the file system's limit is refused with
    // that reason before anything is written.
    void nameTooLong()
    {
        const QString name(242, 'n'); // "_CH004_000.abf" makes 256 bytes
        storeRecordingSettings(recordings.path() + "/", name, 2);
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        ScriptedSeam seam;
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(!w.getModel()->isRecording());
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("Couldn't create save file"));
        QCOMPARE(seam.shown[0].text, QString("The name is too long: a file of this recording would have a name of "
                                             "256 bytes, more than the 255 a file name can have.\n"
                                             "Please choose a shorter name."));
        QVERIFY(!QFileInfo::exists(recordings.path() + "/" + name));
        QVERIFY(controlsEnabled(w));
    }

    // Every current channel switched off on the plots: an ABF recording
    // would keep nothing (its files are the current channels'), so it is
    // refused with that reason before anything is written; raw data keep
    // the voltage alone.
    void noCurrentChannel_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("records");
        QTest::newRow("abf") << 2 << false;
        QTest::newRow("dat") << 0 << true;
    }
    void noCurrentChannel()
    {
        QFETCH(int, format);
        QFETCH(bool, records);
        const QString name = QStringLiteral("off_") + QTest::currentDataTag();
        storeRecordingSettings(recordings.path() + "/", name, format);
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        const DeviceConnection *c = w.getConnection();
        for (int channel = 0; channel < Channels; ++channel)
            c->plotTab->getPlots()[channel]->getChOnButton()->click();
        QCOMPARE(c->plotTab->getOffedChannels().mid(0, Channels), QVector<bool>(Channels, true));
        ScriptedSeam seam;
        w.onSaveRequest(DcvQuickSave);
        QCOMPARE(w.getModel()->isRecording(), records);
        if (records) {
            QVERIFY(seam.shown.isEmpty());
            w.onSaveRequest(DcvQuickSave);
            QVERIFY(!w.getModel()->isRecording());
            QVERIFY(QFile::exists(recordings.path() + "/" + name + "/" + name + "_000.dat"));
            return;
        }
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Warning);
        QCOMPARE(seam.shown[0].title, QString("Couldn't create save file"));
        QCOMPARE(seam.shown[0].text, QString("No current channel to record: ABF files hold one current channel each, "
                                             "with the voltage, so nothing would be kept.\n"
                                             "DAT and CSV files keep the voltage alone."));
        QVERIFY(!QFileInfo::exists(recordings.path() + "/" + name));
        QVERIFY(controlsEnabled(w));
        QCOMPARE(w.finishedWritersCount(), 0);
    }

    void writeError()
    {
        session::clearLabBooks(home());
        storeRecordingSettings(recordings.path() + "/", "failing", 0);
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        writeNote(w, "failing");
        ScriptedSeam seam;
        QSignalSpy disabled(&w, &MainWindow::disableForSaving);
        emit writer->errorSaving("DAT: Write raw data failed.");
        QTRY_COMPARE(seam.shown.size(), 1);
        QVERIFY(!w.getModel()->isRecording());
        QVERIFY(controlsEnabled(w));
        QCOMPARE(disabled.last().at(0).toBool(), false);
        QCOMPARE(seam.shown[0].title, QString("The following error was detected while recording data:"));
        QVERIFY(seam.shown[0].text.startsWith("DAT: Write raw data failed.\nPlease report this error to "));
        QVERIFY(seam.shown[0].text.endsWith("(if needed move the files to a remote location after the recording\nhas ended)."));

        // The writer's automatic stop, queued before the error was handled, starts nothing.
        emit writer->onAutoStop();
        QTest::qWait(50);
        QVERIFY(!w.getModel()->isRecording());
        session::disconnect(w);
        QCOMPARE(session::sessionLabBook(home()).count("_Stopped recording"), 1);
    }

    // A disk that fills while recording, in each format: the box says what
    // failed in the format's words, then the file (the first one to fail)
    // and the system's reason, before the figure of what the files lack.
    void fullDiskNamesTheFile_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("failed");
        QTest::addColumn<QString>("file");
        QTest::newRow("dat") << int(DataWriterFactory::Dat) << "DAT: Write raw data failed." << "_000.dat";
        QTest::newRow("csv") << int(DataWriterFactory::Csv) << "CSV: Write raw data failed." << "_000.csv";
        QTest::newRow("abf") << int(DataWriterFactory::Abf) << "ABF: Write raw data failed." << "_CH001_000.abf";
    }
    void fullDiskNamesTheFile()
    {
        QFETCH(int, type);
        QFETCH(QString, failed);
        QFETCH(QString, file);
        session::clearLabBooks(home());
        const QString name = QStringLiteral("full_") + QTest::currentDataTag();
        storeRecordingSettings(recordings.path() + "/", name, type);
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        QVERIFY(chooseRate(w, "50 kHz", 50000));
        ScriptedSeam seam;
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath() + name + file;
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, 30000);
        {
            // The data files soon reach it; the other files stay far below.
            FileSizeLimit limit(rlim_t(QFileInfo(path).size() + 200000));
            QVERIFY(limit.isSet());
            QTRY_VERIFY_WITH_TIMEOUT(!seam.shown.isEmpty(), 60000);
        }
        QCOMPARE(seam.shown[0].title, QString("The following error was detected while recording data:"));
        QVERIFY2(seam.shown[0].text.startsWith(failed + "\n" + path + ": File too large\n"),
                 qPrintable(seam.shown[0].text));
        QVERIFY(!w.getModel()->isRecording());
        session::disconnect(w);
    }

    void automaticStop()
    {
        session::clearLabBooks(home());
        storeRecordingSettings(recordings.path() + "/", "auto", 0);
        ScriptedSeam seam;
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        w.onSaveRequest(DcvQuickSave);
        DataWriter *first = w.getRecordingWriter();
        writeNote(w, "automatic");
        // Stopped by hand while its automatic stop is on its way: no new recording.
        emit first->onAutoStop();
        w.onSaveRequest(DcvQuickSave);
        QTest::qWait(50);
        QVERIFY(!w.getModel()->isRecording());

        // A recording's own automatic stop ends it as a stop request does.
        w.onSaveRequest(DcvQuickSave);
        DataWriter *second = w.getRecordingWriter();
        QVERIFY(second && w.getModel()->isRecording());
        emit second->onAutoStop();
        QTRY_VERIFY(!w.getModel()->isRecording());
        QVERIFY(controlsEnabled(w));
        session::disconnect(w);
        QCOMPARE(session::sessionLabBook(home()).count("_Stopped recording"), 2);
    }

    // Only an ABF recording takes the lab book's entries as tags and resolves
    // a pending placeholder when it stops.
    void placeholdersAndTags_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<bool>("resolved");
        QTest::newRow("raw") << 0 << false;
        QTest::newRow("abf") << 2 << true;
    }
    void placeholdersAndTags()
    {
        QFETCH(int, format);
        QFETCH(bool, resolved);
        storeRecordingSettings(recordings.path() + "/", QString("tags%1").arg(format), format);
        ScriptedSeam seam;
        MainWindow w;
        QVERIFY(session::connectTo(w, Amplifier));
        w.onSaveRequest(DcvQuickSave);
        const QString path = w.getRecordingWriter()->getSavePath();
        writeNote(w, "first pore");
        writeNote(w, QString()); // marks the moment of a note still to be typed
        LabBookView *view = w.getConnection()->labBookView;
        QVERIFY(view->isPlaceholderPending());
        QTest::qWait(100);
        w.onSaveRequest(DcvQuickSave);
        QCOMPARE(!view->isPlaceholderPending(), resolved);
        session::disconnect(w);

        const AbfFolder abf(path);
        QVERIFY(abf.readable);
        QCOMPARE(abf.entries.size(), format == 2 ? Channels : 0);
        QCOMPARE(abf.tags > 0, format == 2);
    }

    void endings_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("format");
        for (const char *ending : {"disconnect", "removal", "close", "close after stop"}) {
            QTest::newRow(qPrintable(QString(ending) + ", raw")) << ending << 0;
            QTest::newRow(qPrintable(QString(ending) + ", abf")) << ending << 2;
        }
    }
    void endings()
    {
        QFETCH(QString, ending);
        QFETCH(int, format);
        session::clearLabBooks(home());
        storeRecordingSettings(recordings.path() + "/", "end", format);
        QString path;
        quint64 written = 0;
        {
            ScriptedSeam seam;
            MainWindow w;
            QVERIFY(session::connectTo(w, Amplifier));
            w.onSaveRequest(DcvQuickSave);
            DataWriter *writer = w.getRecordingWriter();
            QVERIFY(writer);
            path = writer->getSavePath();
            connect(w.getModel(), &DeviceConfigModel::recordingStop, this, [&] { written = writer->getWrittenSamples(); });
            writeNote(w, "before the end");
            QTRY_VERIFY(writer->getWrittenSamples() > 2000);
            if (ending == "disconnect") {
                // The dock's button is locked while recording; the link-loss dialog's is not.
                w.getModel()->disconnectDevice();
            } else if (ending == "removal") {
                w.getModel()->removeDevice(Amplifier);
                QCOMPARE(session::indexOf(w, Amplifier), -1);
            } else if (ending == "close") {
                w.close();
            } else {
                w.onSaveRequest(DcvQuickSave);
                QTest::qWait(100);
                w.close();
            }
            QVERIFY(!w.getConnection());
            QVERIFY(!w.getModel()->isRecording());
        }
        QVERIFY(written > 2000);
        const QString book = session::sessionLabBook(home());
        QCOMPARE(book.count("_Stopped recording"), 1);
        QVERIFY(book.contains("before the end"));

        if (format == 0) {
            QFile data(path + "end_000.dat");
            QCOMPARE(data.size(), qint64(written) * (Channels + 1) * qint64(sizeof(float)));
        } else {
            const AbfFolder abf(path);
            QVERIFY(abf.readable);
            QCOMPARE(abf.entries, QVector<qint64>(Channels, qint64(2 * written)));
            for (qint64 spare : abf.spare)
                QVERIFY(spare >= 0);
            // Tags are written when the files are closed: the note is among them.
            QVERIFY(abf.tags > 0);
        }
    }
};

QTEST_MAIN(TestRecordingWindow)
#include "tst_recordingwindow.moc"
