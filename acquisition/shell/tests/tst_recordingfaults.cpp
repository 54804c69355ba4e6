// Recordings in the real main window on the simulated amplifiers, as a user
// meets them: one that reaches its set length, a link outage during one, one
// stopped while the amplifier still holds what it sampled (with and without
// a sample counter); and the input a modal dialog still takes during a stop.
#include "acquisition/shell/RecordingTime.h"
#include "acquisition/shell/StopProgress.h"
#include "acquisition/shell/StopStep.h"
#include "common/testsupport/MessageLog.h"
#include "common/widgets/ScriptedSeam.h"
#include "acquisition/recording/LabBook.h"
#include "helper_recordingtime.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QRegularExpression>
#include <QThreadPool>

namespace {

// A written note of a lab book: its clock time and its time in the files
// (ms of the day), and its text.
struct Note {
    int clockMs = 0;
    int fileMs = 0;
    QString text;
};

QVector<Note> notesOf(const QString &book)
{
    QVector<Note> out;
    const QRegularExpression line("^([0-9:.]+), ([0-9:.]+), Written Note, '(.*)'");
    for (const QString &l : book.split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        const QTime clock = QTime::fromString(m.captured(1), "hh:mm:ss.zzz");
        const QTime file = QTime::fromString(m.captured(2), "hh:mm:ss.zzz");
        if (clock.isValid() && file.isValid())
            out.append({clock.msecsSinceStartOfDay(), file.msecsSinceStartOfDay(), m.captured(3)});
    }
    return out;
}

// a - b on the clock of a day, across midnight.
int msBetween(int a, int b)
{
    constexpr int Day = 86400000;
    return ((a - b) % Day + Day + Day / 2) % Day - Day / 2;
}

// The first gap of the link the device logged from `from` on.
bool linkGap(const Device *device, quint64 from, StreamGapLog::Gap *found)
{
    quint64 next = 0;
    for (const StreamGapLog::Gap &g : device->streamGaps().since(from, &next)) {
        if (g.source == StreamGapLog::Gap::Link) {
            *found = g;
            return true;
        }
    }
    return false;
}

const QString LinkLost = QStringLiteral("the USB link was lost");

} // namespace

class TestRecordingFaults : public QObject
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
    // A window's close leaves the pool one thread.
    void init() { QThreadPool::globalInstance()->setMaxThreadCount(100); }

    // Set to stop after a minute, the recording at 50 kHz stops itself there
    // while the amplifier goes on: what came after its length (the packets
    // taken and not written, those made until the stop) is none of its own.
    // Nothing is left out, and no box says so.
    void reachesItsSetLength()
    {
        storeRecordingSettings(recordings.path() + "/", "set_length", DataWriterFactory::Dat);
        QSettings().setValue("chkStopAfter", true);
        QSettings().setValue("sbStopMinutes", 1);
        ShortMinuteWindow w;
        w.show();
        ScriptedSeam seam;
        MessageLog log;
        QVERIFY(session::connectTo(w, Amplifier));
        QVERIFY(chooseRate(w, "50 kHz", 50000));
        DeviceConfigModel *model = w.getModel();
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        quint64 written = 0;
        quint64 limit = 0;
        // The window deletes the writer soon after its stop.
        connect(model, &DeviceConfigModel::recordingStop, this, [&] {
            written = writer->getWrittenSamples();
            limit = writer->getStopLimit();
        });
        QTRY_VERIFY_WITH_TIMEOUT(!model->isRecording(), 60000);
        // Stopped at its length: by the writer reaching it, or by the model
        // once the device has placed its end (a slow machine), whichever
        // comes first.
        QVERIFY2(limit > 0 && written >= limit, qPrintable(QString("%1 written of %2, %3 said left out")
                                                               .arg(written)
                                                               .arg(limit)
                                                               .arg(model->recordingLeftOut())));
        QCOMPARE(model->recordingLeftOut(), quint64(0));
        QVERIFY(!model->recordingLeftOutAtLeast());
        // A box would come from the event loop once the stop is over.
        QTest::qWait(500);
        QStringList boxes;
        for (const ScriptedSeam::Shown &s : seam.shown)
            boxes << s.title + ": " + s.text;
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        QVERIFY2(log.texts(QtWarningMsg).filter("made during the recording were left out").isEmpty(),
                 qPrintable(log.texts(QtWarningMsg).join('\n')));
        session::disconnect(w);
    }

    // The amplifier is unplugged for a while during a recording and plugged
    // in again (it samples on meanwhile). The device logs the outage as a
    // gap of the link; the recording's lab book gets its entry while the
    // recording runs, once the files hold a second beyond it, saying the
    // link was lost; and the entry's clock time is the recording's start and
    // the time since the start of its samples (the files' time and what they
    // lack before it), not its time in the files.
    void outageDuringARecording()
    {
        storeRecordingSettings(recordings.path() + "/", "outage", DataWriterFactory::Dat);
        BusPlug replug(session::amplifier(Amplifier));
        QVERIFY(replug.amplifier);
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Rejected); // the link-loss dialog: the recording goes on
        QVERIFY(session::connectTo(w, Amplifier));
        DeviceConfigModel *model = w.getModel();
        const Device *device = w.getConnection()->device;
        const double rate = model->getFrequency();
        QVERIFY(rate > 0);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString book = writer->getSavePath() + "outage_lab_book.txt";
        QStringList saidWhileRecording;
        connect(model, &DeviceConfigModel::recordingGap, this, [&](qint64, qint64, const QString &text) {
            if (model->isRecording() && !model->isStopping())
                saidWhileRecording << text;
        });
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(rate / 2), 30000);
        const quint64 gapsFrom = device->streamGaps().end();

        QVERIFY(replug.unplug());
        // The session lab book has the note at once; the recording's takes
        // it once the device has placed it, in the outage's gap.
        const QString sessionBook = w.getConnection()->labBook->sessionPath();
        QTRY_VERIFY_WITH_TIMEOUT(session::readAll(sessionBook).contains("'USB connection lost'"), 30000);
        QTest::qWait(1500);
        QVERIFY(!session::readAll(book).contains("'USB connection lost'"));
        replug.plug();
        QTRY_VERIFY_WITH_TIMEOUT(session::readAll(book).contains("'USB connection lost'"), 30000);

        StreamGapLog::Gap gap;
        QTRY_VERIFY_WITH_TIMEOUT(linkGap(device, gapsFrom, &gap), 30000);
        QVERIFY2(gap.instants > quint64(rate), qPrintable(QString::number(gap.instants)));
        QVERIFY(gap.ringPosition > model->recordingFrom());
        const quint64 sample = gap.ringPosition - model->recordingFrom();
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > sample + 2 * quint64(rate), 30000);
        // Within a few polls after the files hold a second beyond it.
        QTRY_VERIFY_WITH_TIMEOUT(!saidWhileRecording.isEmpty(), 20000);
        QVERIFY(model->isRecording());
        QVERIFY2(saidWhileRecording.filter(LinkLost).size() == 1, qPrintable(saidWhileRecording.join('\n')));
        QVERIFY(session::readAll(book).contains(LinkLost));

        w.onSaveRequest(DcvQuickSave);
        QVERIFY(!model->isRecording());
        const QVector<Note> notes = notesOf(session::readAll(book));
        // The note made when the link went stands at the outage's place.
        const auto lost = std::find_if(notes.begin(), notes.end(),
                                       [](const Note &n) { return n.text == "USB connection lost"; });
        QVERIFY(lost != notes.end());
        // The recording's start, as its header names it (its first sample's
        // time: the start's act, nothing lost across it).
        const QDateTime header = headerStart(writer->getSavePath() + "outage.glv");
        QVERIFY(header.isValid());
        const int startMs = header.time().msecsSinceStartOfDay();
        qint64 missing = 0;
        bool found = false;
        // Another loss (the amplifier's buffer, on a slow machine) may be said as its least.
        for (const GapEntry &n : gapEntries(session::readAll(book))) {
            missing += n.instants;
            if (!n.text.contains(LinkLost))
                continue;
            found = true;
            // Another gap close to it may have joined it.
            QVERIFY(quint64(n.instants) >= gap.instants);
            const int missingMs = int(double(missing) * 1000 / rate);
            const int beyondFiles = msBetween(int(n.clockMs), startMs + int(n.ms));
            // The outage's note stands at its place.
            QVERIFY2(qAbs(lost->fileMs - n.ms) <= 100,
                     qPrintable(QString("the note at %1 ms, the outage at %2 ms").arg(lost->fileMs).arg(n.ms)));
            QVERIFY2(qAbs(beyondFiles - missingMs) <= 100,
                     qPrintable(QString("clock time %1 ms after the start and its time in the files; %2 ms missing "
                                        "before it")
                                    .arg(beyondFiles)
                                    .arg(missingMs)));
        }
        QVERIFY(found);
        // The entries add up to the figure, within the stream's lag.
        const qint64 figure = qint64(model->recordingLeftOut());
        const qint64 lag = qint64(RecordingTime::latencyInstants(rate));
        QVERIFY2(qAbs(missing - figure) <= lag, qPrintable(QString("entries say %1, the figure %2").arg(missing).arg(figure)));
        session::disconnect(w);
    }

    // Stopped while the program does not read the amplifier: what it sampled
    // since is in its buffer, in no file, and only the clock tells how much.
    // Without a sample counter that is a lower bound ("At least"); with one
    // the figure is exact.
    void leftInTheAmplifierAtTheStop_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<bool>("atLeast");
        QTest::newRow("no sample counter") << session::FallbackSerial << true;
        QTest::newRow("a sample counter") << Amplifier << false;
    }
    void leftInTheAmplifierAtTheStop()
    {
        QFETCH(QString, serial);
        QFETCH(bool, atLeast);
        storeRecordingSettings(recordings.path() + "/", "held_" + serial, DataWriterFactory::Dat);
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(serial);
        QVERIFY(amp);
        const ReadsLetGo readsLetGo{amp};
        MainWindow w;
        w.show();
        ScriptedSeam seam;
        QVERIFY(session::connectTo(w, serial));
        DeviceConfigModel *model = w.getModel();
        // With a counter, exact once the device has measured the crystal
        // (to 1 %, at 50 kHz within a second or two): the stop is read across
        // the hold by that clock. Unmeasured, it may be off by a fifth, and
        // the figure is then a lower bound.
        if (!atLeast) {
            QVERIFY(chooseRate(w, "50 kHz", 50000));
            const Device *device = w.getConnection()->device;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    double instants = 0;
                    double slack = 0;
                    return device->instantsBetween(0, 1000, &instants, &slack) && slack < 0.01 * 50000;
                }(),
                60000);
        }
        const double rate = model->getFrequency();
        QVERIFY(rate > 0);
        w.onSaveRequest(DcvQuickSave);
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTRY_VERIFY_WITH_TIMEOUT(writer->getWrittenSamples() > quint64(rate / 2), 30000);
        amp->holdReads(true);
        QTRY_COMPARE(amp->readsWaiting(), 1);
        QTest::qWait(1500);
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(!model->isRecording());
        amp->holdReads(false);

        const quint64 leftOut = model->recordingLeftOut();
        QVERIFY2(leftOut > quint64(rate / 2), qPrintable(QString::number(leftOut)));
        QCOMPARE(model->recordingLeftOutAtLeast(), atLeast);
        QTRY_COMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, MissingTitle);
        QVERIFY2(seam.shown[0].text.startsWith(DeviceConfigModel::leftOutText(leftOut, rate, atLeast) + "\n"),
                 qPrintable(seam.shown[0].text));
        QCOMPARE(seam.shown[0].text.startsWith("At least "), atLeast);
        // The lab book says it at the files' end, the entries adding up to the figure.
        const QString book = session::readAll(path + "held_" + serial + "_lab_book.txt");
        const QVector<GapEntry> entries = gapEntries(book);
        qint64 said = 0;
        for (const GapEntry &e : entries)
            said += e.instants;
        QVERIFY2(!entries.isEmpty(), qPrintable(book));
        const GapEntry &tail = entries.last();
        QVERIFY2(tail.text.contains("the program had not read them from the amplifier when the recording stopped"),
                 qPrintable(tail.text));
        QCOMPARE(tail.atLeast, atLeast);
        QCOMPARE(said, qint64(leftOut));
        session::disconnect(w);
    }

    // A stop that runs while a modal dialog is open (inside its loop): the
    // dialog's own windows, a combo box's popup or a box opened from it,
    // still take the user's input; the main window's is held.
    void aDialogsOwnWindowsTakeInputDuringAStop_data()
    {
        QTest::addColumn<bool>("popup");
        QTest::newRow("a combo box's popup") << true;
        QTest::newRow("a box opened from the dialog") << false;
    }
    void aDialogsOwnWindowsTakeInputDuringAStop()
    {
        QFETCH(bool, popup);
        QWidget main;
        auto *mainEdit = new QLineEdit(&main);
        main.show();
        QDialog dialog(&main);
        dialog.setModal(true);
        auto *combo = new QComboBox(&dialog);
        combo->addItems({"one", "two", "three"});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        StopStep step;
        StopProgress progress(&main);
        step.allow(&progress);
        if (popup) {
            combo->showPopup();
            QAbstractItemView *list = combo->view();
            QTRY_VERIFY(list->isVisible());
            QVERIFY(list->window() != &dialog);
            QTest::keyClick(list->window()->windowHandle(), Qt::Key_Down);
            QTest::keyClick(list->window()->windowHandle(), Qt::Key_Return);
            QTRY_VERIFY(!list->isVisible());
            QCOMPARE(combo->currentIndex(), 1);
        } else {
            QDialog box(&dialog);
            auto *boxEdit = new QLineEdit(&box);
            box.open();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QTest::keyClicks(boxEdit, "ab");
            QCOMPARE(boxEdit->text(), QString("ab"));
        }
        QTest::keyClicks(mainEdit, "x");
        QCOMPARE(mainEdit->text(), QString());
    }
};

QTEST_MAIN(TestRecordingFaults)
#include "tst_recordingfaults.moc"
