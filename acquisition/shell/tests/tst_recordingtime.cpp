// A recording's time is the amplifier's, from its start to its stop, in the
// real main window on the simulated amplifier at 50 kHz: its files begin with
// the first instant sampled at or after the start even when the program is
// behind the amplifier then, its figure counts by the amplifier's clock
// (which need not run as the computer's), and a note stands at its samples,
// a gap before it notwithstanding.
#include "common/testsupport/MessageLog.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_recordingtime.h"

#include <QDialog>
#include <QThreadPool>

class TestRecordingTime : public QObject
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

    // The program is behind the amplifier at the click: its reads are held
    // until the amplifier's buffer has dropped for a second, then come back
    // half a second after the start. What the buffer held was sampled before
    // the start: none of it is the recording's, and what was dropped before
    // the start is not counted. (ABF: its files' start time is the header's.)
    void behindAtTheStart_data()
    {
        rawFloatAndAbf();
    }
    void behindAtTheStart()
    {
        QFETCH(int, format);
        const QString name = format == DataWriterFactory::Abf ? "behind_abf" : "behind";
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();

        const int dropsBefore = amp.drops().size();
        amp.holdReads(true);
        QTRY_COMPARE(amp.readsWaiting(), 1);
        QTest::qWait(int((FillSeconds + 1.0) * 1000));
        const qint64 startInstant = amplifierNow(amp);
        const qint64 clickMs = QDateTime::currentMSecsSinceEpoch();
        const quint64 ringBefore = ringDropped(w);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        // A note while the amplifier still drops what it samples: its
        // samples lie in the gap the files begin after.
        QTest::qWait(300);
        writeNote(w, "just after the start");
        QTest::qWait(200);
        const qint64 resumeInstant = amplifierNow(amp);
        amp.holdReads(false);
        // A second of the recording in its files, however long a busy machine takes.
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(Rate), 60000);
        QTest::qWait(500);
        const auto [stopInstant, written] = clickStop(w, amp);
        QVERIFY(!model->isRecording());

        const QString book = session::readAll(path + name + "_lab_book.txt");
        // The recording's lab book says what is missing before the files' first sample, at their start.
        const QRegularExpression atStart("\n[0-9:.]+, 00:00:00.000, Written Note, '(\\d+) samples \\([^)]*\\) are missing before this point: the amplifier's buffer overflowed");
        const QRegularExpressionMatch entry = atStart.match(book);
        QVERIFY2(entry.hasMatch(), qPrintable(book));
        // So does the note made in that gap.
        const qint64 noteAt = noteMs(book, "just after the start");
        QVERIFY2(noteAt >= 0 && noteAt <= 20, qPrintable(QString("the note at %1 ms").arg(noteAt)));
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        qint64 first = entry.captured(1).toLongLong();
        if (format == DataWriterFactory::Dat) {
            const QVector<qint64> instants =
                truth::recordedInstants(path + name + "_000.dat", Channels, w.getConnection()->config->getActiveProtocol());
            QVERIFY(!instants.isEmpty());
            QCOMPARE(quint64(instants.size()), written);
            // The files begin at the first instant sampled after the start: the
            // reads came back half a second after it, the buffer dropping till then.
            first = truth::amplifierInstants(instants, stopInstant, drops).first() - startInstant;
            QVERIFY2(first >= 0, qPrintable(QString("first sample %1 after the start").arg(first)));
            // And not later: what lies before it the amplifier dropped, or the
            // ring of a machine too busy for the stream.
            const qint64 ringLost = qint64(ringDropped(w) - ringBefore);
            const qint64 notDropped = first - droppedBetween(drops, startInstant, startInstant + first);
            QVERIFY2(notDropped <= Lag + ringLost,
                     qPrintable(QString("first sample %1 after the start, %2 before it not dropped by the amplifier (the ring dropped %3)")
                                    .arg(first)
                                    .arg(notDropped)
                                    .arg(ringLost)));
            // At least what the amplifier dropped from the start until the reads
            // came back comes before it (a busy machine may drop more on the way,
            // the amplifier's buffer or the ring, later too).
            const qint64 lostWhileHeld = droppedBetween(drops, startInstant, resumeInstant);
            QVERIFY2(first >= lostWhileHeld - Lag,
                     qPrintable(QString("dropped while held after the start %1, first sample %2 after it").arg(lostWhileHeld).arg(first)));
            QVERIFY(qAbs(entry.captured(1).toLongLong() - first) <= Lag);
        }
        // The header's start time is the first sample's (and an ABF file's).
        const qint64 headerMs = headerStartMs(path + name + ".glv");
        const qint64 firstSampleMs = clickMs + first * 1000 / qint64(Rate);
        // (As well as the device's look at the amplifier's clock tells it: a
        // busy machine's looks are wider.)
        QVERIFY2(qAbs(headerMs - firstSampleMs) <= 100,
                 qPrintable(QString("header %1 ms after the click, first sample %2 ms").arg(headerMs - clickMs).arg(firstSampleMs - clickMs)));
        if (format == DataWriterFactory::Abf) {
            QTRY_VERIFY(!abfStartMs(path).isEmpty() && AbfFolder(path).readable);
            for (qint64 ms : abfStartMs(path))
                QCOMPARE(ms, headerMs);
        }

        // Files and figure make the recording's time, within the stream's lag.
        const qint64 leftOut = qint64(model->recordingLeftOut());
        const qint64 recordingTime = stopInstant - startInstant;
        QVERIFY2(qAbs(leftOut + qint64(written) - recordingTime) <= qint64(0.05 * Rate),
                 qPrintable(QString("said %1 + written %2 vs the recording's %3 (lost after the start %4)")
                                .arg(leftOut)
                                .arg(written)
                                .arg(recordingTime)
                                .arg(droppedBetween(drops, startInstant, stopInstant))));
        QVERIFY(!model->recordingLeftOutAtLeast());
        QTRY_COMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, MissingTitle);
        session::disconnect(w);
    }

    // A recording started after the stream lost samples earlier in the
    // connection (the amplifier's buffer dropped for a second): the device
    // counts them in its instants, so the files begin at the start's click,
    // end at the stop's, and nothing is said missing.
    void aStartAfterAnEarlierLoss()
    {
        storeRecordingSettings(recordings.path() + "/", "afterloss", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        const int dropsBefore = amp.drops().size();
        amp.holdReads(true);
        QTRY_COMPARE(amp.readsWaiting(), 1);
        QTest::qWait(int((FillSeconds + 1.0) * 1000));
        amp.holdReads(false);
        QTRY_VERIFY(amp.drops().size() > dropsBefore);
        QTest::qWait(1500);
        DeviceConfigModel *model = w.getModel();
        const int dropsAtStart = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        const qint64 startInstant = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(2 * Rate), 60000);
        const auto [stopInstant, written] = clickStop(w, amp);
        QVERIFY(!model->isRecording());
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 busyLost = droppedBetween(drops, startInstant, stopInstant) + qint64(ringDropped(w) - ringBefore);
        const QString filesWrong = filesMiss(w, path + "afterloss_000.dat", written, startInstant, stopInstant, drops, Lag, busyLost);
        QVERIFY2(filesWrong.isEmpty(), qPrintable(filesWrong));
        const qint64 leftOut = qint64(model->recordingLeftOut());
        const QString miss = figureMiss(leftOut, written, stopInstant - startInstant, Lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        if (busyLost == 0 && amp.drops().size() == dropsAtStart)
            QCOMPARE(leftOut, 0);
        session::disconnect(w);
    }

    // The packet manager is held in its list lock for a second at each act
    // (another consumer does not let go of the block it is offered): the
    // start and the stop take their acts all the same, while it is held.
    // The files begin with the first instant sampled at or after the
    // start's act and end with the last before the stop's; files and
    // figure make the time between the acts; the header (and an ABF file)
    // names the first sample's time.
    void actsWhileTheManagerIsHeld_data()
    {
        rawFloatAndAbf();
    }
    void actsWhileTheManagerIsHeld()
    {
        QFETCH(int, format);
        const QString name = format == DataWriterFactory::Abf ? "held_abf" : "held_dat";
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        ManagerHeld held(model->getManager());
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);

        // Held until a second after the start's click (a start that waits
        // for the manager: five seconds).
        QVERIFY(held.hold(5000));
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        const DeviceConfigModel::Act startAct = model->startedAt();
        const qint64 startInstant = amplifierAt(amp, startAct.ms);
        QTest::qWait(1000);
        held.open();
        QVERIFY2(startAct.ms < held.openedAtMs(), qPrintable(QString("the start's act %1 ms after the manager was let go")
                                                                 .arg(startAct.ms - held.openedAtMs())));
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(Rate), 60000);
        QTest::qWait(1000);

        // And a second into the stop, whose wait answers events.
        QVERIFY(held.hold(1000));
        const quint64 written = clickStopWritten(w);
        QVERIFY(!model->isRecording());
        QVERIFY(written > 0);
        const qint64 stopMs = model->stoppedAt().ms;
        const qint64 stopInstant = amplifierAt(amp, stopMs);
        held.open();
        QVERIFY2(stopMs < held.openedAtMs(), qPrintable(QString("the stop's act %1 ms after the manager was let go")
                                                            .arg(stopMs - held.openedAtMs())));
        const qint64 busyLost = droppedBetween(amp.drops().mid(dropsBefore), startInstant, stopInstant)
                                + (w.getConnection() ? qint64(ringDropped(w) - ringBefore) : 0);

        qint64 first = 0;
        if (format == DataWriterFactory::Dat) {
            const QString filesWrong = filesMiss(w, path + name + "_000.dat", written, startInstant, stopInstant,
                                                 amp.drops().mid(dropsBefore), Lag, busyLost, &first);
            QVERIFY2(filesWrong.isEmpty(), qPrintable(filesWrong));
        }
        // Files and figure make the time between the acts.
        const QString miss = figureMiss(qint64(model->recordingLeftOut()), written, stopInstant - startInstant, Lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        // The header names the first sample's time.
        const qint64 headerMs = headerStartMs(path + name + ".glv");
        const qint64 firstSampleMs = startAct.wallMs + first * 1000 / qint64(Rate);
        QVERIFY2(qAbs(headerMs - firstSampleMs) <= 100,
                 qPrintable(QString("header %1 ms after the act, first sample %2 ms")
                                .arg(headerMs - startAct.wallMs)
                                .arg(firstSampleMs - startAct.wallMs)));
        if (format == DataWriterFactory::Abf) {
            // Its files are closed a moment after the stop.
            QTRY_VERIFY(!abfStartMs(path).isEmpty());
            QTRY_VERIFY(AbfFolder(path).readable);
            for (qint64 ms : abfStartMs(path))
                QCOMPARE(ms, headerMs);
        }
        held.letGo();
        session::disconnect(w);
    }

    // The amplifier's clock runs 1 % off the computer's and nothing is lost:
    // nothing is said. With the reads held at the stop, what they held is.
    void amplifierClockOffTheComputers_data()
    {
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("holdAtTheStop");
        QTest::newRow("1 % slower") << 0.99 << false;
        QTest::newRow("1 % faster") << 1.01 << false;
        QTest::newRow("1 % slower, reads held at the stop") << 0.99 << true;
        QTest::newRow("1 % faster, reads held at the stop") << 1.01 << true;
    }
    void amplifierClockOffTheComputers()
    {
        QFETCH(double, factor);
        QFETCH(bool, holdAtTheStop);
        storeRecordingSettings(recordings.path() + "/", holdAtTheStop ? "drift_held" : "drift", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        // Room for what the stop holds.
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        MessageLog log;
        QVERIFY(connectAt50k(w));
        // The amplifier's crystal, not the computer's clock.
        amp.setClockPpm((factor - 1) * 1e6);
        QTest::qWait(1500);
        DeviceConfigModel *model = w.getModel();
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        const qint64 startInstant = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        QTest::qWait(10000);
        qint64 held = 0;
        qint64 heldFrom = amplifierNow(amp);
        if (holdAtTheStop) {
            amp.holdReads(true);
            QTRY_COMPARE(amp.readsWaiting(), 1);
            heldFrom = amplifierNow(amp);
            QTest::qWait(1000);
            held = amplifierNow(amp) - heldFrom;
        }
        const auto [stopInstant, written] = clickStop(w, amp);
        amp.holdReads(false);
        QVERIFY(!model->isRecording());
        // Files and figure make the recording's time by the amplifier's clock,
        // give or take the stream's lag and the drift over a hold, which the
        // device can only take from the computer's clock.
        const qint64 figure = qint64(model->recordingLeftOut());
        const qint64 recording = stopInstant - startInstant;
        QVERIFY2(qAbs(figure + qint64(written) - recording) <= Lag + qint64(0.04 * Rate),
                 qPrintable(QString("said %1 + written %2 vs the recording's %3").arg(figure).arg(written).arg(recording)));
        // Nothing lost but what a machine too busy for the stream drops (at
        // the amplifier's buffer before the hold, at the ring) or has not
        // read yet at the stop.
        const qint64 ringLost = qint64(ringDropped(w) - ringBefore);
        const qint64 busyLost = droppedBetween(amp.drops().mid(dropsBefore), startInstant, heldFrom);
        const bool keptUp = ringLost == 0 && busyLost == 0 && qint64(written) + Lag >= recording - held;
        if (!holdAtTheStop && keptUp) {
            QCOMPARE(figure, 0);
            QTest::qWait(300);
            QCOMPARE(seam.shown.size(), 0);
        } else if (holdAtTheStop) {
            // What the held reads kept in the amplifier's buffer is none of the files'.
            QVERIFY2(figure >= held - Lag, qPrintable(QString("said %1, held about %2").arg(figure).arg(held)));
            if (keptUp)
                QVERIFY2(qAbs(figure - held) <= Lag + qint64(0.04 * Rate),
                         qPrintable(QString("said %1, held about %2").arg(figure).arg(held)));
            QTRY_COMPARE(seam.shown.size(), 1);
        }
        QVERIFY(written > 0);
        session::disconnect(w);
    }

    // A start before the device's first look at the amplifier's clock
    // (right after connecting), the amplifier's clock 5 % off the
    // computer's. The device is behind at the act: what the amplifier
    // sampled for seconds before it is put after it. Its first reading of
    // the clock is a wide one (its first look at the queue held for
    // seconds), which places the act a second or more late and comes while
    // the device has not reached the act yet; later
    // readings place it well. The files begin with the first instant
    // sampled at or after the start's act and end with the last before the
    // stop's; files and figure make the recording's time by the
    // amplifier's own count, and nothing is said missing when nothing was
    // lost.
    void aStartBeforeTheDevicesFirstLook_data()
    {
        QTest::addColumn<double>("ppm");
        QTest::newRow("5 % slow") << -50000.0;
        QTest::newRow("5 % fast") << 50000.0;
    }
    void aStartBeforeTheDevicesFirstLook()
    {
        QFETCH(double, ppm);
        storeRecordingSettings(recordings.path() + "/", "firstlook", DataWriterFactory::Dat);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        amp.setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
        amp.setClockPpm(ppm);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(session::select(w, Amplifier));
        DeviceConfigModel *model = w.getModel();
        const Device *detected = model->getSelectedDevice();
        auto *device = new PassHeldDevice(detected->getName(), detected->getConfig(), detected->getEEProm());
        model->replaceDevice(model->getSelectedDeviceIndex(), device);
        // However the test ends, the device's passes and reads go on before the window goes.
        const struct GoOn {
            PassHeldDevice *device;
            SimulatedAmplifier &amp;
            ~GoOn()
            {
                device->gate.openWide();
                amp.holdReads(false);
            }
        } goOn{device, amp};
        // The device's first pass waits before its look until the window
        // has told it the rate; then that look, the device's first, lasts
        // two seconds (the reads are held).
        device->holdAt(PassHeldDevice::NextPass);
        session::connectButton(w)->click();
        QVERIFY(w.getConnection() && w.getConnection()->device == device);
        QVERIFY(device->waitHeld());
        QTRY_VERIFY_WITH_TIMEOUT(model->getFrequency() > 0
                                     && device->parameters().osrSamplingRate == model->getFrequency(),
                                 30000);
        const double rate = model->getFrequency();
        const qint64 lag = qint64(RecordingTime::latencyInstants(rate));
        QVERIFY(!knowsTheClock(w));
        amp.holdReads(true);
        device->goOn();
        QTRY_COMPARE_WITH_TIMEOUT(amp.readsWaiting(), 1, 30000);
        const qint64 lookFrom = amplifierNow(amp);
        QTRY_VERIFY_WITH_TIMEOUT(amplifierNow(amp) - lookFrom > qint64(2 * rate), 60000);
        // That pass is held after its read for a second, so that the next
        // one reads far enough beyond its look to take it as a reading.
        device->holdAt(PassHeldDevice::NextRead);
        amp.holdReads(false);
        QVERIFY(device->waitHeld());
        const qint64 readAt = amplifierNow(amp);
        QTRY_VERIFY_WITH_TIMEOUT(amplifierNow(amp) - readAt > qint64(rate), 60000);
        // And the next pass after its read: a second later, the start's
        // click, beyond what that pass read. The device has no reading then.
        device->holdAt(PassHeldDevice::NextRead);
        device->goOn();
        QVERIFY(device->waitHeld());
        const qint64 lastReadAt = amplifierNow(amp);
        QTRY_VERIFY_WITH_TIMEOUT(amplifierNow(amp) - lastReadAt > qint64(rate), 60000);
        QVERIFY(!knowsTheClock(w));
        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        const qint64 startInstant = amplifierAt(amp, model->startedAt().ms);
        // A second later the pass goes on and takes the wide look as the
        // device's first reading (the stream it has decoded still before
        // the act); the next one, which reads a second beyond the act, waits
        // before its read, while the recording has only that reading.
        QTRY_VERIFY_WITH_TIMEOUT(amplifierNow(amp) - startInstant > qint64(rate), 60000);
        device->holdAt(PassHeldDevice::LookWithClock);
        device->goOn();
        QVERIFY(device->waitHeld());
        QTest::qWait(500);
        device->gate.openWide();
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(2 * rate), 60000);
        const quint64 written = clickStopWritten(w);
        QVERIFY(!model->isRecording());
        const qint64 stopInstant = amplifierAt(amp, model->stoppedAt().ms);

        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 busyLost = droppedBetween(drops, startInstant, stopInstant) + qint64(ringDropped(w) - ringBefore);
        const QString filesWrong = filesMiss(w, path + "firstlook_000.dat", written, startInstant, stopInstant, drops, lag, busyLost);
        QVERIFY2(filesWrong.isEmpty(), qPrintable(filesWrong));
        const qint64 figure = qint64(model->recordingLeftOut());
        const QString miss = figureMiss(figure, written, stopInstant - startInstant, lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        // Nothing lost but what a machine too busy for the stream drops.
        if (busyLost == 0 && amp.drops().size() == dropsBefore) {
            QVERIFY2(figure == 0, qPrintable(figureMiss(figure, written, stopInstant - startInstant, 0)));
            QTest::qWait(300);
            QCOMPARE(seam.shown.size(), 0);
        }
        session::disconnect(w);
    }

    // A gap of about three seconds, then a note written 1.5 s after the reads
    // came back: it stands at its samples in the lab book, and its ABF tag too.
    void aNoteAfterAGap_data()
    {
        rawFloatAndAbf();
    }
    void aNoteAfterAGap()
    {
        QFETCH(int, format);
        const QString name = format == DataWriterFactory::Abf ? "note_abf" : "note_dat";
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();

        const int dropsBefore = amp.drops().size();
        const quint64 ringBefore = ringDropped(w);
        const qint64 startInstant = amplifierNow(amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(700);
        amp.holdReads(true);
        QTRY_COMPARE(amp.readsWaiting(), 1);
        QTest::qWait(int((FillSeconds + 3.2) * 1000));
        amp.holdReads(false);
        QTest::qWait(1500);
        const qint64 noteInstant = amplifierNow(amp);
        const qint64 ringLost = qint64(ringDropped(w) - ringBefore);
        writeNote(w, "after the gap");
        QTest::qWait(1500);
        const quint64 written = clickStop(w, amp).written;
        QVERIFY(!model->isRecording());

        // Its samples: what the amplifier sampled up to the note, less what it dropped.
        const QVector<SimulatedAmplifier::Drop> drops = amp.drops().mid(dropsBefore);
        const qint64 lost = droppedBetween(drops, startInstant, noteInstant);
        QVERIFY2(lost > qint64(3 * Rate), qPrintable(QString::number(lost)));
        const qint64 expectedMs = (noteInstant - startInstant - lost - ringLost) * 1000 / qint64(Rate);
        const QString book = session::readAll(path + name + "_lab_book.txt");
        const qint64 ms = noteMs(book, "after the gap");
        QVERIFY2(ms >= 0, qPrintable(book));
        // A machine too busy for the stream is behind the amplifier by up to
        // its buffer: what the amplifier dropped in that stretch before the
        // note the program has not read of yet.
        const qint64 unread = droppedBetween(drops, noteInstant - qint64(FillSeconds * Rate) - Lag, noteInstant);
        QVERIFY2(ms >= expectedMs - 50 && ms <= expectedMs + unread * 1000 / qint64(Rate) + 50,
                 qPrintable(QString("the note at %1 ms, its samples at %2 ms (%3 dropped shortly before it)")
                                .arg(ms)
                                .arg(expectedMs)
                                .arg(unread)));
        if (format == DataWriterFactory::Abf) {
            // Its files are closed a moment after the stop.
            QTRY_VERIFY(AbfFolder(path).tags > 0);
            const AbfFolder abf(path);
            QVERIFY(abf.readable && !abf.entries.isEmpty() && written > 0);
            const qint64 channelsInFile = abf.entries.first() / qint64(written);
            const qint64 sample = tagSample(path, "after the gap", channelsInFile);
            QVERIFY(sample >= 0);
            QVERIFY2(qAbs(sample * 1000 / qint64(Rate) - ms) <= 2,
                     qPrintable(QString("the tag at %1 ms, the note at %2 ms").arg(sample * 1000 / qint64(Rate)).arg(ms)));
        }
        session::disconnect(w);
    }

    // A note written while the amplifier drops what it samples and the
    // device has not found that gap yet (its reads are held): it stands at
    // the gap's place, as the gap's entry does, in the recording's lab book
    // and its ABF tag (the session lab book has it at once), and every
    // entry reads at its time as the analysis program reads the lab book.
    void aNoteInAGapNotFoundYet_data()
    {
        rawFloatAndAbf();
    }
    void aNoteInAGapNotFoundYet()
    {
        QFETCH(int, format);
        const QString name = format == DataWriterFactory::Abf ? "ingap_abf" : "ingap_dat";
        storeRecordingSettings(recordings.path() + "/", name, format);
        const AmplifierSetup setup(session::amplifier(Amplifier));
        SimulatedAmplifier &amp = *setup.amp;
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(connectAt50k(w));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();
        const int dropsBefore = amp.drops().size();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(1000);
        amp.holdReads(true);
        QTRY_COMPARE(amp.readsWaiting(), 1);
        // The buffer has dropped for a second: the note's instant lies in the gap.
        QTest::qWait(int((FillSeconds + 1.0) * 1000));
        const qint64 noteInstant = amplifierNow(amp);
        writeNote(w, "in the gap");
        QVERIFY(session::readAll(w.getConnection()->labBook->sessionPath()).contains("'in the gap'"));
        QTest::qWait(1000);
        amp.holdReads(false);
        QTest::qWait(1500);
        writeNote(w, "after the gap");
        QTest::qWait(1500);
        const auto [stopInstant, written] = clickStop(w, amp);
        QVERIFY(!model->isRecording());

        const QString book = session::readAll(path + name + "_lab_book.txt");
        const qint64 noteAt = noteMs(book, "in the gap");
        const qint64 gapAt = gapEntryMs(book);
        QVERIFY2(noteAt >= 0 && gapAt >= 0, qPrintable(book));
        // A busy machine may lose a little more around it (at the ring, or
        // the buffer again): the gap's entry gathers what lies within a second.
        QVERIFY2(qAbs(noteAt - gapAt) <= 20 || (noteAt <= gapAt && gapAt - noteAt < 1000),
                 qPrintable(QString("the note at %1 ms, the gap's entry at %2 ms\n%3").arg(noteAt).arg(gapAt).arg(book)));
        if (format == DataWriterFactory::Dat) {
            // By the amplifier's own count: the files' first sample after the note's instant.
            const QVector<qint64> instants =
                fileInstants(w, path + name + "_000.dat", stopInstant, amp.drops().mid(dropsBefore));
            QCOMPARE(quint64(instants.size()), written);
            const qint64 place = std::lower_bound(instants.begin(), instants.end(), noteInstant) - instants.begin();
            QVERIFY2(qAbs(noteAt - place * 1000 / qint64(Rate)) <= 20,
                     qPrintable(QString("the note at %1 ms, its place at %2 ms").arg(noteAt).arg(place * 1000 / qint64(Rate))));
        } else {
            QTRY_VERIFY(AbfFolder(path).tags > 0);
            const AbfFolder abf(path);
            QVERIFY(abf.readable && !abf.entries.isEmpty() && written > 0);
            const qint64 sample = tagSample(path, "in the gap", abf.entries.first() / qint64(written));
            QVERIFY(sample >= 0);
            QVERIFY2(qAbs(sample * 1000 / qint64(Rate) - noteAt) <= 2,
                     qPrintable(QString("the tag at %1 ms, the note at %2 ms").arg(sample * 1000 / qint64(Rate)).arg(noteAt)));
        }
        // Every entry within the files, as the analysis program reads them.
        const qint64 filesMs = qint64(written) * 1000 / qint64(Rate);
        for (qint64 ms : entryTimesMs(book))
            QVERIFY2(ms >= 0 && ms <= filesMs, qPrintable(QString("an entry at %1 ms of %2 ms\n%3").arg(ms).arg(filesMs).arg(book)));
        session::disconnect(w);
    }

    // Another consumer holds the stream back until the packet ring drops
    // blocks, in the middle of the recording: the files lack them there, and
    // the recording's lab book and the run log say it where they lie. (The
    // ring then hands the writer 20 s of samples at once, which the text
    // writer cannot always take on a busy machine: the binary formats only.)
    void ringDropInsideTheFiles_data()
    {
        rawFloatAndAbf();
    }
    void ringDropInsideTheFiles()
    {
        QFETCH(int, format);
        const QString name = QString("ring_%1").arg(format);
        storeRecordingSettings(recordings.path() + "/", name, format);
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(Amplifier);
        QVERIFY(amp);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        MessageLog log;
        QVERIFY(connectAt50k(w));
        DeviceConfigModel *model = w.getModel();
        const int dropsBefore = amp->drops().size();
        const qint64 startInstant = amplifierNow(*amp);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(1200);
        const BufferManager<DataPacket> &ring = w.getConnection()->device->getBuffer();
        const quint64 droppedBefore = ring.droppedCount();
        {
            StreamHeldBack held(model->getManager());
            QTRY_VERIFY_WITH_TIMEOUT(ring.droppedCount() > droppedBefore + 2000, 30000);
            QTest::qWait(200);
        }
        // The files hold more than a second beyond the drop (the ring may
        // drop a block more while the manager catches up).
        QTest::qWait(2500);
        const quint64 dropped = ring.droppedCount() - droppedBefore;
        const auto [stopInstant, written] = clickStop(w, *amp);
        QVERIFY(!model->isRecording());
        // What a machine too busy for the stream lets the amplifier's buffer drop.
        const qint64 busyLost = droppedBetween(amp->drops().mid(dropsBefore), startInstant, stopInstant);

        const QString book = session::readAll(path + name + "_lab_book.txt");
        const QRegularExpression entry("^[0-9:.]+, [0-9:.]+, Written Note, '(\\d+) samples \\([^)]*\\) are missing "
                                       "before this point: ([^']*)'$");
        qint64 said = 0;
        int entries = 0;
        int ringEntries = 0;
        for (const QString &l : book.split('\n')) {
            const QRegularExpressionMatch m = entry.match(l);
            if (m.hasMatch()) {
                said += m.captured(1).toLongLong();
                ++entries;
                ringEntries += m.captured(2).contains("the program could not keep up with the data stream");
            }
        }
        QVERIFY2(ringEntries >= 1, qPrintable(book));
        if (busyLost == 0)
            QCOMPARE(quint64(said), dropped);
        else
            QVERIFY2(said >= qint64(dropped) && said <= qint64(dropped) + busyLost, qPrintable(book));
        QCOMPARE(log.texts(QtWarningMsg).filter("are missing before this point").size(), entries);
        QCOMPARE(log.texts(QtWarningMsg).filter("could not keep up with the data stream (at").size(), ringEntries);
        // The figure: those, and what a machine that busy had not read yet at
        // the stop; files and figure make the time between the clicks (the
        // manager busy offering the held stream's blocks notwithstanding).
        const qint64 figure = qint64(model->recordingLeftOut());
        QVERIFY2(figure >= qint64(dropped) + busyLost,
                 qPrintable(QString("said %1, dropped %2 + %3").arg(figure).arg(dropped).arg(busyLost)));
        const QString miss = figureMiss(figure, written, stopInstant - startInstant, Lag);
        QVERIFY2(miss.isEmpty(), qPrintable(miss));
        // A machine that kept up: the figure is the drops, to the sample, and
        // what was on its way at the stop.
        // (The ring may drop a block more until the stop.)
        const qint64 droppedAtStop = qint64(ring.droppedCount() - droppedBefore);
        if (qint64(written + dropped) + busyLost + Lag >= stopInstant - startInstant)
            QVERIFY2(figure - droppedAtStop - busyLost <= Lag,
                     qPrintable(QString("said %1, dropped %2 + %3").arg(figure).arg(droppedAtStop).arg(busyLost)));
        QTRY_COMPARE(seam.shown.size(), 1);
        session::disconnect(w);
    }
};

QTEST_MAIN(TestRecordingTime)
#include "tst_recordingtime.moc"
