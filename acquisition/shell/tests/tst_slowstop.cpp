// A recording's stop that takes long (a writer that cannot keep up, a disk
// that does not answer, a stream held back) in the real main window on the
// simulated four-channel amplifier: the window answers throughout, the
// progress counts down, and what is asked meanwhile (a close, Ctrl+C, a
// disconnect, a link loss, a note) neither holds the stop nor goes into the
// stopped recording: it comes after it.
#include "acquisition/shell/ActMoment.h"
#include "acquisition/shell/AfterStop.h"
#include "acquisition/shell/StopProgress.h"
#include "acquisition/shell/StopStep.h"
#include "common/testsupport/AbfWriter.h"
#include "common/testsupport/MessageLog.h"
#include "common/widgets/QuitSignals.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_recording.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <csignal>
#include <thread>

namespace {

// Notes a box that shows while a stop is under way: its loop would hold the
// stop until the box is read. (A hook, not a subclass of the seam: the
// device's thread sleeps through the seam while the window stands.)
struct BoxesInAStop {
    bool seen = false;
    BoxesInAStop(ScriptedSeam &seam, const DeviceConfigModel *model)
    {
        seam.onMessage = [this, model] { seen = seen || AfterStop::instance().isStopping() || model->isStopping(); };
    }
};

} // namespace

class TestSlowStop : public QObject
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

    // The writer falls three seconds behind and says it cannot keep up; the
    // stop that this brings writes every packet made before it, with the
    // window's event loop answering throughout: its 50 ms timer paces the
    // writer (a held loop would leave it without a tick), the stop's
    // progress counts the seconds left down, the controls stay locked, the
    // user's typing and a second stop (Ctrl+G) do nothing, and the box
    // comes once the files are finished. A disconnect asked during the stop
    // waits for it and for its box, then ends the link; Ctrl+C or a close of
    // the window as the window system asks for it waits for the stop, then
    // ends the program without the box (the run log says it).
    void stopAnswersWhileWriting_data()
    {
        QTest::addColumn<QString>("during");
        QTest::newRow("cannot keep up") << "";
        // The quit they ask for is spent at the end of the test.
        QTest::newRow("Ctrl+C during the stop") << "Ctrl+C";
        QTest::newRow("window closed during the stop") << "close";
        QTest::newRow("disconnect during the stop") << "disconnect";
        // The teardown that follows waits for the stop and its box as well.
        QTest::newRow("link ends by itself during the stop") << "link ends";
    }
    void stopAnswersWhileWriting()
    {
        QFETCH(QString, during);
        const QString name = "behind_" + QString(during).remove('+');
        HoldingWindow w;
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ScriptedSeam seam;
        BoxesInAStop inAStop(seam, w.getModel());
        Held *held = startHeld(w, recordings.path() + "/", name, DataWriterFactory::Csv);
        QVERIFY(held);
        DataWriter *writer = w.getRecordingWriter();
        const QString path = writer->getSavePath();
        const QString file = path + name + "_000.csv";
        DeviceConfigModel *model = w.getModel();
        QLineEdit *note = w.getConnection()->labBookView->noteEdit();
        note->clear();
        const bool ends = during == "Ctrl+C" || during == "close";
        MessageLog log;
        QTimer timer;
        // The writer's figures at the end of the stop (it may go with the window after it).
        quint64 written = 0;
        quint64 offered = 0;
        quint64 headSkipped = 0;
        int missedTicks = -1;
        int pacedBatches = 0;
        int boxesAtStop = -1;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] {
            written = writer->getWrittenSamples();
            offered = held->offered.load();
            headSkipped = writer->headSkipped();
            missedTicks = held->missedTicks();
            pacedBatches = held->pacedBatches();
            boxesAtStop = seam.shown.size();
            timer.stop(); // the writer may go with the window from here on
        });
        int boxesAtTeardown = -1;
        connect(w.getConnection()->settingsDock, &QObject::destroyed, this,
                [&] { boxesAtTeardown = seam.shown.size(); });

        // What each tick during the stop found.
        int stopTicks = 0;
        QStringList progress;
        bool unlocked = false;
        bool typed = false;
        bool torn = false;
        bool asked = false;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            held->tick();
            if (!model->isStopping())
                return;
            if (stopTicks++ == 0) {
                // Before the progress shows: what the user does acts on nothing.
                QTest::keyClicks(note, "typed");
                w.onSaveRequest(DcvQuickSave);
            }
            torn = torn || !w.getConnection();
            unlocked = unlocked || (!torn && controlsEnabled(w));
            typed = typed || !note->text().isEmpty();
            StopProgress *shown = w.getStopProgress();
            if (!shown || !shown->isVisible())
                return;
            progress << shown->text();
            if (asked)
                return;
            asked = true;
            QTest::keyClicks(note, "typed");
            if (during == "Ctrl+C")
                QuitSignals::endAsClosed(w);
            else if (during == "close")
                w.windowHandle()->close(); // as the window manager's close button does
            else if (during == "disconnect")
                model->disconnectDevice(); // as the link-loss dialog's button does
            else if (during == "link ends") {
                // The producer stops and its reader wakes: the manager ends on its own thread.
                Device *device = w.getConnection()->device;
                device->stop();
                device->getBuffer().releaseFilled();
            }
        });
        timer.start();

        QTRY_VERIFY_WITH_TIMEOUT(boxesAtStop >= 0, 60000);
        if (ends)
            QTRY_VERIFY(!w.isVisible());
        else
            QTRY_COMPARE(seam.shown.size(), 1);
        QCOMPARE(missedTicks, 0);
        QVERIFY(pacedBatches > 10);
        QVERIFY(stopTicks > pacedBatches / 2);
        QVERIFY(!unlocked);
        QVERIFY(!typed);
        QVERIFY(!torn);
        QCOMPARE(boxesAtStop, 0);
        const QString title("The following error was detected while recording data:");
        const QString error("Recording cannot keep up with the data stream.");
        QCOMPARE(log.count(title + " " + error), 1);
        if (!ends) {
            QCOMPARE(seam.shown[0].title, title);
            QVERIFY(seam.shown[0].text.startsWith(error + "\n"));
        }
        QVERIFY(!model->isRecording());

        // The seconds left, shown from the start of the stop down to its end.
        QVERIFY(!progress.isEmpty());
        QVector<int> seconds;
        const QRegularExpression left("^Writing the recording's last seconds to disk\\.\nLeft to write: (\\d+) s$");
        for (const QString &text : qAsConst(progress)) {
            const QRegularExpressionMatch m = left.match(text);
            QVERIFY2(m.hasMatch(), qPrintable(text));
            seconds << m.captured(1).toInt();
        }
        QVERIFY2(seconds.first() >= 2, qPrintable(progress.first()));
        for (int i = 1; i < seconds.size(); ++i)
            QVERIFY(seconds[i] <= seconds[i - 1]);
        QVERIFY(seconds.last() < seconds.first());

        // Every packet offered is in the file but those sampled before the
        // start (offered while the start was placed) and those sampled after
        // the stop (offered while the device placed the stop: held, not
        // written); what the stream dropped while the writer held it back
        // is said.
        QVERIFY(offered > 0);
        QVERIFY2(written + headSkipped <= offered,
                 qPrintable(QString("written %1 + skipped %2, offered %3").arg(written).arg(headSkipped).arg(offered)));
        const quint64 made = model->recordingUntil() - model->recordingFrom();
        // A link that ends leaves what the amplifier's ring still held
        // unread, and what it sampled up to the stop and never sent.
        if (during == "link ends")
            QVERIFY(written + model->recordingLeftOut() >= made);
        else
            QCOMPARE(written, made);
        const QByteArray csv = session::readAll(file).toLatin1();
        QCOMPARE(quint64(csv.count('\n')), 1 + written);
        if (model->recordingLeftOut() > 0) {
            const QString said = DeviceConfigModel::leftOutText(model->recordingLeftOut(), model->getFrequency(),
                                                                model->recordingLeftOutAtLeast());
            QCOMPARE(log.count(said), 1);
            if (!ends)
                QVERIFY(seam.shown[0].text.contains(said + "\n"));
        }

        QVERIFY(asked);
        if (ends) {
            // The close it asked for comes after the stop, without a box: the window goes.
            QVERIFY(!w.getConnection());
            QCOMPARE(boxesAtTeardown, 0);
            // The quit it asked for is spent, for the tests after this one.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            QCoreApplication::exec();
        } else if (during == "disconnect" || during == "link ends") {
            QTRY_VERIFY(!w.getConnection());
            QCOMPARE(boxesAtTeardown, 1);
            QVERIFY(w.isVisible());
            // The stop did not take the link's end back: it can connect again.
            QCOMPARE(model->getState(), DeviceConfigModel::Idle);
            QCOMPARE(session::connectButton(w)->text(), QString("Connect"));
            // Finished once, then deleted.
            QTRY_COMPARE(w.finishedWritersCount(), 0);
        } else {
            QTRY_VERIFY(controlsEnabled(w));
            QVERIFY(!model->isRecording()); // the second stop started nothing
            session::disconnect(w);
        }
        QCOMPARE(seam.shown.size(), ends ? 0 : 1);
        QVERIFY(!inAStop.seen);
    }

    // The amplifier unplugged during a slow stop of an ABF recording, and a
    // note written meanwhile: the files are finished once the writer is
    // done, the progress counts on, the link-loss dialog comes after the
    // stop; neither the note nor the loss is in the recording's lab book or
    // its tags: the session lab book has both, outside the recording.
    void unpluggedDuringASlowStop()
    {
        session::clearLabBooks(home());
        BusPlug replug(session::amplifier(Amplifier));
        QVERIFY(replug.amplifier);
        HoldingWindow w;
        ScriptedSeam seam;
        BoxesInAStop inAStop(seam, w.getModel());
        DeviceConfigModel *model = w.getModel();
        bool stopOver = false;
        int dialogs = 0;
        bool dialogDuringStop = false;
        seam.answerDialog(QDialog::Rejected, [&](QDialog *d) {
            dialogs += d->windowTitle() == "Warning";
            dialogDuringStop = dialogDuringStop || model->isStopping() || !stopOver;
        });
        Held *held = startHeld(w, recordings.path() + "/", "unplugged", DataWriterFactory::Abf);
        QVERIFY(held);
        DataWriter *writer = w.getRecordingWriter();
        const QString path = writer->getSavePath();
        writeNote(w, "before the stop");
        quint64 written = 0;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] {
            stopOver = true;
            written = writer->getWrittenSamples();
        });

        QTimer timer;
        QStringList afterUnplug;
        bool unplugged = false;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            held->tick();
            StopProgress *shown = w.getStopProgress();
            if (!model->isStopping() || !shown)
                return;
            if (!unplugged) {
                unplugged = true;
                writeNote(w, "during the stop");
                replug.unplug();
            } else if (afterUnplug.isEmpty() || afterUnplug.last() != shown->text()) {
                afterUnplug << shown->text();
            }
        });
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(stopOver, 60000);
        timer.stop();
        QTRY_COMPARE_WITH_TIMEOUT(dialogs, 1, 10000);
        QVERIFY(replug.isOut());
        QVERIFY(!dialogDuringStop);
        QVERIFY2(afterUnplug.size() >= 2, qPrintable(afterUnplug.join(" | ")));
        QCOMPARE(seam.shown.size(), 1);
        QVERIFY(seam.shown[0].text.startsWith("Recording cannot keep up with the data stream.\n"));
        QVERIFY(!inAStop.seen);

        const QString book = session::readAll(path + "unplugged_lab_book.txt");
        QVERIFY(book.contains("'before the stop'"));
        QVERIFY(!book.contains("during the stop"));
        QVERIFY(!book.contains("USB connection lost"));
        const QString sessionBook = session::sessionLabBook(home());
        QVERIFY(sessionBook.contains(", Not Recording, Written Note, 'during the stop'"));
        QVERIFY(sessionBook.contains(", Not Recording, Written Note, 'USB connection lost'"));
        QVERIFY(sessionBook.indexOf("USB connection lost") < sessionBook.indexOf("_Stopped recording"));

        QTRY_VERIFY(AbfFolder(path).readable && AbfFolder(path).tags == Channels);
        for (const QString &name : QDir(path).entryList({"*.abf"}, QDir::Files)) {
            const AbfFileContent file(path + name);
            QCOMPARE(file.values.size(), 2 * qint64(written));
            QCOMPARE(file.tagComments().size(), 1);
            QVERIFY(file.tagComments()[0].startsWith("before the stop"));
            QVERIFY(file.tagTimes()[0] < 2 * qint64(written));
        }
        session::disconnect(w);
    }

    // A stop whose disk does not answer (a write that never returns): after
    // a while without a write the progress says so, with the folder, and
    // offers to end the program without the rest; the stop goes on waiting
    // until the user chooses, and ends as usual once the disk answers.
    void stalledDiskCanEnd_data()
    {
        QTest::addColumn<bool>("endChosen");
        QTest::newRow("the user ends it") << true;
        QTest::newRow("the disk answers again") << false;
    }
    void stalledDiskCanEnd()
    {
        QFETCH(bool, endChosen);
        const QString name = endChosen ? "stalled_end" : "stalled_on";
        HoldingWindow w;
        ScriptedSeam seam;
        BoxesInAStop inAStop(seam, w.getModel());
        Held *held = startHeld(w, recordings.path() + "/", name, DataWriterFactory::Csv);
        QVERIFY(held);
        DataWriter *writer = w.getRecordingWriter();
        const QString path = writer->getSavePath();
        DeviceConfigModel *model = w.getModel();
        quint64 written = 0;
        bool stopOver = false;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] {
            stopOver = true;
            written = writer->getWrittenSamples();
        });

        QTimer timer;
        QString stalledText;
        bool answeredAgain = false;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            held->tick();
            StopProgress *shown = w.getStopProgress();
            if (!model->isStopping() || !shown)
                return;
            if (!held->isStuck() && stalledText.isEmpty()) {
                held->stick();
            } else if (shown->isStalled() && stalledText.isEmpty()) {
                stalledText = shown->text();
                QVERIFY(shown->endButton()->isVisible());
                if (endChosen) {
                    QTest::mouseClick(shown->endButton(), Qt::LeftButton);
                } else {
                    held->unstick();
                }
            } else if (!stalledText.isEmpty() && !shown->isStalled()) {
                answeredAgain = true;
            }
        });
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(stopOver, 60000);
        timer.stop();
        QVERIFY2(stalledText.startsWith(QString("Nothing has been written to \"%1\" for 1 s: its disk does not "
                                                "answer.\nLeft to write: ")
                                            .arg(path)),
                 qPrintable(stalledText));
        QVERIFY(stalledText.contains("Ending the program now loses the last "));
        if (endChosen) {
            QCOMPARE(w.endsAsked.size(), 1);
            QVERIFY(w.endsAsked[0].startsWith(path + " "));
            QVERIFY(w.endsAsked[0].section(' ', -1).toULongLong() > 0);
        } else {
            QVERIFY(w.endsAsked.isEmpty());
            QVERIFY(answeredAgain);
        }
        // Waited for all the same: the file is whole.
        const QByteArray csv = session::readAll(path + name + "_000.csv").toLatin1();
        QCOMPARE(quint64(csv.count('\n')), 1 + written);
        QCOMPARE(written, model->recordingUntil() - model->recordingFrom());
        QTRY_COMPARE(seam.shown.size(), 1); // the box of the queue that filled
        QVERIFY(!inAStop.seen);
        session::disconnect(w);
    }

    // A disk that stops answering while the recording runs: the writer's
    // queue fills, and "cannot keep up" stops the recording seconds after
    // the last write. The offer to end comes once the stalled time has
    // passed since that write, not since the stop began, and says the
    // seconds since it, with what is left to write.
    void stalledCountsFromTheLastWrite_data()
    {
        QTest::addColumn<int>("stalledMs");
        QTest::newRow("passed when the progress shows") << HoldingWindow::StalledMs;
        QTest::newRow("reached during the stop") << 5000;
    }
    void stalledCountsFromTheLastWrite()
    {
        QFETCH(int, stalledMs);
        const QString name = QString("stalled_before_%1").arg(stalledMs);
        HoldingWindow w;
        w.stalledMs = stalledMs;
        ScriptedSeam seam;
        BoxesInAStop inAStop(seam, w.getModel());
        Held *held = startHeld(w, recordings.path() + "/", name, DataWriterFactory::Csv);
        QVERIFY(held);
        held->letGo();
        const QString path = w.getRecordingWriter()->getSavePath();
        DeviceConfigModel *model = w.getModel();
        QElapsedTimer stop;
        connect(model, &DeviceConfigModel::recordingStopping, this, [&] { stop.start(); });
        QTimer timer;
        bool stopOver = false;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] {
            stopOver = true;
            timer.stop(); // the writer may go with the window from here on
        });
        int ticks = 0;
        QString stalledText;
        qint64 sinceWrite = -1;
        qint64 intoTheStop = -1;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            held->tick();
            // Written for a second, then the disk no longer answers.
            if (++ticks == 1000 / StopStep::TickMs)
                held->stick();
            StopProgress *shown = w.getStopProgress();
            if (!shown || !shown->isStalled() || !stalledText.isEmpty())
                return;
            stalledText = shown->text();
            sinceWrite = held->msSinceLastWrite();
            intoTheStop = stop.elapsed();
            held->unstick();
        });
        timer.start();
        QTRY_VERIFY_WITH_TIMEOUT(stopOver, 60000);
        QVERIFY2(!stalledText.isEmpty(), "the end was not offered");
        QVERIFY2(sinceWrite - intoTheStop >= 1000, qPrintable(QString::number(sinceWrite - intoTheStop)));
        QVERIFY2(intoTheStop < stalledMs, qPrintable(QString::number(intoTheStop)));
        QVERIFY(sinceWrite >= stalledMs);
        const QRegularExpression said(
            QString("^Nothing has been written to \"%1\" for (\\d+) s: its disk does not answer\\.\n"
                    "Left to write: \\d+ s\n")
                .arg(QRegularExpression::escape(path)));
        const QRegularExpressionMatch m = said.match(stalledText);
        QVERIFY2(m.hasMatch(), qPrintable(stalledText));
        // Worked out a step before it was read.
        const qint64 seconds = m.captured(1).toLongLong();
        QVERIFY2(seconds == sinceWrite / 1000 || seconds == sinceWrite / 1000 - 1,
                 qPrintable(QString("%1 s said, %2 ms since the last write").arg(seconds).arg(sinceWrite)));
        QTRY_COMPARE(seam.shown.size(), 1);
        QVERIFY(seam.shown[0].text.startsWith("Recording cannot keep up with the data stream.\n"));
        QVERIFY(!inAStop.seen);
        session::disconnect(w);
    }

    // "Cannot keep up" while a modal box of the program is open (the About
    // box, the device details): the stop runs inside the box's loop, and
    // its disk then no longer answers. The user's input, through the window
    // system as it comes: the progress's button ends the program, Escape
    // closes the box, and a close of the window asked then waits for the
    // stop and ends the program without the stop's box, as any other.
    void stopUnderAModalBox()
    {
        HoldingWindow w;
        ScriptedSeam seam;
        BoxesInAStop inAStop(seam, w.getModel());
        Held *held = startHeld(w, recordings.path() + "/", "under_a_box", DataWriterFactory::Csv);
        QVERIFY(held);
        DeviceConfigModel *model = w.getModel();
        QMessageBox box(QMessageBox::Information, "About", "Corvida Data Reader", QMessageBox::Ok, &w);
        bool boxAtTheStop = false;
        connect(model, &DeviceConfigModel::recordingStopping, this, [&] { boxAtTheStop = box.isVisible(); });
        bool stopOver = false;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] { stopOver = true; });

        QTimer timer;
        bool tried = false;
        bool boxClosed = false;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (stopOver) {
                // A box the user could not close would hold the test.
                if (box.isVisible())
                    box.reject();
                return;
            }
            held->tick();
            StopProgress *shown = w.getStopProgress();
            if (!shown || !shown->isVisible() || tried)
                return;
            if (!held->isStuck()) {
                held->stick();
                return;
            }
            if (!shown->isStalled())
                return;
            tried = true;
            QPushButton *end = shown->endButton();
            QTest::mouseClick(shown->windowHandle(), Qt::LeftButton, {}, end->mapTo(shown, end->rect().center()));
            QTest::keyClick(box.windowHandle(), Qt::Key_Escape);
            boxClosed = !box.isVisible();
            w.windowHandle()->close(); // as the window manager's close button does
            held->unstick(); // whatever came through
        });
        timer.start();
        box.exec();
        QVERIFY(boxAtTheStop);
        QVERIFY(tried);
        QCOMPARE(w.endsAsked.size(), 1);
        QVERIFY(boxClosed);
        QVERIFY(stopOver);
        QTRY_VERIFY(!w.isVisible());
        timer.stop();
        QCOMPARE(seam.shown.size(), 0);
        QVERIFY(!inAStop.seen);
        // The quit it asked for is spent, for the tests after this one.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }

    // A user's stop while another consumer held the stream back for
    // seconds: the packets made before the stop still wait in the
    // amplifier's ring. The stop waits for them with the window answering
    // and counts them in its figure, and they are written once they move.
    // When they never move again, the stop gives up after 2 s and says on
    // the screen, after the stop, what was left out, as the run log does.
    void userStopWaitsForWhatTheStreamHeldBack_data()
    {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("let go during the stop") << true;
        QTest::newRow("held for good") << false;
    }
    void userStopWaitsForWhatTheStreamHeldBack()
    {
        QFETCH(bool, letGo);
        const QString name = letGo ? "heldback_go" : "heldback_kept";
        storeRecordingSettings(recordings.path() + "/", name, 0);
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        ScriptedSeam seam;
        BoxesInAStop inAStop(seam, w.getModel());
        DeviceConfigModel *model = w.getModel();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        // Let go and taken off the stream however the test ends.
        StreamHeldBack heldBack(model->getManager());
        WorkerGate &gate = heldBack.gate;
        QTest::qWait(3000);

        QTimer timer;
        QStringList progress;
        int ticks = 0;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (!model->isStopping())
                return;
            ++ticks;
            // A batch (1,000 packets) every 8 ticks: slower than the stream held back.
            if (letGo && ticks % 8 == 0)
                gate.open.release();
            if (StopProgress *shown = w.getStopProgress())
                progress << shown->text();
        });
        timer.start();
        MessageLog log;
        const quint64 written = clickStopWritten(w); // the user's stop
        timer.stop();
        QVERIFY(!model->isRecording());
        QVERIFY(ticks > 10);
        QVERIFY(!progress.isEmpty());
        const QRegularExpression left("Left to write: (\\d+) s$");
        QVERIFY2(left.match(progress.first()).captured(1).toInt() >= 1, qPrintable(progress.first()));

        const quint64 made = model->recordingUntil() - model->recordingFrom();
        const quint64 leftOut = model->recordingLeftOut();
        QCOMPARE(written + leftOut, made);
        QFile data(path + name + "_000.dat");
        QCOMPARE(data.size(), qint64(written) * (Channels + 1) * qint64(sizeof(float)));
        if (letGo) {
            QCOMPARE(leftOut, quint64(0));
            QTest::qWait(100);
            QVERIFY(seam.shown.isEmpty());
        } else {
            QVERIFY(leftOut > 0);
            const QString said = DeviceConfigModel::leftOutText(leftOut, model->getFrequency());
            QTRY_COMPARE(seam.shown.size(), 1);
            QCOMPARE(seam.shown[0].title, QString("Part of the recording is missing"));
            QVERIFY(seam.shown[0].text.startsWith(said + "\n"));
            QCOMPARE(log.count(said), 1);
            // Shown once the stop was over, not inside it.
            QVERIFY(!inAStop.seen);
        }
    }

    // The amplifier's reads held at the stop: while the stop waits for the
    // device to read what the amplifier sampled before it, with nothing left
    // to write, its progress says so, never "Left to write: 0 s". Let go
    // during that wait, the amplifier delivers the rest and the files hold
    // the whole recording; held for good, the stop goes on without it.
    void progressWhileWaitingForTheAmplifier_data()
    {
        QTest::addColumn<bool>("letGo");
        QTest::newRow("let go during the wait") << true;
        QTest::newRow("held for good") << false;
    }
    void progressWhileWaitingForTheAmplifier()
    {
        QFETCH(bool, letGo);
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(Amplifier);
        QVERIFY(amp);
        const ReadsLetGo readsLetGo{amp};
        storeRecordingSettings(recordings.path() + "/", letGo ? "waiting_go" : "waiting_kept", 0);
        MainWindow w;
        w.show();
        QVERIFY(session::connectTo(w, Amplifier));
        ScriptedSeam seam;
        DeviceConfigModel *model = w.getModel();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > 0, 30000);
        amp->holdReads(true);
        QTRY_COMPARE(amp->readsWaiting(), 1);
        // What the writer took is written: nothing is left to write while the amplifier holds the rest.
        QTRY_COMPARE(writer->instantsToWrite(), quint64(0));

        QTimer timer;
        // Until the amplifier is let go: nothing comes meanwhile.
        QStringList whileWaiting;
        bool released = false;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            StopProgress *shown = w.getStopProgress();
            if (released || !model->isWaitingForAmplifier() || !shown)
                return;
            whileWaiting << shown->text();
            if (letGo) {
                amp->holdReads(false);
                released = true;
            }
        });
        timer.start();
        const quint64 written = clickStopWritten(w); // the user's stop
        timer.stop();
        amp->holdReads(false);
        QVERIFY(!model->isRecording());
        QVERIFY(!whileWaiting.isEmpty());
        for (const QString &text : qAsConst(whileWaiting))
            QCOMPARE(text, QString("Writing the recording's last seconds to disk.\n"
                                   "Waiting for the amplifier's last data."));
        QCOMPARE(written, model->recordingUntil() - model->recordingFrom());
        // Nothing left out once let go; else what the amplifier still held.
        QCOMPARE(model->recordingLeftOut() > 0, !letGo);
        session::disconnect(w);
    }

    // SIGTERM while the stop waits for the amplifier's last data, the
    // device's reads held (a starved thread) and never let go: the window
    // answers throughout, and once the stop is over the program ends without
    // waiting for the read (the window closes, the link left open), the
    // recording finished as any stop finishes it. A watchdog lets the reads
    // go after a minute, so that an end that waits for them fails instead of
    // hanging.
    void signalWhileTheReadsAreHeld()
    {
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(Amplifier);
        QVERIFY(amp);
        storeRecordingSettings(recordings.path() + "/", "signal_held", 0);
        MainWindow w;
        w.show();
        const std::unique_ptr<QuitSignals> quitSignals = ActMoment::endingOnSignals();
        QVERIFY(quitSignals->isInstalled());
        quitSignals->windowStands(w);
        QVERIFY(session::connectTo(w, Amplifier));
        ScriptedSeam seam;
        DeviceConfigModel *model = w.getModel();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > 0, 30000);
        // Let go before the window goes (its teardown waits for the read).
        const ReadsLetGo readsLetGo{amp};
        amp->holdReads(true);
        QTRY_COMPARE(amp->readsWaiting(), 1);
        std::atomic<bool> over{false};
        std::atomic<bool> letGoByWatchdog{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 600 && !over.load(); ++i)
                QThread::msleep(100);
            if (!over.load()) {
                letGoByWatchdog = true;
                amp->holdReads(false);
            }
        });
        MessageLog log;

        QTimer timer;
        bool raised = false;
        bool stopOver = false;
        int ticksAfterTheStop = 0;
        timer.setInterval(StopStep::TickMs);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (stopOver && w.isVisible())
                ++ticksAfterTheStop;
            if (!raised && model->isWaitingForAmplifier()) {
                raised = true;
                ::raise(SIGTERM);
            }
        });
        timer.start();
        const quint64 written = clickStopWritten(w); // the user's stop
        stopOver = true;
        QVERIFY(raised);
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 90000);
        over = true;
        watchdog.join();
        timer.stop();
        QVERIFY2(!letGoByWatchdog, "the program's end waited for the device's read");
        QCOMPARE(amp->readsWaiting(), 1);
        QVERIFY(ticksAfterTheStop > 0);
        QCOMPARE(log.count(QString("The device's read did not return within %1 s: the program ends without "
                                   "closing its link")
                               .arg(MainWindow::LinkEndMs / 1000)),
                 1);

        // Finished as the stop left it: what the amplifier still held is said left out.
        QVERIFY(!model->isRecording());
        QCOMPARE(written, model->recordingUntil() - model->recordingFrom());
        QVERIFY(model->recordingLeftOut() > 0);
        QCOMPARE(QFile(path + "signal_held_000.dat").size(), qint64(written) * (Channels + 1) * qint64(sizeof(float)));
        QCOMPARE(log.count(DeviceConfigModel::leftOutText(model->recordingLeftOut(), model->getFrequency(),
                                                         model->recordingLeftOutAtLeast())),
                 1);
        QCOMPARE(seam.shown.size(), 0);
        // The quit it asked for is spent, for the tests after this one.
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
    }
};

QTEST_MAIN(TestSlowStop)
#include "tst_slowstop.moc"
