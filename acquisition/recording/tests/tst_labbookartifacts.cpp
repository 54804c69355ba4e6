// A scripted session left in the build tree for inspection: the session lab
// book and a recording's lab book. Its own process, so the first superseded
// placeholder of the process is "empty note 1".
#include "helper_labbook.h"

#include <QDir>
#include <QtTest>

using namespace labbooktest;

class TestLabBookArtifacts : public QObject
{
    Q_OBJECT
private slots:
    void scriptedSession();
};

// The line times follow the test clock: the first placeholder goes out at 10:15:02.345 and the
// 'seal ok' line keeps that moment. Recording therefore starts 4 s + 60 s later, at 10:16:06.345,
// and the three marks sit at 10, 20 and 30 s relative.
void TestLabBookArtifacts::scriptedSession()
{
    const QString folder = QStringLiteral(TEST_ARTIFACTS_DIR "/labbook");
    QVERIFY(QDir().mkpath(folder));
    const QString sessionPath = folder + "/session.txt";
    const QString recordingPath = folder + "/Data_lab_book.txt";
    // Old files are removed first so that a previous run's content cannot reach the comparisons
    // below.
    QFile::remove(sessionPath);
    QFile::remove(recordingPath);
    // Guards the numbering the expected lines depend on: the first two superseded marks become
    // 'empty note 1' and 'empty note 2'.
    QCOMPARE(LabBook::emptyNoteCounterValue(), quint32(1));

    Book b(sessionPath);
    b.book->receiveTemperature(21.5);
    b.send(placeholder(2, 1.5e-10, "A", 0.05, "V"));
    b.advanceMs(4000);
    b.send(note("seal ok"));
    b.advanceMs(60000);
    // $INFO0 and $INFO1 are filled in order from the list. Only the template lines holding them
    // reach the recording's lab book, as '_Range: 200 pA' and '_Mode: fast'.
    b.book->recordStarted(recordingPath, "Channels: 4\nRange: $INFO0\nMode: $INFO1\n", {"200 pA", "fast"});
    for (int i = 0; i < 3; ++i) {
        b.advanceMs(10000);
        // Each new placeholder supersedes the previous one, which is written as the next numbered
        // empty note; the third mark waits for 'three'.
        b.send(placeholder(1, 12.5 + i, "pA", -40, "mV"));
    }
    b.advanceMs(2500);
    // 'three' takes the third mark's time, 10:16:36.345 (30 s relative), not its own 10:16:38.845.
    // The next entries land 1 s apart after it, at 33.5 s and 34.5 s relative.
    b.send(note("three"));
    b.advanceMs(1000);
    // A resistance of -1 is written as '-'.
    b.send(rcEstimation(1, -1, QString(QChar(0x03A9)), 33.2, "pF"));
    b.advanceMs(1000);
    b.send(filterOff());
    b.book->stop();
    // The files are read only after the lab book is destroyed.
    b.book.reset();

    const QString temperature = QStringLiteral(", Temperature: 21.5 [\u00B0C]");
    const QString started = QStringLiteral("Wed Jan 3 10:16:06 2024");
    const QStringList entries{
        "10:16:16.345, 00:00:10.000, Written Note, 'empty note 1', Channel: 1, Mean Current: 12.5 [pA], "
        "Mean Voltage: -40 [mV]" + temperature,
        "10:16:26.345, 00:00:20.000, Written Note, 'empty note 2', Channel: 1, Mean Current: 13.5 [pA], "
        "Mean Voltage: -40 [mV]" + temperature,
        "10:16:36.345, 00:00:30.000, Written Note, 'three', Channel: 1, Mean Current: 14.5 [pA], "
        "Mean Voltage: -40 [mV]" + temperature,
        "10:16:39.845, 00:00:33.500, RC Estimation, Channel: 1, Resistance: - [\u03A9], Capacitance: 33.2 [pF]",
        "10:16:40.845, 00:00:34.500, Display Filter, No Filter"};
    // The session book holds the entry made before recording, the start header, the recording's
    // entries and the stop marker. The recording's book instead points back to the session file
    // and carries the filled-in template lines.
    const QStringList session = QStringList{"10:15:02.345, Not Recording, Written Note, 'seal ok', Channel: 2, "
                                            "Mean Current: 1.5e-10 [A], Mean Voltage: 0.05 [V]" + temperature,
                                            "_Started recording: " + started,
                                            "_Lab book file for the recording: " + recordingPath}
                                + entries + QStringList{"_Stopped recording"};
    const QStringList recording = QStringList{"_Session lab book file: " + sessionPath, "_Started recording: " + started,
                                              "_Lab book notes:", "_Range: 200 pA", "_Mode: fast"}
                                  + entries;
    QCOMPARE(fileLines(sessionPath), session);
    QCOMPARE(fileLines(recordingPath), recording);
    // The recording's entries only.
    QCOMPARE(b.tags.size(), 5);
}

QTEST_MAIN(TestLabBookArtifacts)
#include "tst_labbookartifacts.moc"
