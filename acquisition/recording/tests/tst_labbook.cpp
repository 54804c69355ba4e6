// The lab book: stamps, the placeholder states, the two files and their head
// lines, and what it announces for each line written.
#include "helper_labbook.h"

#include "acquisition/controls/dock/tests/helper_configdialog.h"
#include "common/testsupport/FileSizeLimit.h"
#include "common/testsupport/MessageLog.h"
#include "common/writers/LabBookFormat.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace labbooktest;
using docktest::CriticalLog;

namespace {

const QString ohm = QString(QChar(0x03A9));

// Counts the entries alive, to see that each is released on return.
int alive = 0;
template <typename T>
struct Counted : T {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};

const QString averagesItems = QStringLiteral("Channel: 2, Mean Current: 1.5e-10 [A], Mean Voltage: 0.05 [V]");

} // namespace

class TestLabBook : public QObject
{
    Q_OBJECT
private slots:
    void placeholderWaitsForItsNote();
    void supersededPlaceholdersBecomeEmptyNotes();
    void noteWithoutPlaceholderKeepsItsOwn();
    void temperatureOnNotesOnly();
    void relativeTime_data();
    void relativeTime();
    void informationLines_data();
    void informationLines();
    void recordingFiles();
    void recordingLinesWrittenAtOnce();
    void entriesDuringTheStop();
    void gapsOfTheRecording();
    void entriesPlacedOnceSettled();
    void lineTheRecordingBookCannotTake();
    void closing_data();
    void closing();
    void lineBreaksBecomeBlanks();
    void unopenableFilesLoggedOnce();
    void entriesReleasedOnReturn();
    void sameSecondKeepsTwoBooks_data();
    void sameSecondKeepsTwoBooks();
};

void TestLabBook::placeholderWaitsForItsNote()
{
    Book b;
    b.send(placeholder(2, 1.5e-10, "A", 0.05, "V"));
    QVERIFY(b.session().isEmpty());
    QVERIFY(b.lines.isEmpty());
    QVERIFY(b.tags.isEmpty());

    b.advanceMs(5000);
    b.send(note("seal ok", 7)); // its own averages give way to the mark's
    const QString line = "10:15:02.345, Not Recording, Written Note, 'seal ok', " + averagesItems;
    QCOMPARE(b.session(), QStringList{line});
    QCOMPARE(b.lines, QStringList{line});
    // Outside a recording no entry becomes a tag.
    QVERIFY(b.tags.isEmpty());
}

void TestLabBook::supersededPlaceholdersBecomeEmptyNotes()
{
    Book b;
    const quint32 k = LabBook::emptyNoteCounterValue();
    for (int i = 1; i <= 3; ++i) {
        b.send(placeholder(i, i * 1.5, "pA", 0.05, "V"));
        b.advanceMs(1000);
    }
    b.send(note("three"));
    const QStringList expected{
        QString("10:15:02.345, Not Recording, Written Note, 'empty note %1', Channel: 1, Mean Current: 1.5 [pA], "
                "Mean Voltage: 0.05 [V]").arg(k),
        QString("10:15:03.345, Not Recording, Written Note, 'empty note %1', Channel: 2, Mean Current: 3 [pA], "
                "Mean Voltage: 0.05 [V]").arg(k + 1),
        "10:15:04.345, Not Recording, Written Note, 'three', Channel: 3, Mean Current: 4.5 [pA], Mean Voltage: 0.05 [V]"};
    QCOMPARE(b.session(), expected);
    QCOMPARE(b.lines, expected);
    QVERIFY(b.tags.isEmpty());
    QCOMPARE(LabBook::emptyNoteCounterValue(), k + 2);

    // The count goes on in the next lab book of the process.
    Book other;
    other.send(placeholder(1, 0, "pA", 0, "mV"));
    other.send(placeholder(1, 0, "pA", 0, "mV"));
    QVERIFY(other.session().value(0).contains(QString("'empty note %1'").arg(k + 2)));
}

void TestLabBook::noteWithoutPlaceholderKeepsItsOwn()
{
    Book b;
    b.advanceMs(250);
    LabBookEventWrittenNote *n = note("direct");
    n->setAverages(2, 1.5e-10, "A", 0.05, "V");
    b.send(n);
    QCOMPARE(b.session(), QStringList{"10:15:02.595, Not Recording, Written Note, 'direct', " + averagesItems});
}

void TestLabBook::temperatureOnNotesOnly()
{
    Book b;
    b.send(rcEstimation(1, 10, "M" + ohm, 20, "pF"));
    b.book->receiveTemperature(21.5);
    b.send(placeholder(2, 1.5e-10, "A", 0.05, "V"));
    b.book->receiveTemperature(30); // the mark keeps the reading of its moment
    b.send(note("marked"));
    b.send(note("direct"));
    b.send(rcEstimation(1, 10, "M" + ohm, 20, "pF"));
    const QStringList s = b.session();
    QCOMPARE(s.size(), 4);
    QVERIFY(!s[0].contains("Temperature"));
    QVERIFY2(s[1].endsWith("'marked', " + averagesItems + ", Temperature: 21.5 [\u00B0C]"), qPrintable(s[1]));
    QVERIFY2(s[2].endsWith(", Temperature: 30 [\u00B0C]"), qPrintable(s[2]));
    QVERIFY(!s[3].contains("Temperature"));
}

void TestLabBook::relativeTime_data()
{
    QTest::addColumn<bool>("recording");
    QTest::addColumn<qint64>("elapsedMs");
    QTest::addColumn<QString>("relative");
    const qint64 hour = 3600 * 1000;
    QTest::newRow("outside a recording") << false << qint64(5000) << "Not Recording";
    QTest::newRow("at the start") << true << qint64(0) << "00:00:00.000";
    QTest::newRow("1 h 2 min 3.456 s") << true << hour + 123456 << "01:02:03.456";
    QTest::newRow("25 h 3 min: hours wrap") << true << 25 * hour + 180000 << "01:03:00.000";
}

void TestLabBook::relativeTime()
{
    QFETCH(bool, recording);
    QFETCH(qint64, elapsedMs);
    QFETCH(QString, relative);
    Book b;
    if (recording)
        b.book->recordStarted(b.dir.filePath("rec_lab_book.txt"), QString(), {});
    b.advanceMs(elapsedMs);
    b.send(filterOff());
    const QString absolute = b.now.time().toString("hh:mm:ss.zzz");
    QCOMPARE(b.lines, QStringList{absolute + ", " + relative + ", Display Filter, No Filter"});
    QCOMPARE(b.tags.size(), recording ? 1 : 0);
    if (recording)
        QCOMPARE(b.tags[0].relativeTime, relative);
}

void TestLabBook::informationLines_data()
{
    QTest::addColumn<QString>("headerTemplate");
    QTest::addColumn<QStringList>("infos");
    QTest::addColumn<QStringList>("lines");
    const QString tmpl = "Channels: 4\nRange: $INFO0\nMode: $INFO1\n";
    QTest::newRow("two informations") << tmpl << QStringList{"200 pA", "fast"}
                                      << QStringList{"_Range: 200 pA", "_Mode: fast"};
    QTest::newRow("no information") << tmpl << QStringList{} << QStringList{};
    QTest::newRow("more informations than lines") << tmpl << QStringList{"a", "b", "c"}
                                                  << QStringList{"_Range: a", "_Mode: b"};
    QTest::newRow("index matched whole") << "A: $INFO0\nTen: $INFO10\nOne: $INFO1\n" << QStringList{"x", "y"}
                                         << QStringList{"_A: x", "_One: y"};
    QTest::newRow("a passed line is not revisited") << "Mode: $INFO1\nRange: $INFO0\n" << QStringList{"a", "b"}
                                                    << QStringList{"_Range: a"};
    QTest::newRow("every occurrence in the line") << "$INFO0 / $INFO0\n\n\nB $INFO1" << QStringList{"a", "b"}
                                                  << QStringList{"_a / a", "_B b"};
    QTest::newRow("texts taken literally") << "X $INFO0\nY $INFO1" << QStringList{"\\1 $INFO1 & $0", "b"}
                                           << QStringList{"_X \\1 $INFO1 & $0", "_Y b"};
}

void TestLabBook::informationLines()
{
    QFETCH(QString, headerTemplate);
    QFETCH(QStringList, infos);
    QFETCH(QStringList, lines);
    Book b;
    const QString recordingPath = b.dir.filePath("rec_lab_book.txt");
    b.book->recordStarted(recordingPath, headerTemplate, infos.toVector());
    b.book->stop();
    QCOMPARE(fileLines(recordingPath).mid(3), lines);
}

void TestLabBook::recordingFiles()
{
    // The date is written in English whatever the user's language.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Book b;
    const QString rec1 = b.dir.filePath("first_lab_book.txt");
    const QString rec2 = b.dir.filePath("second_lab_book.txt");
    b.send(filterOff());
    b.book->recordStarted(rec1, "Range: $INFO0\n", {"200 pA"});
    b.advanceMs(1500);
    b.send(note("during"));
    b.book->stop();
    b.send(filterOff());
    b.book->stop(); // after a recording error the stop comes twice
    b.advanceMs(60000);
    b.book->recordStarted(rec2, QString(), {});
    b.send(filterOff());
    b.book.reset(); // disconnect while recording: nothing buffered is lost
    QLocale::setDefault(QLocale::c());

    const QString start1 = "Wed Jan 3 10:15:02 2024";
    const QString during =
        "10:15:03.845, 00:00:01.500, Written Note, 'during', Channel: 0, Mean Current: 0 [], Mean Voltage: 0 []";
    QCOMPARE(fileLines(rec1), QStringList({"_Session lab book file: " + b.path, "_Started recording: " + start1,
                                           "_Lab book notes:", "_Range: 200 pA", during}));
    QCOMPARE(fileLines(rec2), QStringList({"_Session lab book file: " + b.path,
                                           "_Started recording: Wed Jan 3 10:16:03 2024", "_Lab book notes:",
                                           "10:16:03.845, 00:00:00.000, Display Filter, No Filter"}));
    QCOMPARE(b.session(), QStringList({"10:15:02.345, Not Recording, Display Filter, No Filter",
                                       "_Started recording: " + start1, "_Lab book file for the recording: " + rec1,
                                       during, "_Stopped recording",
                                       "10:15:03.845, Not Recording, Display Filter, No Filter", "_Stopped recording",
                                       "_Started recording: Wed Jan 3 10:16:03 2024",
                                       "_Lab book file for the recording: " + rec2,
                                       "10:16:03.845, 00:00:00.000, Display Filter, No Filter"}));
    // UTF-8 without a byte-order mark, "\n" line ends.
    QFile file(b.path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("10:15:02.345"));
    QVERIFY(!bytes.contains('\r'));
    QCOMPARE(b.lines.size(), 4);
    // The recordings' entries only.
    QCOMPARE(b.tags.size(), 2);
}

// From the moment a stop begins, nothing made meanwhile is the recording's:
// an entry of that time is stamped and written as outside a recording, in
// the session lab book only and as no tag; the stop's line comes once the
// stop is over.
void TestLabBook::entriesDuringTheStop()
{
    Book b;
    const QString rec = b.dir.filePath("rec_lab_book.txt");
    b.book->recordStarted(rec, QString(), {});
    b.advanceMs(1000);
    b.send(note("recorded"));
    b.book->endRecording();
    b.advanceMs(300);
    b.send(note("USB connection lost"));
    b.send(filterOff());
    b.advanceMs(5000);
    b.book->stop();

    const QString recorded =
        "10:15:03.345, 00:00:01.000, Written Note, 'recorded', Channel: 0, Mean Current: 0 [], Mean Voltage: 0 []";
    const QString lost = "10:15:03.645, Not Recording, Written Note, 'USB connection lost', Channel: 0, Mean Current: "
                         "0 [], Mean Voltage: 0 []";
    QCOMPARE(fileLines(rec).mid(3), QStringList{recorded});
    QCOMPARE(b.session().mid(2), QStringList({recorded, lost, "10:15:03.645, Not Recording, Display Filter, No Filter",
                                              "_Stopped recording"}));
    QCOMPARE(b.tags.size(), 1);
    QCOMPARE(b.tags[0].shortText, QString("recorded"));
}

// Where the recording's files lack samples: an entry at its place in the
// files, stamped with the moment it stands for, read back as a note; the
// recording's lab book takes it while the recording runs and while it stops
// (a gap the stop finds), a tag only while it runs.
void TestLabBook::gapsOfTheRecording()
{
    Book b;
    const QString rec = b.dir.filePath("rec_lab_book.txt");
    b.book->recordStarted(rec, QString(), {});
    b.advanceMs(9000);
    b.book->recordGap(2500, 3000, "5 samples are missing");
    b.book->endRecording();
    b.send(note("USB connection lost"));
    b.book->recordGap(7250, 8000, "7 samples are missing");
    b.book->stop();
    b.book->recordGap(100, 100, "after the stop");

    const QString first = "10:15:05.345, 00:00:02.500, Written Note, '5 samples are missing'";
    const QString second = "10:15:10.345, 00:00:07.250, Written Note, '7 samples are missing'";
    QCOMPARE(fileLines(rec).mid(3), QStringList({first, second}));
    QVERIFY(b.session().contains(first) && b.session().contains(second));
    QCOMPARE(b.tags.size(), 1);
    QCOMPARE(b.tags[0].relativeTime, QString("00:00:02.500"));
    QCOMPARE(b.tags[0].shortText, QString("5 samples are missing"));
    QCOMPARE(LabBookFormat::typeWord(first), QString(LabBookFormat::WrittenNote));
}

// An entry of a recording whose place waits for the device: the session
// lab book has it at once (where it stands as known then), the recording's
// lab book and its tag once it is placed, also during the stop; a note
// typed for a moment placed meanwhile takes that place; one never placed
// goes in at the stop where it was known.
void TestLabBook::entriesPlacedOnceSettled()
{
    Book b;
    const QString rec = b.dir.filePath("rec_lab_book.txt");
    quint64 marks = 0;
    b.book->setRecordingMark([&](qint64 *provisionalMs) {
        *provisionalMs = 5000;
        return ++marks;
    });
    b.book->recordStarted(rec, QString(), {});
    b.advanceMs(5000);
    b.send(note("waits"));
    const QString provisional = "10:15:07.345, 00:00:05.000, Written Note, 'waits', Channel: 0";
    QVERIFY2(b.session().last().startsWith(provisional), qPrintable(b.session().last()));
    QCOMPARE(fileLines(rec).size(), 3);
    QVERIFY(b.tags.isEmpty());
    b.book->place(1, 2500);
    QCOMPARE(fileLines(rec).size(), 4);
    QVERIFY2(fileLines(rec).last().startsWith("10:15:07.345, 00:00:02.500, Written Note, 'waits'"),
             qPrintable(fileLines(rec).last()));
    QCOMPARE(b.tags.size(), 1);
    QCOMPARE(b.tags[0].relativeTime, QString("00:00:02.500"));
    QCOMPARE(b.tags[0].shortText, QString("waits"));

    // A moment marked for a note still to be typed, placed before it is.
    b.send(placeholder(1, 2.0, "pA", 3.0, "mV"));
    b.book->place(2, 3100);
    b.send(note("typed later"));
    QVERIFY2(b.session().last().contains(", 00:00:03.100, Written Note, 'typed later'"), qPrintable(b.session().last()));
    QVERIFY2(fileLines(rec).last().contains(", 00:00:03.100, Written Note, 'typed later'"), qPrintable(fileLines(rec).last()));
    QCOMPARE(b.tags.size(), 2);

    // Placed during the stop; one never placed goes in at the stop.
    b.send(note("placed in the stop"));
    b.send(note("never placed"));
    b.book->endRecording();
    b.book->place(3, 4000);
    b.book->stop();
    const QStringList lines = fileLines(rec).mid(5);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[0].contains(", 00:00:04.000, Written Note, 'placed in the stop'"), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(", 00:00:05.000, Written Note, 'never placed'"), qPrintable(lines[1]));
    QCOMPARE(b.tags.size(), 4);
    QCOMPARE(b.tags[2].relativeTime, QString("00:00:04.000"));
}

// A crash, a kill or a full disk during a recording loses nothing of its lab
// book: the head lines are in the file once the recording has started, and
// each entry once it is made.
void TestLabBook::recordingLinesWrittenAtOnce()
{
    Book b;
    const QString rec = b.dir.filePath("rec_lab_book.txt");
    b.book->recordStarted(rec, "Range: $INFO0\n", {"200 pA"});
    const QStringList head{"_Session lab book file: " + b.path, "_Started recording: Wed Jan 3 10:15:02 2024",
                           "_Lab book notes:", "_Range: 200 pA"};
    QCOMPARE(fileLines(rec), head);
    b.advanceMs(1500);
    b.send(note("typed"));
    QCOMPARE(fileLines(rec), head + QStringList{b.lines.last()});
}

// A disk that fills while a recording runs: a note its lab book cannot take
// is in the session lab book only, and the run log and the line shown say
// so; the file keeps whole lines (nothing of that note), and a note made
// once there is room again goes in.
void TestLabBook::lineTheRecordingBookCannotTake()
{
    Book b;
    const QString rec = b.dir.filePath("rec_lab_book.txt");
    // A recording's head longer than the session book will grow: a limit
    // between them fails the recording's lab book alone.
    b.book->recordStarted(rec, "Cell: $INFO0\n", {QString(600, 'c')});
    const QStringList head = fileLines(rec);
    QCOMPARE(head.size(), 4);
    const qint64 headBytes = QFileInfo(rec).size();
    QVERIFY(QFileInfo(b.path).size() + 200 < headBytes);
    MessageLog log;
    {
        FileSizeLimit limit(rlim_t(headBytes + 20));
        QVERIFY(limit.isSet());
        b.send(note("on a full disk"));
    }
    b.advanceMs(1000);
    b.send(note("room again"));
    b.book->stop();

    const QString lost =
        "10:15:02.345, 00:00:00.000, Written Note, 'on a full disk', Channel: 0, Mean Current: 0 [], Mean Voltage: 0 []";
    const QString kept =
        "10:15:03.345, 00:00:01.000, Written Note, 'room again', Channel: 0, Mean Current: 0 [], Mean Voltage: 0 []";
    QCOMPARE(fileLines(rec), head + QStringList{kept});
    QCOMPARE(b.session().mid(2), QStringList({lost, kept, "_Stopped recording"}));
    QCOMPARE(b.lines, QStringList({lost + " (only in the session lab book; the recording's lab book could not "
                                          "take it: File too large)",
                                   kept}));
    QCOMPARE(log.texts(QtWarningMsg), QStringList{"Not in the recording's lab book " + rec
                                                  + ": File too large; only in the session lab book: " + lost});
    // The tag goes to the recording's data files all the same.
    QCOMPARE(b.tags.size(), 2);
}

void TestLabBook::closing_data()
{
    QTest::addColumn<bool>("withEntry");
    QTest::addColumn<bool>("pendingAtClose");
    QTest::addColumn<QStringList>("session");
    QTest::newRow("no entry, recordings started and stopped: no file") << false << false << QStringList{};
    QTest::newRow("an entry: the file stays")
        << true << false << QStringList{"10:15:02.345, Not Recording, Display Filter, No Filter", "_Started recording: "
                                        "Wed Jan 3 10:15:02 2024", "_Lab book file for the recording: REC",
                                        "_Stopped recording"};
    QTest::newRow("a pending mark is written at close")
        << false << true << QStringList{"_Started recording: Wed Jan 3 10:15:02 2024",
                                        "_Lab book file for the recording: REC", "_Stopped recording",
                                        "10:15:02.345, Not Recording, Written Note, 'save on labbook closing', " +
                                            averagesItems};
}

void TestLabBook::closing()
{
    QFETCH(bool, withEntry);
    QFETCH(bool, pendingAtClose);
    QFETCH(QStringList, session);
    Book b;
    const QString rec = b.dir.filePath("rec_lab_book.txt");
    if (withEntry)
        b.send(filterOff());
    b.book->recordStarted(rec, QString(), {});
    b.book->stop();
    if (pendingAtClose)
        b.send(placeholder(2, 1.5e-10, "A", 0.05, "V"));
    b.advanceMs(1000);
    b.book->close();
    b.book->close(); // the destructor closes again: nothing more
    b.book.reset();
    session.replaceInStrings("REC", rec);
    QCOMPARE(QFile::exists(b.path), !session.isEmpty());
    QCOMPARE(b.session(), session);
}

void TestLabBook::lineBreaksBecomeBlanks()
{
    Book b;
    b.book->recordStarted(b.dir.filePath("rec_lab_book.txt"), "Cell: $INFO0", {"first\nsecond"});
    b.send(note("two\nlines,\r\nthree"));
    const QString line = "10:15:02.345, 00:00:00.000, Written Note, 'two lines,  three', Channel: 0, "
                         "Mean Current: 0 [], Mean Voltage: 0 []";
    QCOMPARE(b.lines, QStringList{line});
    QCOMPARE(b.session().mid(2), QStringList{line});
    b.book->stop();
    QCOMPARE(fileLines(b.dir.filePath("rec_lab_book.txt")).mid(3), QStringList({"_Cell: first second", line}));
    // The tag keeps the note as typed.
    QCOMPARE(b.tags.value(0).shortText, QString("two\nlines,\r\nthree"));
}

void TestLabBook::unopenableFilesLoggedOnce()
{
    QTemporaryDir dir;
    const QString session = dir.filePath("missing/labs.txt");
    const QString rec = dir.filePath("gone/rec_lab_book.txt");
    CriticalLog log;
    Book b(session);
    QCOMPARE(log.lines.size(), 1);
    QVERIFY(log.lines[0].contains(session));
    b.send(filterOff());
    b.book->recordStarted(rec, "A: $INFO0", {"x"});
    b.send(filterOff());
    b.book->stop();
    b.book.reset();
    QCOMPARE(log.lines.size(), 2);
    QVERIFY(log.lines[1].contains(rec));
    // Everything else goes on: the view gets the lines, the recording's entry its tag.
    QCOMPARE(b.lines.size(), 2);
    QCOMPARE(b.tags.size(), 1);
    QVERIFY(!QFile::exists(session));
}

void TestLabBook::entriesReleasedOnReturn()
{
    Book b;
    const auto sendChecked = [&](LabBookEvent *e) {
        b.send(e);
        QCOMPARE(alive, 0);
    };
    sendChecked(new Counted<LabBookEventPlaceholder>);
    sendChecked(new Counted<LabBookEventPlaceholder>);
    sendChecked(new Counted<LabBookEventWrittenNote>);
    sendChecked(new Counted<LabBookEventWrittenNote>);
    sendChecked(new Counted<LabBookEventRCEstimation>);
    b.send(nullptr);
    QCOMPARE(b.lines.size(), 4);
}

// Two programs that connect in the same second never share a session lab
// book: each note stays whole, in the book of the program that made it.
void TestLabBook::sameSecondKeepsTwoBooks_data()
{
    QTest::addColumn<bool>("processes");
    QTest::newRow("two lab books of one program") << false;
    QTest::newRow("two programs") << true;
}

void TestLabBook::sameSecondKeepsTwoBooks()
{
    QFETCH(bool, processes);
    QTemporaryDir dir;
    const QString wanted = dir.filePath("labs_03-01-2024_10-15-02.txt");
    const QDateTime now(QDate(2024, 1, 3), QTime(10, 15, 2, 345));
    const LabBook::Clock clock = [now] { return now; };
    constexpr int Notes = 200;
    const QStringList writers{"first", "second"};
    const auto text = [](const QString &who, int i) { return who + " note " + QString::number(i); };
    if (processes) {
        // Both open at once: released together by one byte each.
        int go[2];
        QCOMPARE(::pipe(go), 0);
        QVector<pid_t> children;
        for (const QString &who : writers) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(go[1]);
                char byte = 0;
                if (::read(go[0], &byte, 1) != 1)
                    ::_exit(2);
                {
                    LabBook book(wanted, clock);
                    for (int i = 0; i < Notes; ++i)
                        book.onReceiveEvent(note(text(who, i)));
                }
                ::_exit(0);
            }
            QVERIFY(child > 0);
            children << child;
        }
        ::close(go[0]);
        QCOMPARE(::write(go[1], "go", 2), ssize_t(2));
        ::close(go[1]);
        for (pid_t child : children) {
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    } else {
        LabBook first(wanted, clock);
        LabBook second(wanted, clock);
        for (int i = 0; i < Notes; ++i) {
            first.onReceiveEvent(note(text(writers[0], i)));
            second.onReceiveEvent(note(text(writers[1], i)));
        }
        // A recording's lab book names the session lab book its notes went to.
        const QString rec = dir.filePath("rec_lab_book.txt");
        second.recordStarted(rec, QString(), {});
        second.stop();
        QCOMPARE(second.sessionPath(), dir.filePath("labs_03-01-2024_10-15-02_2.txt"));
        QCOMPARE(fileLines(rec).value(0), "_Session lab book file: " + second.sessionPath());
    }

    const QStringList books = QDir(dir.path()).entryList({"labs_*.txt"}, QDir::Files, QDir::Name);
    QCOMPARE(books.size(), 2);
    QVERIFY(books.contains("labs_03-01-2024_10-15-02.txt"));
    QStringList found;
    for (const QString &name : books) {
        const QStringList lines = fileLines(dir.filePath(name)).filter(QRegularExpression("^[^_]"));
        const QString who = lines.value(0).contains("'first ") ? writers[0] : writers[1];
        QStringList expected;
        for (int i = 0; i < Notes; ++i)
            expected << "10:15:02.345, Not Recording, Written Note, '" + text(who, i)
                            + "', Channel: 0, Mean Current: 0 [], Mean Voltage: 0 []";
        QCOMPARE(lines, expected);
        found << who;
    }
    found.sort();
    QCOMPARE(found, writers);
}

QTEST_MAIN(TestLabBook)
#include "tst_labbook.moc"
