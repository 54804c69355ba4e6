// Where every message goes: the run log line, standard output and the console,
// the critical box on the GUI thread, and messages from many threads at once.
#include "acquisition/shell/AfterStop.h"
#include "acquisition/shell/Console.h"
#include "acquisition/shell/RunLog.h"
#include "common/widgets/ScriptedSeam.h"

#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// Reads the whole file as UTF-8 and splits it on newlines, dropping the empty piece after a final
// newline, so a file of two terminated lines gives two entries; a file that cannot be opened reads
// as no lines.
QStringList fileLines(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Standard output of the handler, caught for one test.
struct CaptureStdout {
    std::ostringstream text;
    // Members initialise in declaration order, so the string stream exists before standard output
    // is pointed at it; the destructor puts back the buffer saved here, so anything printed after
    // the test reaches the real output again.
    std::streambuf *previous = std::cout.rdbuf(text.rdbuf());
    ~CaptureStdout() { std::cout.rdbuf(previous); }
};

} // namespace

class TestRunLog : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString logPath;
    Console console;

private slots:
    void init()
    {
        // Each data row logs to a file named after its tag, so one row's lines never count in
        // another row's file; tests without rows share the name "x".
        logPath = dir.filePath(QString("Log_%1.txt").arg(QTest::currentDataTag() ? QTest::currentDataTag() : "x"));
        QVERIFY(runlog::open(logPath));
        runlog::setGuiThread(QThread::currentThread());
        runlog::setConsole(&console);
        // Installed last, after the log, GUI thread and console are set, so the handler's first
        // message can reach all of them; cleanup undoes these steps in reverse.
        qInstallMessageHandler(messageHandler);
    }

    void cleanup()
    {
        // Console lines arrive as queued events, so they are delivered here while the console is
        // still attached.
        QCoreApplication::processEvents(); // console lines still queued
        qInstallMessageHandler(nullptr);
        runlog::setConsole(nullptr);
        runlog::setGuiThread(nullptr);
        runlog::close();
    }

    void eachOutputOfOneMessage_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("prefix");
        // Every prefix is padded to ten characters ("Critical:" plus one space), so message texts
        // line up; warning and fatal rows expect none.
        QTest::newRow("debug") << int(QtDebugMsg) << "Debug:    ";
        QTest::newRow("info") << int(QtInfoMsg) << "Info:     ";
        QTest::newRow("critical") << int(QtCriticalMsg) << "Critical: ";
        QTest::newRow("warning") << int(QtWarningMsg) << "";
        QTest::newRow("fatal") << int(QtFatalMsg) << "";
    }
    void eachOutputOfOneMessage()
    {
        QFETCH(int, type);
        QFETCH(QString, prefix);
        ScriptedSeam seam;
        // Only a critical message opens a box on this thread; answering it Ok keeps the handler
        // from waiting, and for other types any box would show up in the unexpected list.
        if (type == QtCriticalMsg)
            seam.answerDialog(QMessageBox::Ok);
        // Quotes and a non-ASCII character check that the text passes through unescaped and keeps
        // its UTF-8 bytes in the file and on standard output.
        const QString text = QString::fromUtf8("Tensione \"Vhold\" = 20 µV");
        // The console lives as long as the test object, so counts are taken relative to what
        // earlier tests left in it.
        const int consoleBefore = console.lines().size();
        CaptureStdout out;

        messageHandler(QtMsgType(type), QMessageLogContext(), text);

        const QStringList lines = fileLines(logPath);
        QCOMPARE(lines.size(), 1);
        // The first nine characters are the clock time and a space, the form timeText gives; the
        // rest must be the prefix and the text alone.
        QVERIFY2(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d $").match(lines[0].left(9)).hasMatch(), qPrintable(lines[0]));
        QCOMPARE(lines[0].mid(9), prefix + text);
        // Standard output gets the same prefix and text but no time stamp.
        QCOMPARE(QString::fromUtf8(out.text.str().c_str()), prefix + text + "\n");
        // The console line arrives later, on the GUI thread.
        QCOMPARE(console.lines().size(), consoleBefore);
        QCoreApplication::processEvents();
        QCOMPARE(console.lines().size(), consoleBefore + 1);
        QCOMPARE(console.lines().last(), text);
        QVERIFY(seam.unexpected.isEmpty());
    }

    void timeTextIsTwoDigitsEach()
    {
        QCOMPARE(runlog::timeText(QTime(9, 5, 3)), QString("09:05:03 "));
        QCOMPARE(runlog::timeText(QTime(23, 59, 59)), QString("23:59:59 "));
    }

    void criticalOnTheGuiThreadWaitsForTheBox()
    {
        ScriptedSeam seam;
        QString title, text, informative;
        int linesWhileOpen = -1;
        seam.answerDialog(QMessageBox::Ok, [&](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            informative = box->informativeText();
            QVERIFY(box->isModal());
            QCOMPARE(static_cast<QAbstractButton *>(box->defaultButton()), box->button(QMessageBox::Ok));
            linesWhileOpen = fileLines(logPath).size();
        });
        CaptureStdout out;
        qCritical().noquote() << "probe failed";
        QCOMPARE(title, QString("A critical error has been detected"));
        QCOMPARE(text, QString("Please report the following error message to Corvida:"));
        QCOMPARE(informative, QString("probe failed"));
        // Nothing was in the file while the box was open: the line is written only once the box
        // has been answered.
        QCOMPARE(linesWhileOpen, 0);
        QCOMPARE(fileLines(logPath).size(), 1);
        QVERIFY(seam.unexpected.isEmpty());
    }

    // During a recording's stop the box would hold the stop until it is
    // closed: the line is written at once, the box comes after the stop.
    void criticalDuringAStopBoxesAfterIt()
    {
        ScriptedSeam seam;
        bool stoppingAtTheBox = true;
        int linesAtTheBox = -1;
        seam.answerDialog(QMessageBox::Ok, [&](QDialog *) {
            stoppingAtTheBox = AfterStop::instance().isStopping();
            linesAtTheBox = fileLines(logPath).size();
        });
        CaptureStdout out;
        {
            // While this object lives, AfterStop reports a stop in progress; the critical line
            // must reach the file at once, while the box waits until the scope ends and the event
            // loop runs.
            const AfterStop::Stopping stop;
            qCritical().noquote() << "link failed";
            QCOMPARE(fileLines(logPath).size(), 1);
            QCOMPARE(linesAtTheBox, -1);
        }
        QTRY_COMPARE(linesAtTheBox, 1);
        // The box opened only after the stop had finished.
        QVERIFY(!stoppingAtTheBox);
        QVERIFY(seam.unexpected.isEmpty());
    }

    void criticalFromAnotherThreadOpensNoBox()
    {
        ScriptedSeam seam;
        CaptureStdout out;
        // A message from a thread that is not the GUI thread is logged with its prefix but shows
        // no box.
        std::thread worker([] { qCritical().noquote() << "from the detector"; });
        worker.join();
        QVERIFY(seam.unexpected.isEmpty());
        QCOMPARE(fileLines(logPath).size(), 1);
        QVERIFY(fileLines(logPath)[0].endsWith("Critical: from the detector"));
    }

    void manyThreadsNeverInterleave()
    {
        constexpr int Threads = 8;
        // 8 threads × 300 lines give 2400 lines, all of which must reach the file.
        constexpr int PerThread = 300;
        const int consoleBefore = console.lines().size();
        CaptureStdout out;
        std::vector<std::thread> workers;
        for (int t = 0; t < Threads; ++t) {
            workers.emplace_back([t] {
                for (int i = 0; i < PerThread; ++i) {
                    // Odd lines carry 40 copies of a letter particular to the thread, so a line
                    // torn by another thread's write would fail the pattern below.
                    if (i % 2)
                        qInfo().noquote() << QString("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, QChar('a' + t)));
                    else
                        qDebug().noquote() << QString("thread %1 line %2").arg(t).arg(i);
                }
            });
        }
        for (std::thread &w : workers)
            w.join();
        QCoreApplication::processEvents();

        const QStringList lines = fileLines(logPath);
        QCOMPARE(lines.size(), Threads * PerThread);
        // Groups: 1 the prefix, 2 the text, 3 the thread's single digit (enough for 8 threads), 4
        // the line number, 5 the optional letters.
        const QRegularExpression shape("^\\d\\d:\\d\\d:\\d\\d (Debug:    |Info:     )(thread (\\d) line (\\d+)(?: ([a-z]{40}))?)$");
        QStringList texts;
        QStringList prefixed;
        QVector<int> next(Threads, 0);
        for (const QString &line : lines) {
            const QRegularExpressionMatch m = shape.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const int t = m.captured(3).toInt();
            QCOMPARE(m.captured(4).toInt(), next[t]++); // each thread's lines in its order
            texts << m.captured(2);
            prefixed << m.captured(1) + m.captured(2);
        }
        // The console and standard output got the same messages in file order.
        QCOMPARE(console.lines().mid(consoleBefore), texts);
        QStringList stdoutLines = QString::fromUtf8(out.text.str().c_str()).split('\n');
        // Drops the empty piece that follows the last newline.
        stdoutLines.removeLast();
        QCOMPARE(stdoutLines, prefixed);
    }

    void consoleKeepsHiddenLinesInOrder()
    {
        // The console keeps lines that arrive while it is hidden, and shows them in arrival order
        // once shown again.
        console.hide();
        const int before = console.lines().size();
        CaptureStdout out;
        for (int i = 0; i < 50; ++i)
            qInfo().noquote() << QString("hidden %1").arg(i);
        QCoreApplication::processEvents();
        console.show();
        const QStringList got = console.lines().mid(before);
        QCOMPARE(got.size(), 50);
        for (int i = 0; i < 50; ++i)
            QCOMPARE(got[i], QString("hidden %1").arg(i));
        // Left hidden, as it was before this test.
        console.hide();
    }

    void closedLogReachesStandardOutputOnly()
    {
        CaptureStdout out;
        // Once the log is closed, messages still reach standard output but add nothing to the
        // file.
        runlog::close();
        qInfo().noquote() << "after the end";
        QCOMPARE(fileLines(logPath).size(), 0);
        // Standard output keeps the prefix without a time, exactly as while the log was open.
        QCOMPARE(QString::fromUtf8(out.text.str().c_str()), QString("Info:     after the end\n"));
    }
};

QTEST_MAIN(TestRunLog)
#include "tst_runlog.moc"
