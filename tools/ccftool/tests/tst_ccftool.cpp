/*
 * Qt Test cases for ccftool: scrambling round trips, the check's report on sample configurations,
 * on parse errors and on files the parser accepts but the programs cannot use, the nearest-keyword
 * hint, and the command line's exit codes and messages. init() gives each test a fresh temporary
 * folder. Helpers write fixtures there, scramble them with ccftool::encodeFile and read the
 * results back. cleanConfiguration() is the small configuration that most rows edit one line of,
 * so the line numbers expected in findings count its lines. Sample sources come from SAMPLE_FOLDER
 * and the expected summaries from TEST_DATA_DIR.
 */
#include "tools/ccftool/CcfTool.h"
#include "tools/ccftool/ConfigCheck.h"

#include "acquisition/config/ConfigFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

class TestCcfTool : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> tmp;

    // Paths inside the current test's temporary folder; valid only after init() has run for that
    // test.
    QString file(const QString &name) const { return tmp->path() + "/" + name; }
    static QByteArray read(const QString &path)
    {
        QFile f(path);
        // A missing or unreadable file reads as the marker text, so a comparison against it fails
        // visibly instead of matching an empty file.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        // On failure QVERIFY returns from this helper only; the failure is recorded, but the
        // calling test keeps running.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // Scrambles plain text into a file the way the build does.
    QString scrambled(const QByteArray &plain)
    {
        // Both names are fixed, so each call overwrites the previous pair and returns the same
        // path with new content.
        const QString p = file("plain.txt");
        const QString s = file("scrambled.ccf2");
        write(p, plain);
        QString error;
        // A failed encode only logs a warning and still returns the path; the test then fails on
        // what it reads or checks there.
        if (!ccftool::encodeFile(p, s, &error))
            qWarning() << error;
        return s;
    }
    // A small configuration the check finds clean; its empty lines make the
    // parser's line numbers differ from the file's.
    static QByteArray cleanConfiguration()
    {
        return "# test amplifier\n"
               "confbytes 4\n"
               "\n"
               "protocol 0\n"
               "channels 3\n"
               "channelbytes 2\n"
               "minval 0\n"
               "maxval 65535\n"
               "syncbytes 2\n"
               "syncword 0xFFFFA55A\n"
               "syncevery 16\n"
               "vchannel 1 0 65535 0.015625\n"
               "nodithchannel 2\n"
               "fs 10000\n"
               "ioffset\n"
               "numbits 2\n"
               "confmask 0 0x1 3\n"
               "confmask 1 0x2 3\n"
               "\n"
               "tab Amplifier\n"
               "param Gain\n"
               "type value\n"
               "names mV\n"
               "numbits 4\n"
               "confmask 0 0x1 2\n"
               "confmask 1 0x2 2\n"
               "confmask 2 0x4 2\n"
               "confmask 3 0x8 2\n"
               "delegate ch_sel 0 0\n";
    }
    static QStringList sampleSources()
    {
        // Sorted by name so data rows come in a stable order; a missing or empty folder yields no
        // sample rows.
        return QDir(SAMPLE_FOLDER "/src").entryList({"*.txt"}, QDir::Files, QDir::Name);
    }

private slots:
    void init()
    {
        // A fresh folder is made before each test function and each of its data rows, so files
        // from an earlier row cannot be picked up.
        tmp.reset(new QTemporaryDir);
        QVERIFY(tmp->isValid());
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QByteArray all;
        // All 256 byte values, so the round trip covers control and high bytes as well as text.
        for (int b = 0; b < 256; ++b)
            all += char(b);
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("one line, no line end") << QByteArray("confbytes 4");
        QTest::newRow("CRLF and tabs") << QByteArray("confbytes\t4\r\n\r\n# note\r\n");
        QTest::newRow("every byte value") << all;
        for (const QString &name : sampleSources())
            QTest::newRow(qPrintable(name)) << read(SAMPLE_FOLDER "/src/" + name);
    }
    // Scrambles each row's bytes, decodes them back byte for byte, and checks that utils::decrypt
    // reads the scrambled bytes as the same Latin-1 text.
    void roundTrip()
    {
        QFETCH(QByteArray, plain);
        const QString s = scrambled(plain);
        // The scrambled file holds two bytes per plain byte; cutAfter below relies on this when it
        // doubles plain offsets.
        QCOMPARE(read(s).size(), 2 * plain.size());
        QString error;
        QVERIFY(ccftool::decodeFile(s, file("back.txt"), &error));
        QCOMPARE(read(file("back.txt")), plain);
        // What the program reads is the same text.
        QCOMPARE(utils::decrypt(read(s)), QString::fromLatin1(plain.constData(), plain.size()));
    }

    void keywordsNotInClear_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : sampleSources())
            QTest::newRow(qPrintable(name)) << name;
    }
    void keywordsNotInClear()
    {
        QFETCH(QString, name);
        const QByteArray plain = read(SAMPLE_FOLDER "/src/" + name);
        const QByteArray bytes = read(scrambled(plain));
        QSet<QString> keywords;
        // The first word of each line left by cleanConfigLine counts as a keyword, and no keyword
        // may appear as raw bytes in the scrambled file.
        for (const QString &line : QString::fromLatin1(plain).split('\n')) {
            const QString clean = utils::cleanConfigLine(line);
            if (!clean.isEmpty())
                keywords << clean.section(' ', 0, 0);
        }
        // Guards against an empty keyword set, which would let the loop below pass without
        // checking anything.
        QVERIFY(keywords.contains("confbytes"));
        for (const QString &k : keywords)
            QVERIFY2(!bytes.contains(k.toLatin1()), qPrintable(k));
        QVERIFY(!bytes.contains("Corvida"));
    }

    // The summary of each sample configuration, checked by hand against its plain text.
    void sampleSummaries_data()
    {
        QTest::addColumn<QString>("name");
        for (const QString &name : sampleSources())
            QTest::newRow(qPrintable(name)) << name;
    }
    // Compares the whole report, status line and summary included, so any change in summary
    // wording means updating the .summary files.
    void sampleSummaries()
    {
        QFETCH(QString, name);
        const QString s = scrambled(read(SAMPLE_FOLDER "/src/" + name));
        const ccftool::CheckResult result = ccftool::checkFile(s);
        // The expected report for name.txt is name.summary; a missing file reads as the marker
        // text and the comparison fails.
        const QString expected = QString::fromUtf8(
            read(QString(TEST_DATA_DIR "/") + QFileInfo(name).completeBaseName() + ".summary"));
        QCOMPARE(result.report(), expected);
        // Every sample is clean: no warning.
        QCOMPARE(result.exitStatus(), 0);
    }

    // The parser's status stays as it is; the check names where the parse stopped.
    void checkErrors_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("stop");
        // The status is the parser's message verbatim, and the stop line names the file line where
        // the parse stopped.
        QTest::newRow("argument count")
            << QByteArray("# header\nconfbytes 2 3\n")
            << "confbytes keyword expects exactly 1 parameter: 2 found on line: 2"
            << "line 2: parsing stopped here: confbytes 2 3";
        QTest::newRow("GUI block")
            << QByteArray("confbytes 2\ntab Main\nparam Gain\nnumber 2\n")
            << "expected type but found number on line: 4" << "line 4: parsing stopped here: number 2";
        QTest::newRow("group kind")
            << QByteArray("tab Main\nparam Gain\ntype slider\n")
            << "expected [radio, check, value, button, checkbutton, zapbutton] but found slider on line: 3"
            << "line 3: parsing stopped here: type slider";
        QTest::newRow("conversion without line") << QByteArray("\nfs fast\n")
                                                 << "double expected but \"fast\" found"
                                                 << "line 2 (parser line 1): parsing stopped here: fs fast";
        QTest::newRow("rate no amplifier has")
            << QByteArray("confbytes 2\n\nfs 2e28\n")
            << "Expected a sampling rate in interval [1, 100000000] Hz for keyword fs; found: 2e28 on line: 2"
            << "line 3 (parser line 2): parsing stopped here: fs 2e28";
        QTest::newRow("oversampled rate no amplifier has")
            << QByteArray("confbytes 2\nfs 100000000\ntab Main\nparam Oversampling\ntype check\n\noversampling 0 4\n")
            << "Expected an oversampling factor that keeps the sampling rate in interval [1, 100000000] Hz for keyword "
               "oversampling; found: 4 for fs 100000000 on line: 6"
            << "line 7 (parser line 6): parsing stopped here: oversampling 0 4";
        QTest::newRow("fs after the oversampling factor")
            << QByteArray("confbytes 2\ntab Main\nparam Oversampling\ntype check\noversampling 0 10000\n\nfs 100000\n")
            << "Expected an oversampling factor that keeps the sampling rate in interval [1, 100000000] Hz for keyword "
               "oversampling; found: 10000 for fs 100000 on line: 5"
            << "line 7 (parser line 6): parsing stopped here: fs 100000";
        // Without fs, the factor is checked against the starting rate of 1000 Hz that the status
        // names.
        QTest::newRow("oversampling factor without fs")
            << QByteArray("confbytes 2\ntab Main\nparam Oversampling\ntype check\noversampling 0 1e30\n")
            << "Expected an oversampling factor that keeps the sampling rate in interval [1, 100000000] Hz for keyword "
               "oversampling; found: 1e30 for the starting rate of 1000 Hz on line: 5"
            << "line 5: parsing stopped here: oversampling 0 1e30";
        QTest::newRow("out of bounds without line")
            << QByteArray("confbytes 2\n\n\nconfinit 2 1\nfs 10\n") << "Out of bounds exception"
            << "line 4 (parser line 2): parsing stopped here: confinit 2 1";
        // A parse that runs out of lines is reported against the last line it read, with wording
        // of its own.
        QTest::newRow("at the end of the file") << QByteArray("tab Main\n\nparam Gain\n")
                                                << "expected type but found END on line: 2"
                                                << "line 3 (parser line 2): parsing stopped at the end of the file, after this line";
    }
    void checkErrors()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QString, status);
        QFETCH(QString, stop);
        const ccftool::CheckResult result = ccftool::checkFile(scrambled(plain));
        // A parse error gives exit 1, and the report is then exactly the status line and one error
        // line, with no summary.
        QCOMPARE(result.exitStatus(), 1);
        QCOMPARE(result.report(), status + "\nerror: " + stop + "\n");
    }

    // Files the parser accepts (or fails on without saying where) that the
    // programs cannot use: each gets a warning or an error with its line.
    void brokenFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");     // as stored
        QTest::addColumn<int>("exit");
        QTest::addColumn<QString>("finding");      // one line of the report
        const QByteArray good = cleanConfiguration();
        const QByteArray stored = utils::encrypt(QString::fromLatin1(good));
        // Each edit must find its text in the fixture; qFatal stops the run when an edit no longer
        // matches, instead of testing the unedited file.
        auto edited = [&](const char *from, const char *to) {
            QByteArray t = good;
            if (!t.contains(from))
                qFatal("fixture line missing: %s", from);
            return utils::encrypt(QString::fromLatin1(t.replace(from, to)));
        };
        // The scrambled file cut right after the given text (or inside it, by a byte).
        auto cutAfter = [&](const char *text, int back = 0) {
            // end is the plain offset just past the text, and two stored bytes per character make
            // 2 * end the cut right after it. For example, back = 1 leaves half a character, and
            // back = 4 also drops the last two characters, "V" and the line end of "names mV".
            const int end = good.indexOf(text) + int(qstrlen(text));
            return stored.left(2 * end - back);
        };
        QTest::newRow("clean") << stored << 0 << "";
        QTest::newRow("typo keyword")
            << edited("channels 3", "chanels 3") << 2
            << "warning: line 5 (parser line 4): unknown keyword \"chanels\", line skipped (nearest known keyword: "
               "\"channels\"); so are the 8 lines after it, to line 13";
        QTest::newRow("keyword out of its block")
            << edited("fs 10000\n", "fs 10000\nvchannel 1 0 65535 0.5\n") << 2
            << "warning: line 15 (parser line 14): keyword \"vchannel\" does not belong here and is skipped "
               "(a block ends before it)";
        // The reported byte 4 is the line's byte 3 plus one for 0x800, which lies in the mask's
        // second byte; bytes are numbered 0 to 3.
        QTest::newRow("mask beyond the bytes")
            << edited("confmask 3 0x8 2", "confmask 3 0x800 3") << 2
            << "warning: line 28 (parser line 26): mask writes byte 4, beyond the 4 configuration bytes (confbytes 4)";
        // Likewise the base byte 0x10 is 16, far past byte 3.
        QTest::newRow("offset mask beyond the bytes")
            << edited("confmask 1 0x2 3", "confmask 1 0x2 0x10") << 2
            << "warning: line 18 (parser line 17): mask writes byte 16, beyond the 4 configuration bytes (confbytes 4)";
        // A confinit beyond the bytes is a parse error with exit 1, unlike a mask beyond them,
        // which only warns.
        QTest::newRow("confinit beyond the bytes")
            << edited("confbytes 4\n", "confbytes 4\nconfinit 4 1\n") << 1
            << "error: line 3: parsing stopped here: confinit 4 1";
        // The fixture's protocol 0 has one current channel, so only channel 0 is accepted.
        QTest::newRow("channel beyond the count")
            << edited("delegate ch_sel 0 0", "delegate ch_sel 0 2") << 2
            << "warning: line 29 (parser line 27): delegate channel 2 is beyond the 1 current channel of protocol 0 "
               "(channels 0 to 0)";
        QTest::newRow("component beyond the group")
            << edited("delegate ch_sel 0 0", "delegate ch_sel 1 0") << 2
            << "warning: line 29 (parser line 27): delegate component 1 is beyond the group's 1 component";
        // The frame has 3 values, positions 0 to 2, so position 3 lies outside it.
        QTest::newRow("voltage outside the frame")
            << edited("vchannel 1 0", "vchannel 3 0") << 2
            << "warning: line 12 (parser line 11): voltage position 3 is outside the frame's 3 values (positions 0 to 2)";
        QTest::newRow("layout the link refuses")
            << edited("syncbytes 2", "syncbytes 0") << 2
            << "warning: line 4 (parser line 3): Configuration cannot be decoded: 0 sync bytes";
        // This warning concerns the whole file, so it carries no line.
        QTest::newRow("no protocol 0 block")
            << edited("protocol 0", "protocol 1") << 2
            << "warning: Configuration cannot be decoded: no protocol 0 block";
        QTest::newRow("truncated inside the protocol block")
            << cutAfter("syncevery 16\n") << 2
            << "warning: line 4 (parser line 3): the file ends inside the protocol 0 block of this line: was it cut short?";
        // Cut after the first offset mask: numbits 2 asked for bits 0 and 1, and only bit 0 got a
        // mask.
        QTest::newRow("truncated inside the offset masks")
            << cutAfter("confmask 0 0x1 3\n") << 2
            << "warning: line 16 (parser line 15): ioffset declares 2 bits but has no mask for bit 1";
        // Only the masks for bits 0 and 1 of the four declared bits remain before the cut.
        QTest::newRow("truncated inside a value group")
            << cutAfter("confmask 1 0x2 2\n") << 2
            << "warning: line 24 (parser line 22): value group \"Gain\" has 4 bits but no mask for bits 2, 3";
        QTest::newRow("truncated inside a line")
            << cutAfter("names mV\n", 4) << 2
            << "warning: line 23 (parser line 21): the last line has no line break: was the file cut short?";
        QTest::newRow("truncated inside a character")
            << cutAfter("numbits 4\n", 1) << 2
            << "warning: line 24 (parser line 22): the file ends inside a character (an odd number of bytes): "
               "was it cut short?";
        QTest::newRow("truncated inside a group")
            << cutAfter("type value\n") << 2 << "warning: line 21 (parser line 19): group \"Gain\" has no names line";
        // 3000 pseudo-random bytes from a fixed seed, the same on every run; the -1 exit lets the
        // row accept any non-zero status.
        QByteArray noise(3000, '\0');
        quint32 x = 12345;
        for (char &c : noise)
            c = char((x = x * 1103515245u + 12345u) >> 23);
        QTest::newRow("random bytes") << noise << -1
                                      << "warning: line 1: characters that no configuration text has: this does not "
                                         "look like a configuration file";
        // The unscrambled fixture itself, given where a scrambled file is expected.
        QTest::newRow("plain given, scrambled expected")
            << good << 2
            << "warning: line 1: this is a plain text file, not a scrambled configuration: scramble it with "
               "\"ccftool encode\" first";
        QTest::newRow("END in the middle")
            << edited("fs 10000\n", "END\nfs 10000\n") << 2
            << "warning: line 14 (parser line 13): \"END\" ends the parse: the 15 lines after it are not read";
        QTest::newRow("tab between words")
            << edited("fs 10000", "fs\t10000") << 2
            << "warning: line 14 (parser line 13): words separated by a tab (\"fs\\t10000\"): the language separates "
               "them by spaces";
    }
    // Writes the stored bytes to disk as they are, so rows can hand the check cut, plain or random
    // content directly.
    void brokenFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, exit);
        QFETCH(QString, finding);
        const QString path = file("broken.ccf2");
        write(path, bytes);
        const ccftool::CheckResult result = ccftool::checkFile(path);
        const QString report = result.report();
        // A negative expected exit only requires that the file fails in some way.
        if (exit >= 0)
            QCOMPARE(result.exitStatus(), exit);
        else
            QVERIFY(result.exitStatus() != 0);
        // An empty finding requires no warning and no error; otherwise the given text must be one
        // whole line of the report.
        if (finding.isEmpty())
            QVERIFY2(result.warnings.isEmpty() && result.errors.isEmpty(), qPrintable(report));
        else
            QVERIFY2(report.split('\n').contains(finding), qPrintable(report));
        // The status line is the parser's own.
        QVERIFY(report.startsWith(result.status + "\n"));
    }

    void nearestKeywords_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("nearest");
        // These rows expect matching to ignore case, to accept one missing letter or one swapped
        // pair, and to give nothing when no keyword is close enough for the word's length.
        QTest::newRow("one letter missing") << "confbyte" << "confbytes";
        QTest::newRow("swapped") << "sycnword" << "syncword";
        QTest::newRow("capitals") << "CHANELS" << "channels";
        QTest::newRow("short word, one off") << "fz" << "fs";
        QTest::newRow("nothing close") << "temperature" << "";
        QTest::newRow("too far for a short word") << "xyz" << "";
    }
    void nearestKeywords()
    {
        QFETCH(QString, typed);
        QFETCH(QString, nearest);
        QCOMPARE(ccftool::nearestKeyword(typed), nearest);
    }

    void commandLine()
    {
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        const QString plain = file("p.txt");
        write(plain, cleanConfiguration());

        // One file goes through encode, check and decode, and decode must give back the plain
        // bytes exactly.
        QCOMPARE(ccftool::run({"encode", plain, file("s.ccf2")}, out, err), 0);
        QCOMPARE(ccftool::run({"check", file("s.ccf2")}, out, err), 0);
        out.flush();
        QVERIFY(outText.startsWith("SUCCESS\nbytes: 4\n"));
        QVERIFY(outText.contains("sampling rates: 10000 Hz\n"));
        QCOMPARE(ccftool::run({"decode", file("s.ccf2"), file("d.txt")}, out, err), 0);
        QCOMPARE(read(file("d.txt")), read(plain));

        outText.clear();
        QCOMPARE(ccftool::run({"check", file("none.ccf2")}, out, err), 1);
        out.flush();
        // For a missing file, check exits 1 and prints the message on the output stream, not the
        // error stream.
        QCOMPARE(outText, "Config file " + file("none.ccf2") + " not found in Corvida/configs folder\n");

        QCOMPARE(ccftool::run({"encode", file("none.txt"), file("x.ccf2")}, out, err), 1);
        // A failed encode leaves no output file behind.
        QVERIFY(!QFile::exists(file("x.ccf2")));
        QCOMPARE(ccftool::run({"encode", plain, tmp->path() + "/no/such/dir/x.ccf2"}, out, err), 1);
        // Missing arguments or an unknown command give UsageError, with the usage text on the
        // error stream.
        QCOMPARE(ccftool::run({}, out, err), ccftool::UsageError);
        QCOMPARE(ccftool::run({"check"}, out, err), ccftool::UsageError);
        QCOMPARE(ccftool::run({"encode", plain}, out, err), ccftool::UsageError);
        QCOMPARE(ccftool::run({"scramble", plain, plain}, out, err), ccftool::UsageError);
        err.flush();
        QVERIFY(errText.contains("usage: ccftool encode PLAIN OUT"));

        // Warnings only: exit 2, after the summary.
        write(plain, "confbytes 4\nfs 1000\nchanels 3\n");
        QCOMPARE(ccftool::run({"encode", plain, file("w.ccf2")}, out, err), 0);
        outText.clear();
        // Exit 2 means warnings only: the summary still comes first, then the warning lines.
        QCOMPARE(ccftool::run({"check", file("w.ccf2")}, out, err), 2);
        out.flush();
        QVERIFY(outText.startsWith("SUCCESS\nbytes: 4\n"));
        // No parser line appears in parentheses: with no empty lines above it, both counts are 3.
        QVERIFY(outText.contains("\nwarning: line 3: unknown keyword \"chanels\", line skipped (nearest known "
                                 "keyword: \"channels\")\n"));
    }

    // A plain file where a scrambled one is expected, and the reverse: refused
    // with a message, nothing written.
    void swappedFiles_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("giveScrambled");
        QTest::addColumn<QString>("message");
        QTest::newRow("decode plain") << "decode" << false
                                      << "%1 is a plain text file, not a scrambled configuration: there is nothing to decode";
        QTest::newRow("encode scrambled") << "encode" << true << "%1 is scrambled already: encode takes a plain text file";
    }
    void swappedFiles()
    {
        QFETCH(QString, command);
        QFETCH(bool, giveScrambled);
        QFETCH(QString, message);
        // A scrambled input already exists, written by scrambled(); a plain input is written after
        // its path is chosen.
        const QString input = giveScrambled ? scrambled(cleanConfiguration()) : file("in.txt");
        if (!giveScrambled)
            write(input, cleanConfiguration());
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        // Each command refuses the wrong kind of file with exit 1 and a message naming the input,
        // and writes no output.
        QCOMPARE(ccftool::run({command, input, file("out")}, out, err), 1);
        err.flush();
        QCOMPARE(errText, message.arg(input) + "\n");
        QVERIFY(!QFile::exists(file("out")));
    }

    void randomBytesRefused()
    {
        QByteArray noise(500, '\0');
        // Deterministic bytes that both commands must refuse as neither kind of configuration.
        for (int i = 0; i < noise.size(); ++i)
            noise[i] = char(i * 7 + (i >> 3));
        write(file("noise"), noise);
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        QCOMPARE(ccftool::run({"decode", file("noise"), file("out")}, out, err), 1);
        QCOMPARE(ccftool::run({"encode", file("noise"), file("out")}, out, err), 1);
        err.flush();
        QVERIFY(errText.contains(file("noise") + " does not look like a scrambled configuration"));
        QVERIFY(errText.contains(file("noise") + " does not look like a plain configuration text"));
        QVERIFY(!QFile::exists(file("out")));
    }

    // A name instead of a path: the check says what it takes.
    void checkTakesAPath()
    {
        QString outText, errText;
        QTextStream out(&outText), err(&errText);
        // A bare name and a folder are each refused with exit 1, and nothing goes to the output
        // stream.
        QCOMPARE(ccftool::run({"check", "mira_1ch"}, out, err), 1);
        QCOMPARE(ccftool::run({"check", tmp->path()}, out, err), 1);
        err.flush();
        QVERIFY(errText.startsWith("check takes the path of a scrambled configuration file, and there is no file "
                                   "\"mira_1ch\" here"));
        QVERIFY(errText.contains(tmp->path() + " is a folder"));
        QVERIFY(outText.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCcfTool)
#include "tst_ccftool.moc"
