// The edges of a recording, in the real main window on the simulated
// amplifier: a link down when it ends or when it starts, an act the window
// comes to late (a signal caught while it is held, an input event handled
// long after its stamp). Each act is its own moment; what the files lack of
// the time between the acts is in the figure and in the lab book, at its
// place, none of it past the files' end.
#include "acquisition/shell/LinkLossDialog.h"
#include "common/testsupport/MessageLog.h"
#include "common/widgets/QuitSignals.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_recordingtime.h"

#include <QDialog>
#include <QPushButton>
#include <QThreadPool>

#include <csignal>
#include <thread>

class TestRecordingEdges : public QObject
{
    Q_OBJECT

    session::Folder folder;
    QTemporaryDir recordings;

private slots:
    void initTestCase()
    {
        folder.setUp();
        QVERIFY(recordings.isValid());
    }
    void cleanupTestCase() { folder.tearDown(); }
    void init() { QThreadPool::globalInstance()->setMaxThreadCount(100); }

    // The link goes a second into the recording and is still down when the
    // recording ends 1.2 s later: by the stop's click, the link-loss
    // dialog's "Disconnect", or the window's close. The amplifier samples
    // on: the files end where the link went, and what they lack of the time
    // up to the act is in the figure, the box (the run log when the program
    // ends) and the lab book (at the files' end, "the USB link was lost"),
    // the entries adding up to the figure, none past the files' end.
    void endedWhileTheLinkIsDown_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("format");
        for (const char *way : {"stop", "disconnect", "close"}) {
            QTest::newRow(qPrintable(QString("%1, raw float").arg(way))) << way << int(DataWriterFactory::Dat);
            QTest::newRow(qPrintable(QString("%1, CSV").arg(way))) << way << int(DataWriterFactory::Csv);
            QTest::newRow(qPrintable(QString("%1, ABF").arg(way))) << way << int(DataWriterFactory::Abf);
        }
    }
    void endedWhileTheLinkIsDown()
    {
        QFETCH(QString, way);
        QFETCH(int, format);
        const QString name = QString("down_%1_%2").arg(way).arg(format);
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        BusPlug replug(setup.amp);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        MessageLog log;
        qint64 stopInstant = 0;
        if (way == "disconnect") {
            // The link-loss dialog stands 1.2 s, then its "Disconnect" is clicked.
            seam.answerDialog(QDialog::Accepted, [&](QDialog *) {
                QTest::qWait(1200);
                stopInstant = amplifierNow(amp);
            });
        } else {
            seam.answerDialog(QDialog::Rejected);
        }
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        const ProtocolRecord decoding = w.getConnection()->config->getActiveProtocol();
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        const qint64 startBefore = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        // The recording is measured between the acts as the model read them
        // (each at its moment: a busy machine may take a while to reach it).
        const qint64 startInstant = amplifierAt(amp, model->startedAt().ms);
        QVERIFY(startInstant >= startBefore - qint64(Rate / 1000));
        const QString path = writer->getSavePath();
        quint64 written = 0;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] { written = writer->getWrittenSamples(); });
        QTest::qWait(1000);
        const qint64 unplugInstant = amplifierNow(amp);
        QVERIFY(replug.unplug());
        // A note while the link is down: its samples the files never get.
        if (way != "disconnect") {
            QTest::qWait(600);
            writeNote(w, "while the link is down");
        }
        if (way == "disconnect") {
            QTRY_VERIFY_WITH_TIMEOUT(!model->isRecording() && stopInstant > 0, 30000);
        } else {
            QTest::qWait(1200);
            stopInstant = amplifierNow(amp);
            if (way == "stop")
                w.onSaveRequest(DcvQuickSave);
            else
                w.close();
        }
        QVERIFY(!model->isRecording());
        QVERIFY(written > 0);
        const qint64 stopBefore = stopInstant;
        stopInstant = amplifierAt(amp, model->stoppedAt().ms);
        QVERIFY2(stopInstant >= stopBefore - qint64(Rate / 1000),
                 qPrintable(QString("the stop's act %1 before the click").arg(stopBefore - stopInstant)));
        const qint64 busyLost = droppedBetween(amp.drops().mid(dropsBefore), startInstant, stopInstant)
                                + (w.getConnection() ? qint64(ringDropped(w) - ringBefore) : 0);

        // Files and figure make the time between the acts.
        const qint64 figure = qint64(model->recordingLeftOut());
        const QString miss = figureMiss(figure, written, stopInstant - startInstant, Lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        // The files lack at least what was sampled since the link went.
        QVERIFY2(figure >= stopInstant - unplugInstant - Lag,
                 qPrintable(QString("said %1, the link away for %2").arg(figure).arg(stopInstant - unplugInstant)));
        if (way == "close") {
            QVERIFY(!log.texts(QtWarningMsg).filter("made during the recording were left out").isEmpty());
        } else {
            QTRY_VERIFY(!seam.shown.isEmpty());
            QCOMPARE(seam.shown.last().title, MissingTitle);
        }
        if (format == DataWriterFactory::Dat) {
            // Nothing in them sampled after the link went.
            const QVector<qint64> instants = truth::amplifierInstants(
                truth::recordedInstants(path + name + "_000.dat", Channels, decoding), unplugInstant,
                amp.drops().mid(dropsBefore));
            QCOMPARE(quint64(instants.size()), written);
            QVERIFY2(instants.last() < unplugInstant + Lag,
                     qPrintable(QString("the last sample %1 after the link went").arg(instants.last() - unplugInstant)));
        }
        // The lab book says where: at the files' end, the link lost; every
        // entry within the files, together what the figure says.
        const QString book = session::readAll(path + name + "_lab_book.txt");
        const QVector<GapEntry> entries = gapEntries(book);
        QVERIFY2(!entries.isEmpty() && entries.last().text.contains("the USB link was lost"), qPrintable(book));
        QVERIFY2(qAbs(entries.last().ms - qint64(written) * 1000 / qint64(Rate)) <= 1, qPrintable(book));
        const QString said = entriesMiss(book, figure, written, Rate, busyLost > 0 ? busyLost : 1);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        // The note stands at the files' end, in the lab book and as its tag.
        if (way != "disconnect") {
            const qint64 filesMs = qint64(written) * 1000 / qint64(Rate);
            const qint64 noteAt = noteMs(book, "while the link is down");
            QVERIFY2(qAbs(noteAt - filesMs) <= 1, qPrintable(QString("the note at %1 ms of %2 ms").arg(noteAt).arg(filesMs)));
            if (format == DataWriterFactory::Abf) {
                QTRY_VERIFY(AbfFolder(path).tags > 0);
                const AbfFolder abf(path);
                QVERIFY(abf.readable && !abf.entries.isEmpty());
                const qint64 sample = tagSample(path, "while the link is down", abf.entries.first() / qint64(written));
                QVERIFY2(qAbs(sample * 1000 / qint64(Rate) - noteAt) <= 2,
                         qPrintable(QString("the tag at %1 ms, the note at %2 ms").arg(sample * 1000 / qint64(Rate)).arg(noteAt)));
            }
        }
        if (w.getConnection())
            session::disconnect(w);
    }

    // A start made during an outage long enough to fill the amplifier's
    // buffer (unplugged before the click, plugged back after it): what the
    // amplifier still held at the reopen was sampled before the click, and
    // none of it is the recording's. The files begin with the first sample
    // taken after the outage; the header names its time, and the entry at
    // the files' start says what the outage took of the recording, which
    // the figure counts too (said in the box after the stop). With the
    // amplifier's usual buffer nothing fills.
    void aStartDuringAnOutage_data()
    {
        QTest::addColumn<QString>("amplifier");
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("buffer");
        QTest::addColumn<int>("beforeMs"); // unplugged before the click
        QTest::addColumn<int>("afterMs");  // plugged back after it
        QTest::newRow("256 KiB, filled before the click")
            << Amplifier << Rate << BufferBytes << 500 << 1000;
        QTest::newRow("8 MiB, not filled")
            << Amplifier << Rate << SimulatedAmplifier::DefaultBacklogLimit << 300 << 700;
        QTest::newRow("16 channels at 200 kHz, 8 MiB filled before the click")
            << QString("CZenob0016") << 200000.0 << SimulatedAmplifier::DefaultBacklogLimit << 1600 << 500;
    }
    void aStartDuringAnOutage()
    {
        QFETCH(QString, amplifier);
        QFETCH(double, rate);
        QFETCH(qint64, buffer);
        QFETCH(int, beforeMs);
        QFETCH(int, afterMs);
        SKIP_BEYOND_THREAD_SANITIZER(rate);
        const bool truthKnown = amplifier == Amplifier;
        const QString name = QString("startout_%1").arg(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
        storeRecordingSettings(recordings.path() + "/", name, DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        if (!truthKnown)
            amp.setSignalSource({});
        amp.setBacklogLimit(buffer);
        BusPlug replug(setup.amp);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Rejected); // the link-loss dialog: the link comes back
        QVERIFY(session::connectTo(w, amplifier));
        QVERIFY(chooseRate(w, rate == Rate ? "50 kHz" : "200 kHz", rate));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        const qint64 lag = qint64(RecordingTime::latencyInstants(rate));
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);

        QVERIFY(replug.unplug());
        QTest::qWait(beforeMs);
        const qint64 startBefore = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        // The start as the model read it (a busy machine takes a while to reach it).
        const qint64 startInstant = amplifierAt(amp, model->startedAt().ms);
        QVERIFY(startInstant >= startBefore - qint64(rate / 1000));
        const qint64 clickMs = model->startedAt().wallMs;
        const QString path = writer->getSavePath();
        QTest::qWait(afterMs);
        const qint64 plugInstant = amplifierNow(amp);
        replug.plug();
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(rate), 60000);
        QTest::qWait(500);
        const auto [stopInstant, written] = clickStop(w, amp);
        QVERIFY(!model->isRecording());
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 busyLost = qint64(ringDropped(w) - ringBefore);

        // The outage took the recording's first part: said at the files'
        // start, the link lost; the header names the first sample's time.
        const QString book = session::readAll(path + name + "_lab_book.txt");
        const QVector<GapEntry> entries = gapEntries(book);
        QVERIFY2(!entries.isEmpty() && entries.first().ms == 0 && entries.first().text.contains("the USB link was lost"),
                 qPrintable(book));
        const qint64 lead = entries.first().instants;
        // Under a sanitizer the instrumented device, simulator and window lag
        // the stream by more than a plain build does (at 16 channels and
        // 200 kHz once 0.05 s at the start, 0.03 s in the figure): only a
        // looser figure says anything there.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
        const qint64 slow = qint64(0.1 * rate);
#else
        const qint64 slow = 0;
#endif
        // The link reopens a little after the plug (the recovery's pauses):
        // what the amplifier held until then its reopen purged.
        const qint64 outage = plugInstant - startInstant;
        QVERIFY2(lead >= outage - lag - slow && lead <= outage + qint64(rate),
                 qPrintable(QString("said lost at the start %1, the link away %2 after the click").arg(lead).arg(outage)));
        const qint64 headerMs = headerStartMs(path + name + ".glv");
        const qint64 firstSampleMs = clickMs + lead * 1000 / qint64(rate);
        QVERIFY2(qAbs(headerMs - firstSampleMs) <= 100,
                 qPrintable(QString("header %1 ms after the click, the first sample %2 ms")
                                .arg(headerMs - clickMs)
                                .arg(firstSampleMs - clickMs)));
        if (truthKnown) {
            // By the amplifier's own count: nothing sampled before the click,
            // the first sample after the outage.
            const QVector<qint64> instants = fileInstants(w, path + name + "_000.dat", stopInstant, drops);
            QCOMPARE(quint64(instants.size()), written);
            const qint64 first = instants.first() - startInstant;
            QVERIFY2(first >= 0, qPrintable(QString("the first sample %1 before the click").arg(-first)));
            QVERIFY2(qAbs(first - lead) <= lag + busyLost,
                     qPrintable(QString("the first sample %1 after the click, said %2").arg(first).arg(lead)));
        }
        const qint64 figure = qint64(model->recordingLeftOut());
        const QString miss = figureMiss(figure, written, stopInstant - startInstant, lag + busyLost + slow);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        const QString said = entriesMiss(book, figure, written, rate, lag + busyLost);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        QTRY_VERIFY(!seam.shown.isEmpty());
        QCOMPARE(seam.shown.last().title, MissingTitle);
        const QString box = DeviceConfigModel::leftOutText(quint64(figure), rate, model->recordingLeftOutAtLeast());
        QVERIFY2(seam.shown.last().text.startsWith(box), qPrintable(seam.shown.last().text));
        session::disconnect(w);
    }

    // SIGTERM, and the window's thread held right after it while the
    // amplifier samples a second and a half on: the program ends as closing
    // does, and the recording at the signal's moment. Its files (raw float)
    // hold nothing sampled after the signal; files and figure make the time
    // from the start's click to the signal.
    void aSignalWhileTheWindowIsHeld()
    {
        storeRecordingSettings(recordings.path() + "/", "signal", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        setup.amp->setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        const std::unique_ptr<QuitSignals> quitSignals = ActMoment::endingOnSignals();
        QVERIFY(quitSignals->isInstalled());
        quitSignals->windowStands(w);
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        TruthRecording recording(*setup.amp);
        QVERIFY(recording.start(w, "signal"));
        const BufferManager<DataPacket> &ring = w.getConnection()->device->getBuffer();

        const qint64 signalMs = SeamClock::steadyMs();
        const qint64 signalInstant = amplifierNow(*setup.amp);
        QCOMPARE(::raise(SIGTERM), 0);
        while (amplifierNow(*setup.amp) < signalInstant + qint64(1.5 * Rate))
            QThread::msleep(10);
        const qint64 heldUntilMs = SeamClock::steadyMs();
        const quint64 ringDroppedBy = ring.droppedCount();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isVisible(), 60000);
        QVERIFY(!w.getModel()->isRecording());

        const qint64 actMs = w.getModel()->stoppedAt().ms;
        QVERIFY2(actMs >= signalMs && actMs < heldUntilMs,
                 qPrintable(QString("the stop's act %1 ms after the signal, the window held %2 ms")
                                .arg(actMs - signalMs)
                                .arg(heldUntilMs - signalMs)));
        const QString miss = recording.endMiss(signalInstant, ringDroppedBy, *w.getModel());
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
    }

    // Ctrl+G or a click of the record button stops the recording, the
    // event handled half a second after the window system stamped it (the
    // stream held back meanwhile, so nothing the files would hold is written
    // yet): where stamps are of the computer's clock and lie within reach,
    // the act is the stamp (the click's release), else the moment the event
    // is handled. The files end at the act.
    void anInputEventStampedBeforeItIsHandled_data()
    {
        QTest::addColumn<bool>("click"); // else Ctrl+G
        QTest::addColumn<bool>("usable");
        QTest::addColumn<bool>("inReach");
        QTest::newRow("Ctrl+G") << false << true << true;
        QTest::newRow("record button") << true << true << true;
        QTest::newRow("Ctrl+G, stamps of another clock") << false << false << true;
        QTest::newRow("Ctrl+G, a stamp out of reach") << false << true << false;
    }
    void anInputEventStampedBeforeItIsHandled()
    {
        QFETCH(bool, click);
        QFETCH(bool, usable);
        QFETCH(bool, inReach);
        const QString name = QString("stamped_%1").arg(QTest::currentDataTag()).remove(QRegularExpression("\\W"));
        storeRecordingSettings(recordings.path() + "/", name, DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        setup.amp->setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        const StampsUsed stamps(usable);
        QVERIFY(connectAt50k(w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ManagerHeld held(w.getModel()->getManager());
        TruthRecording recording(*setup.amp);
        QVERIFY(recording.start(w, name));

        held.holder.close();
        QVERIFY(held.holder.waitUntilHolding());
        const qint64 heldMs = SeamClock::steadyMs();
        const qint64 heldInstant = amplifierNow(*setup.amp);
        QVERIFY(QTest::qWaitFor([&] { return SeamClock::steadyMs() >= heldMs + 500; }, 60000));
        // Let go once the stop waits (its wait answers events).
        QTimer::singleShot(0, this, [&] { held.holder.open(); });
        const qint64 handledMs = SeamClock::steadyMs();
        const qint64 handledInstant = amplifierNow(*setup.amp);
        const qint64 stampMs = inReach ? heldMs : handledMs - ActMoment::StampReachMs - 1000;
        const ulong stamp = ulong(quint32(quint64(stampMs)));
        if (click) {
            QPushButton *record = w.getDeviceView()->findChild<QPushButton *>("quickSaveBtn");
            QVERIFY(record && record->isEnabled());
            const QPoint centre = record->rect().center();
            const QPointF at = record->mapTo(&w, centre);
            const QPointF global = record->mapToGlobal(centre);
            // Pressed a while before: the click is its release.
            qt_handleMouseEvent(w.windowHandle(), at, global, Qt::LeftButton, Qt::LeftButton,
                                QEvent::MouseButtonPress, Qt::NoModifier, int(stamp - 200));
            qt_handleMouseEvent(w.windowHandle(), at, global, Qt::NoButton, Qt::LeftButton,
                                QEvent::MouseButtonRelease, Qt::NoModifier, int(stamp));
        } else {
            QVERIFY(qt_sendShortcutOverrideEvent(w.windowHandle(), stamp, Qt::Key_G, Qt::ControlModifier));
        }
        QVERIFY(!w.getModel()->isRecording());

        const qint64 actMs = w.getModel()->stoppedAt().ms;
        const bool atTheStamp = usable && inReach;
        if (atTheStamp)
            QVERIFY2(actMs >= stampMs && actMs < handledMs,
                     qPrintable(QString("the act %1 ms after the stamp, handled %2 ms after it")
                                    .arg(actMs - stampMs)
                                    .arg(handledMs - stampMs)));
        else
            QVERIFY2(actMs >= handledMs, qPrintable(QString("the act %1 ms before it was handled").arg(handledMs - actMs)));
        const QString miss =
            recording.endMiss(atTheStamp ? heldInstant : handledInstant, ringDropped(w), *w.getModel());
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        held.letGo();
        session::disconnect(w);
    }

    // Ctrl+G starts a recording and stops it, each handled late: the
    // window's thread held that long after the key's stamp while the
    // amplifier samples on and, at the stop, the writer writes. The files
    // hold what was sampled from the start's act to the stop's (raw float:
    // by the amplifier's own count), their header names their first sample,
    // and files and figure make the time between the acts, nothing said
    // missing where nothing was lost; in each format.
    void actsTheWindowComesToLate_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("startLateMs");
        QTest::addColumn<int>("stopLateMs");
        const QList<QPair<int, QString>> formats{{DataWriterFactory::Dat, "raw float"},
                                                  {DataWriterFactory::Csv, "CSV"},
                                                  {DataWriterFactory::Abf, "ABF"}};
        // (An instrumented build keeps the latest acts.)
        const QList<QPair<int, int>> lates = Instrumented ? QList<QPair<int, int>>{{1500, 3000}}
                                                          : QList<QPair<int, int>>{{30, 500}, {300, 1500}, {1500, 3000}};
        for (const auto &f : formats) {
            for (const auto &late : lates)
                QTest::newRow(qPrintable(QString("%1, start %2 ms, stop %3 ms late").arg(f.second).arg(late.first).arg(late.second)))
                    << f.first << late.first << late.second;
        }
    }
    void actsTheWindowComesToLate()
    {
        QFETCH(int, format);
        QFETCH(int, startLateMs);
        QFETCH(int, stopLateMs);
        const QString name = QString("late_%1").arg(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        const StampsUsed stamps(true);
        QVERIFY(connectAt50k(w));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        // The key pressed now, handled once the window's thread comes back.
        qint64 stampMs = 0;
        auto lateKey = [&](int lateMs) {
            stampMs = SeamClock::steadyMs();
            QThread::msleep(ulong(lateMs));
            return qt_sendShortcutOverrideEvent(w.windowHandle(), ulong(quint32(quint64(stampMs))), Qt::Key_G,
                                                Qt::ControlModifier);
        };
        QVERIFY(lateKey(startLateMs));
        QVERIFY(model->isRecording());
        QVERIFY2(model->startedAt().ms >= stampMs && model->startedAt().ms < stampMs + startLateMs,
                 qPrintable(QString("the start's act %1 ms after its stamp").arg(model->startedAt().ms - stampMs)));
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        const WrittenAtStop stopped(w);
        QVERIFY(QTest::qWaitFor([&] { return writer->getWrittenSamples() > quint64(Rate); }, 60000));
        QVERIFY(lateKey(stopLateMs));
        QVERIFY(!model->isRecording());
        QVERIFY2(model->stoppedAt().ms >= stampMs && model->stoppedAt().ms < stampMs + stopLateMs,
                 qPrintable(QString("the stop's act %1 ms after its stamp").arg(model->stoppedAt().ms - stampMs)));
        const qint64 startInstant = amplifierAt(amp, model->startedAt().ms);
        const qint64 stopInstant = amplifierAt(amp, model->stoppedAt().ms);
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 busyLost = droppedBetween(drops, startInstant, stopInstant) + qint64(ringDropped(w) - ringBefore);
        const quint64 written = stopped.written;

        // What the files hold, read back, is what the writer counted.
        if (format == DataWriterFactory::Dat) {
            const QString miss = filesMiss(w, path + name + "_000.dat", written, startInstant, stopInstant, drops, Lag,
                                           busyLost);
            QVERIFY2(miss.isEmpty(), qPrintable(miss));
        } else if (format == DataWriterFactory::Csv) {
            const QStringList rows = session::readAll(path + name + "_000.csv").split('\n', Qt::SkipEmptyParts);
            QCOMPARE(quint64(rows.size()), written + 1);
        } else {
            const AbfFolder abf(path);
            QVERIFY(abf.readable);
            for (qint64 entries : abf.entries)
                QCOMPARE(entries, 2 * qint64(written));
        }
        // Files and figure make the time between the acts, the lab book's
        // entries the figure; nothing lost, nothing said.
        const qint64 figure = qint64(model->recordingLeftOut());
        const QString miss = figureMiss(figure, written, stopInstant - startInstant, Lag + busyLost);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        const QString book = session::readAll(path + name + "_lab_book.txt");
        const QString said = entriesMiss(book, figure, written, Rate, Lag + busyLost);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        if (busyLost == 0) {
            QCOMPARE(figure, 0);
            QVERIFY2(gapEntries(book).isEmpty(), qPrintable(book));
            QTest::qWait(300);
            QVERIFY(seam.shown.isEmpty());
        }
        // The header names the files' first sample: the act's, nothing being lost before it.
        const qint64 lead = gapEntries(book).isEmpty() || gapEntries(book).first().ms > 0 ? 0 : gapEntries(book).first().instants;
        const qint64 headerMs = headerStartMs(path + name + ".glv");
        QVERIFY2(qAbs(headerMs - (model->startedAt().wallMs + lead * 1000 / qint64(Rate))) <= 2,
                 qPrintable(QString("header %1 ms after the start's act, said lost at the start %2")
                                .arg(headerMs - model->startedAt().wallMs)
                                .arg(lead)));
        session::disconnect(w);
    }

    // The window's thread held for a second and a half right after the
    // start, or in the middle of a recording set to stop after a length:
    // the writer decides what is the recording's without the window (where
    // its files begin, what is surely before the length's end) and writes
    // meanwhile, so that a kill at the end of the hold loses no more of it.
    void theWriterWritesWhileTheWindowIsHeld_data()
    {
        QTest::addColumn<bool>("setLength");
        QTest::newRow("right after the start") << false;
        QTest::newRow("a set length, in the middle") << true;
    }
    void theWriterWritesWhileTheWindowIsHeld()
    {
        QFETCH(bool, setLength);
        const QString name = setLength ? "heldlength" : "heldstart";
        storeRecordingSettings(recordings.path() + "/", name, DataWriterFactory::Dat);
        if (setLength) {
            QSettings().setValue("chkStopAfter", true);
            QSettings().setValue("sbStopMinutes", 10);
        }
        const AmplifierSetup setup(session::amplifier(Amplifier));
        setup.amp->setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        ShortMinuteWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        w.onSaveRequest(DcvQuickSave);
        const DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        if (setLength)
            QVERIFY(QTest::qWaitFor([&] { return writer->getWrittenSamples() > quint64(Rate); }, 60000));
        const quint64 before = writer->getWrittenSamples();
        QThread::msleep(1500);
        const quint64 after = writer->getWrittenSamples();
        QVERIFY2(after > before, qPrintable(QString("%1 samples written before the hold, %2 after it").arg(before).arg(after)));
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(!w.getModel()->isRecording());
        session::disconnect(w);
    }

    // A start clicked as soon as the rate is taken, before the device has
    // measured the amplifier's crystal (2 % and 5 % slow): the files begin
    // at the act, by the amplifier's own count, and end at the stop's;
    // nothing lost, nothing said. Three recordings a row, the rate taken
    // anew before each.
    void aStartAsSoonAsTheRateIsTaken_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::newRow("2 % slow") << -20000.0;
        QTest::newRow("5 % slow") << -50000.0;
    }
    void aStartAsSoonAsTheRateIsTaken()
    {
        QFETCH(double, ppm);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        amp.setClockPpm(ppm);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(session::connectTo(w, Amplifier));
        DeviceConfigModel *model = w.getModel();
        const Device *device = w.getConnection()->device;
        auto rateButton = [&](const QString &name) { return rateChoice(w, name); };
        QVERIFY(rateButton("10 kHz") && rateButton("50 kHz"));
        // (One in an instrumented build.)
        for (int round = 0; round < (Instrumented ? 1 : 3); ++round) {
            const QString name = QString("soon_%1_%2").arg(QTest::currentDataTag()).arg(round).replace(QRegularExpression("\\W+"), "_");
            storeRecordingSettings(recordings.path() + "/", name, DataWriterFactory::Dat);
            rateButton("10 kHz")->click();
            QTRY_VERIFY_WITH_TIMEOUT(model->getFrequency() != Rate
                                         && device->parameters().osrSamplingRate == model->getFrequency()
                                         && knowsTheClock(w),
                                     30000);
            rateButton("50 kHz")->click();
            QTRY_VERIFY_WITH_TIMEOUT(model->getFrequency() == Rate && device->parameters().osrSamplingRate == Rate, 30000);
            const int dropsBefore = amp.drops().size();
            const quint64 ringBefore = ringDropped(w);
            const int shownBefore = seam.shown.size();
            w.onSaveRequest(DcvQuickSave);
            DataWriter *writer = w.getRecordingWriter();
            QVERIFY(writer);
            const QString path = writer->getSavePath();
            QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(2 * Rate), 60000);
            const quint64 written = clickStopWritten(w);
            QVERIFY(!model->isRecording());
            const qint64 startInstant = amplifierAt(amp, model->startedAt().ms);
            const qint64 stopInstant = amplifierAt(amp, model->stoppedAt().ms);
            const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
            const qint64 busyLost = droppedBetween(drops, startInstant, stopInstant) + qint64(ringDropped(w) - ringBefore);
            const QString files = filesMiss(w, path + name + "_000.dat", written, startInstant, stopInstant, drops, Lag, busyLost);
            QVERIFY2(files.isEmpty(), qPrintable(QString("round %1: %2").arg(round).arg(files)));
            const qint64 figure = qint64(model->recordingLeftOut());
            const QString miss = figureMiss(figure, written, stopInstant - startInstant, Lag + busyLost);
            QVERIFY2(miss.isEmpty(), qPrintable(QString("round %1: %2").arg(round).arg(miss)));
            if (busyLost == 0) {
                QVERIFY2(figure == 0, qPrintable(QString("round %1: %2 said missing").arg(round).arg(figure)));
                QTest::qWait(300);
                QCOMPARE(seam.shown.size(), shownBefore);
            }
        }
        session::disconnect(w);
    }

    // The link-loss dialog's "Disconnect" clicked while the link is down,
    // the click handled a second after the window system stamped it: the
    // recording ends at the stamp (the click's release), and files and
    // figure make the time from the start's click up to it, not up to the
    // moment the window came to the click.
    void theLinkLossDialogsDisconnectAtItsStamp()
    {
        storeRecordingSettings(recordings.path() + "/", "lossstamp", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        BusPlug replug(setup.amp);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        const StampsUsed stamps(true);
        qint64 stampMs = 0;
        qint64 handledMs = 0;
        // The dialog stands 1.5 s; its "Disconnect" is pressed and released
        // as the window system delivers a click, the release stamped a second
        // before it is handled.
        seam.answerDialogBy([&](QDialog *dialog) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QTest::qWait(1500);
            QPushButton *button = static_cast<LinkLossDialog *>(dialog)->disconnectButton();
            const QPoint centre = button->rect().center();
            const QPointF at = button->mapTo(dialog, centre);
            const QPointF global = button->mapToGlobal(centre);
            handledMs = SeamClock::steadyMs();
            stampMs = handledMs - 1000;
            const ulong stamp = ulong(quint32(quint64(stampMs)));
            qt_handleMouseEvent(dialog->windowHandle(), at, global, Qt::LeftButton, Qt::LeftButton,
                                QEvent::MouseButtonPress, Qt::NoModifier, int(stamp - 100));
            qt_handleMouseEvent(dialog->windowHandle(), at, global, Qt::NoButton, Qt::LeftButton,
                                QEvent::MouseButtonRelease, Qt::NoModifier, int(stamp));
        });
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const qint64 startInstant = amplifierAt(amp, model->startedAt().ms);
        quint64 written = 0;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] { written = writer->getWrittenSamples(); });
        QTest::qWait(1000);
        QVERIFY(replug.unplug());
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRecording() && stampMs > 0, 30000);
        QCOMPARE(seam.unexpected, QStringList());

        const qint64 actMs = model->stoppedAt().ms;
        QVERIFY2(actMs >= stampMs && actMs < handledMs,
                 qPrintable(QString("the act %1 ms after the stamp, handled %2 ms after it")
                                .arg(actMs - stampMs)
                                .arg(handledMs - stampMs)));
        const QString miss = figureMiss(qint64(model->recordingLeftOut()), written,
                                        amplifierAt(amp, stampMs) - startInstant, Lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
    }

    // Set to stop after a "minute" (a second of the stream here, two with a
    // gap), the recording ends exactly that long after its start by the
    // amplifier's clock, however late the window comes to it: its files
    // hold that many samples less what was lost, nothing sampled after it
    // (raw float: by the amplifier's own count), and the figure says what
    // was lost. At 50 kHz and 200 kHz; with the amplifier's buffer
    // overflowing in the middle.
    void reachesItsSetLengthExactly_data()
    {
        QTest::addColumn<QString>("amplifier");
        QTest::addColumn<QString>("rateName");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("minutes");
        QTest::addColumn<bool>("gap");
        QTest::addColumn<bool>("windowHeld"); // over the length's end, for a second
        QTest::newRow("50 kHz") << Amplifier << "50 kHz" << Rate << 1 << false << false;
        QTest::newRow("200 kHz, sixteen channels")
            << QString("CZenob0016") << "200 kHz" << 200000.0 << 1 << false << false;
        QTest::newRow("50 kHz, a gap in the middle") << Amplifier << "50 kHz" << Rate << 2 << true << false;
        QTest::newRow("50 kHz, the window held") << Amplifier << "50 kHz" << Rate << 1 << false << true;
        QTest::newRow("200 kHz, the window held")
            << QString("CZenob0016") << "200 kHz" << 200000.0 << 1 << false << true;
    }
    void reachesItsSetLengthExactly()
    {
        QFETCH(QString, amplifier);
        QFETCH(QString, rateName);
        QFETCH(double, rate);
        QFETCH(int, minutes);
        QFETCH(bool, gap);
        QFETCH(bool, windowHeld);
        SKIP_BEYOND_THREAD_SANITIZER(rate);
        const bool truthKnown = amplifier == Amplifier;
        const QString name = QString("length_%1").arg(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
        storeRecordingSettings(recordings.path() + "/", name, DataWriterFactory::Dat);
        QSettings().setValue("chkStopAfter", true);
        QSettings().setValue("sbStopMinutes", minutes);
        const AmplifierSetup setup(session::amplifier(amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        if (!truthKnown)
            amp.setSignalSource({});
        ShortMinuteWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(session::connectTo(w, amplifier));
        QVERIFY(chooseRate(w, rateName, rate));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        const ProtocolRecord decoding = w.getConnection()->config->getActiveProtocol();
        const qint64 lag = qint64(RecordingTime::latencyInstants(rate));
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        quint64 written = 0;
        quint64 limit = 0;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] {
            written = writer->getWrittenSamples();
            limit = writer->getStopLimit();
        });
        const qint64 startInstant = amplifierAt(amp, model->startedAt().ms);
        if (windowHeld) {
            // The window's thread busy from shortly before the length's end
            // to a second after it.
            QTest::qWait(800);
            QThread::msleep(1200);
        }
        if (gap) {
            QTest::qWait(300);
            amp.holdReads(true);
            QTRY_COMPARE(amp.readsWaiting(), 1);
            QTest::qWait(int((FillSeconds + 0.5) * 1000));
            amp.holdReads(false);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRecording(), 60000);
        QVERIFY(limit > 0);
        const qint64 lost = droppedBetween(amp.drops().mid(dropsBefore), startInstant, startInstant + qint64(limit))
                            + qint64(ringDropped(w) - ringBefore);
        if (gap)
            QVERIFY2(lost > 0, "the amplifier's buffer dropped nothing");
        // The act is the length's end, to the millisecond.
        const qint64 lengthMs = qint64(std::llround(double(limit) * 1000 / rate));
        QCOMPARE(model->stoppedAt().ms - model->startedAt().ms, lengthMs);
        // Files and figure make the length exactly; what was lost is said.
        QCOMPARE(written + model->recordingLeftOut(), limit);
        QVERIFY2(qAbs(qint64(model->recordingLeftOut()) - lost) <= lag,
                 qPrintable(QString("said %1, lost %2").arg(model->recordingLeftOut()).arg(lost)));
        if (truthKnown) {
            const QVector<qint64> instants = truth::amplifierInstants(
                truth::recordedInstants(path + name + "_000.dat", Channels, decoding), startInstant + qint64(limit),
                amp.drops().mid(dropsBefore));
            QCOMPARE(quint64(instants.size()), written);
            const qint64 last = instants.last() - (startInstant + qint64(limit));
            QVERIFY2(last < lag && last >= -lag, qPrintable(QString("the last sample %1 after the length's end").arg(last)));
        }
        if (!gap) {
            // A box only for what was lost (a busy machine may make the
            // amplifier's buffer overflow while the window is held).
            QTest::qWait(300);
            QCOMPARE(seam.shown.size(), model->recordingLeftOut() > 0 ? 1 : 0);
        }
        session::disconnect(w);
    }

    // An outage of two and a half seconds in the middle of a 50 kHz
    // recording (longer than the counter's period), the amplifier's buffer
    // full: its entry says whole, to the sample and not as "at least", what
    // the files lack there by the amplifier's own count; the entries add up
    // to the figure.
    void anOutageLongerThanTheCountersPeriod()
    {
        storeRecordingSettings(recordings.path() + "/", "longoutage", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        BusPlug replug(setup.amp);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Rejected); // the link-loss dialog: the link comes back
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        const ProtocolRecord decoding = w.getConnection()->config->getActiveProtocol();
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(1000);
        QVERIFY(replug.unplug());
        QTest::qWait(2500);
        replug.plug();
        const quint64 writtenBefore = writer->getWrittenSamples();
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > writtenBefore + 2 * quint64(Rate), 60000);
        const auto [stopInstant, written] = clickStop(w, amp);
        QVERIFY(!model->isRecording());

        // What the files skip by the amplifier's own count: the outage (in
        // two skips when frames the amplifier still held at the reopen stand
        // between them).
        const QVector<qint64> instants = truth::amplifierInstants(
            truth::recordedInstants(path + "longoutage_000.dat", Channels, decoding), stopInstant,
            amp.drops().mid(dropsBefore));
        QCOMPARE(quint64(instants.size()), written);
        qint64 skip = 0;
        for (int i = 1; i < instants.size(); ++i)
            skip += instants[i] - instants[i - 1] - 1;
        QVERIFY2(skip > qint64(2 * Rate) && skip > truth::Period, qPrintable(QString::number(skip)));
        const QString book = session::readAll(path + "longoutage_lab_book.txt");
        const QVector<GapEntry> entries = gapEntries(book);
        const auto link = std::find_if(entries.begin(), entries.end(),
                                       [](const GapEntry &e) { return e.text.contains("the USB link was lost"); });
        QVERIFY2(link != entries.end(), qPrintable(book));
        // (A machine too busy for the stream may lose a little more next to it.)
        const qint64 busyLost = qint64(ringDropped(w) - ringBefore);
        QVERIFY2(!link->atLeast && link->instants <= skip && link->instants >= skip - busyLost,
                 qPrintable(QString("said %1%2, the files skip %3\n%4")
                                .arg(link->atLeast ? "at least " : "")
                                .arg(link->instants)
                                .arg(skip)
                                .arg(book)));
        const QString said = entriesMiss(book, qint64(model->recordingLeftOut()), written, Rate, Lag);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        session::disconnect(w);
    }

    // An amplifier without a sample counter (the fallback configuration)
    // whose buffer overflows twice while the program's reads are held: its
    // files end at the stop's act by the amplifier's own count, and files and
    // figure ("at least") make the time between the acts, the entries adding
    // up to the figure.
    void aCounterlessRecordingWithOverflowsEndsAtTheStop()
    {
        storeRecordingSettings(recordings.path() + "/", "counterless", DataWriterFactory::Dat);
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(session::FallbackSerial);
        QVERIFY(amp);
        // A buffer that fills in a second or two; the device learns it as it connects.
        amp->setBacklogLimit(1 << 16);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        const ReadsLetGo readsLetGo{amp};
        QVERIFY(session::connectTo(w, session::FallbackSerial));
        DeviceConfigModel *model = w.getModel();
        const double rate = model->getFrequency();
        QVERIFY(rate > 0);
        const ProtocolRecord decoding = w.getConnection()->config->getActiveProtocol();
        QVERIFY(decoding.noDitherPosition < 0 && decoding.vcPosition >= 0);
        // The voltage tells each sample's instant.
        const int voltage = decoding.vcPosition;
        amp->setSignalSource([voltage](qint64 instant, int position) -> quint64 {
            return position == voltage ? quint64(instant % truth::Period) : 0x8000;
        });
        QTRY_VERIFY_WITH_TIMEOUT(knowsTheClock(w), 30000);
        // Without a counter only the crystal tells what the overflows took:
        // the device measures its rate for a while first.
        QTest::qWait(5000);
        const qint64 lag = qint64(RecordingTime::latencyInstants(rate));
        const int dropsBefore = amp->drops().size();
        const quint64 ringBefore = ringDropped(w);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        const qint64 startInstant = amplifierAt(*amp, model->startedAt().ms);
        for (int hold = 0; hold < 2; ++hold) {
            const int dropsSoFar = amp->drops().size();
            QTest::qWait(700);
            amp->holdReads(true);
            QTRY_COMPARE(amp->readsWaiting(), 1);
            QTest::qWait(3000);
            amp->holdReads(false);
            QTRY_VERIFY_WITH_TIMEOUT(amp->drops().size() > dropsSoFar, 30000);
        }
        QTest::qWait(700);
        const quint64 written = clickStopWritten(w);
        QVERIFY(!model->isRecording());
        const qint64 stopInstant = amplifierAt(*amp, model->stoppedAt().ms);
        const QVector<SimulatedAmplifier::Drop> drops = amp->drops().mid(dropsBefore);
        const qint64 busyLost = qint64(ringDropped(w) - ringBefore);

        // The files end at the act, by the amplifier's own count (within the
        // stream's lag: the device's clock places it only so well).
        const QVector<qint64> instants = truth::amplifierInstants(
            truth::recordedInstants(path + "counterless_000.dat", decoding.currentChannels(), decoding), stopInstant,
            drops);
        QCOMPARE(quint64(instants.size()), written);
        QVERIFY2(instants.last() < stopInstant + lag && instants.last() >= stopInstant - lag,
                 qPrintable(QString("the last sample %1 after the stop's act").arg(instants.last() - stopInstant)));
        QVERIFY2(instants.first() >= startInstant - lag,
                 qPrintable(QString("the first sample %1 after the start's act").arg(instants.first() - startInstant)));
        // Files and figure make the time between the acts as well as the
        // crystal tells it (its rate known only as well as the link's
        // transfers let the device measure it), never more.
        const qint64 figure = qint64(model->recordingLeftOut());
        QVERIFY(model->recordingLeftOutAtLeast());
        double crystal = 0;
        double slack = 0;
        QVERIFY(w.getConnection()->device->instantsBetween(model->startedAt().ms, model->stoppedAt().ms, &crystal,
                                                           &slack));
        const qint64 recording = stopInstant - startInstant;
        QVERIFY2(figure + qint64(written) <= recording + lag + busyLost,
                 qPrintable(figureMiss(figure, written, recording, 0)));
        QVERIFY2(figure + qint64(written) >= recording - lag - qint64(2 * slack),
                 qPrintable(figureMiss(figure, written, recording, 0) + QString(", the crystal ± %1").arg(slack)));
        const QString book = session::readAll(path + "counterless_lab_book.txt");
        const QString said = entriesMiss(book, figure, written, rate, lag);
        QVERIFY2(said.isEmpty(), qPrintable(said));
        session::disconnect(w);
    }
};

QTEST_MAIN(TestRecordingEdges)
#include "tst_recordingedges.moc"
