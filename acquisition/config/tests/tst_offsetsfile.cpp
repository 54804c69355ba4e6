/*
 * Exercises the offsets-file helpers in utils against real files in a fresh temporary folder. An
 * offsets file is one line of words separated by single spaces: the three dimensions A, B and C,
 * then A×B×C offsets, then a 0 or 1 flag. A loaded table holds the same numbers in the same order,
 * so entries 0 to 2 are the dimensions and the last entry is the flag. The tests cover default
 * files, loading with a reset of missing or invalid files, saving, word checks, indexed reads,
 * block writes and file names built from a serial. Each expected log line is registered with
 * ignoreMessage before the call, so a message that is missing or unexpected fails the test.
 */
#include "acquisition/config/OffsetsFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each slot is one test, and each _data slot supplies rows to the test of the same name.
class TestOffsetsFile : public QObject
{
    Q_OBJECT

    QScopedPointer<QTemporaryDir> tmp;
    // Offsets file inside tmp that most tests read or write; it does not exist until a test
    // creates it.
    QString path;

    static QByteArray read(const QString &p)
    {
        QFile f(p);
        // A marker is returned instead of failing, so a missing file shows up as a readable
        // mismatch in QCOMPARE output.
        if (!f.open(QIODevice::ReadOnly))
            return "<missing>";
        return f.readAll();
    }
    static void write(const QString &p, const QByteArray &content)
    {
        QFile f(p);
        // Opening WriteOnly truncates an existing file, so afterwards the file holds exactly
        // content.
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }

private slots:
    void init()
    {
        // Qt Test runs init before every test function and every data row, so each one starts with
        // an empty folder and no offsets file.
        tmp.reset(new QTemporaryDir);
        QVERIFY(tmp->isValid());
        path = tmp->path() + "/CMira0042.co";
    }

    void defaultText_data()
    {
        QTest::addColumn<int>("A");
        QTest::addColumn<int>("B");
        QTest::addColumn<int>("C");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("1x1x1") << 1 << 1 << 1 << QByteArray("1 1 1 0.0 0");
        // 2 × 1 × 3 = 6 offsets, each written as "0.0", followed by the flag "0".
        QTest::newRow("2x1x3") << 2 << 1 << 3 << QByteArray("2 1 3 0.0 0.0 0.0 0.0 0.0 0.0 0");
        // A = 0 means no offsets at all: only the dimensions and the flag are written.
        QTest::newRow("no ranges") << 0 << 1 << 4 << QByteArray("0 1 4 0");
    }
    void defaultText()
    {
        QFETCH(int, A);
        QFETCH(int, B);
        QFETCH(int, C);
        QFETCH(QByteArray, text);
        // Existing text proves that the default file replaces the old content instead of appending
        // to it.
        write(path, "old content that must go away");
        QTest::ignoreMessage(QtInfoMsg, QString("Default offsets file generated: " + path).toUtf8());
        utils::createDefaultOffsetsFile(path, A, B, C);
        QCOMPARE(read(path), text);
    }

    void missingFileCreated()
    {
        QTest::ignoreMessage(QtInfoMsg,
                             "Offsets file does not exist; creating a new one with default values");
        QTest::ignoreMessage(QtInfoMsg, QString("Default offsets file generated: " + path).toUtf8());
        QTest::ignoreMessage(QtInfoMsg, "Offsets loaded");
        // Starting with five entries of 7.0 shows that loadOffsets replaces the table contents
        // rather than keeping stale values.
        QVector<double> table(5, 7.0);
        utils::loadOffsets(path, 1, 1, 1, table);
        QCOMPARE(read(path), QByteArray("1 1 1 0.0 0"));
        QCOMPARE(table, (QVector<double>{1, 1, 1, 0, 0}));
    }

    // Files are (A, B, C) = (1, 2, 2) unless the row says otherwise.
    void loadOrReset_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("C");
        QTest::addColumn<bool>("reset");
        QTest::addColumn<QVector<double>>("table");

        // What a reset to (1, 2, 2) loads: the dimensions, 1 × 2 × 2 = 4 zero offsets and flag 0.
        const QVector<double> zeros{1, 2, 2, 0, 0, 0, 0, 0};
        const QVector<double> values{1, 2, 2, 0.5, -1.25, 3e-05, 12, 1};
        QTest::newRow("valid") << QByteArray("1 2 2 0.5 -1.25 3e-05 12 1") << 2 << false << values;
        // 0x1 and 0b10 are read as 1 and 2, so the loader accepts prefixed integers for the
        // dimensions.
        QTest::newRow("valid, prefixed dims")
            << QByteArray("0x1 0b10 2 0.5 -1.25 3e-05 12 1") << 2 << false << values;
        QTest::newRow("one word too many") << QByteArray("1 2 2 0.5 -1.25 3e-05 12 9 1") << 2
                                           << true << zeros;
        QTest::newRow("one word too few") << QByteArray("1 2 2 0.5 -1.25 3e-05 1") << 2 << true
                                          << zeros;
        // The flag must be 0 or 1, so 2 makes the file invalid.
        QTest::newRow("flag 2") << QByteArray("1 2 2 0.5 -1.25 3e-05 12 2") << 2 << true << zeros;
        QTest::newRow("flag not a number") << QByteArray("1 2 2 0.5 -1.25 3e-05 12 on") << 2
                                           << true << zeros;
        // The file says C = 2 but the caller asks for 4, so the file is reset, and the table
        // becomes 3 + 1 × 2 × 4 + 1 = 12 entries.
        QTest::newRow("written for 2 channels, device has 4")
            << QByteArray("1 2 2 0.5 -1.25 3e-05 12 1") << 4 << true
            << QVector<double>{1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        QTest::newRow("offset not a number") << QByteArray("1 2 2 0.5 x 3e-05 12 1") << 2 << true
                                             << zeros;
        QTest::newRow("dimension not a number") << QByteArray("1 two 2 0.5 1 3 12 1") << 2 << true
                                                << zeros;
        // Two spaces in a row produce an empty word, and that is invalid even though trailing
        // whitespace is accepted further down.
        QTest::newRow("double space inside") << QByteArray("1 2 2 0.5  -1.25 3e-05 12 1") << 2
                                             << true << zeros;
        QTest::newRow("empty file") << QByteArray() << 2 << true << zeros;
        // An editor's final line break or blank must not cost the user the offsets.
        QTest::newRow("trailing space kept") << QByteArray("1 2 2 0.5 -1.25 3e-05 12 1 ") << 2
                                             << false << values;
        QTest::newRow("trailing line break kept") << QByteArray("1 2 2 0.5 -1.25 3e-05 12 1\n")
                                                  << 2 << false << values;
        QTest::newRow("trailing CRLF and tab kept")
            << QByteArray("1 2 2 0.5 -1.25 3e-05 12 1\t\r\n") << 2 << false << values;
    }
    void loadOrReset()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, C);
        QFETCH(bool, reset);
        QFETCH(QVector<double>, table);
        write(path, content);
        if (reset)
            QTest::ignoreMessage(QtInfoMsg,
                                 "Offset file not valid; creating a new one with default values");
        QTest::ignoreMessage(QtInfoMsg, "Offsets loaded");
        // Prefilling with -1.0 makes any entry that loadOffsets leaves unset differ from the
        // expected table.
        QVector<double> loaded(table.size(), -1.0);
        utils::loadOffsets(path, 1, 2, C, loaded);
        QCOMPARE(loaded, table);
        if (reset) {
            // For C = 4 the expected file is "1 2 4 " followed by eight "0.0 " words and then "0".
            QByteArray expected = "1 2 " + QByteArray::number(C) + " ";
            for (int k = 0; k < 2 * C; ++k)
                expected += "0.0 ";
            QCOMPARE(read(path), expected + "0");
        } else {
            QCOMPARE(read(path), content);  // never rewritten on load
        }
    }

    void checkWords_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("ok") << "1 1 2 0.1 0.2 0" << true;
        QTest::newRow("two words") << "1 1" << false;
        QTest::newRow("dims differ") << "1 2 1 0.1 0.2 0" << false;
        // split(' ') keeps empty words, so this row gives the checker an empty last word, which it
        // refuses; the loader accepts the same trailing space in loadOrReset.
        QTest::newRow("trailing empty word") << "1 1 2 0.1 0.2 0 " << false;
        QTest::newRow("flag 1") << "1 1 2 0.1 0.2 1" << true;
        // The flag has to read as the integer 0 or 1, so "1.0" and "-1" both fail.
        QTest::newRow("flag 1.0 is no integer") << "1 1 2 0.1 0.2 1.0" << false;
        QTest::newRow("flag negative") << "1 1 2 0.1 0.2 -1" << false;
    }
    void checkWords()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(utils::checkOffsetsStringList(text.split(' '), 1, 1, 2), valid);
    }

    void saveFormat()
    {
        // Offsets are written with six significant digits: 0.000123456789 becomes 0.000123457 and
        // 1234567 becomes 1.23457e+06, while the dimensions and the flag are written as integers.
        QVector<double> table{1, 1, 3, 0.000123456789, -12.5, 1234567.0, 1};
        QTest::ignoreMessage(QtInfoMsg, "Offsets saved");
        utils::saveOffsets(path, 1, 1, 3, table);
        QCOMPARE(read(path), QByteArray("1 1 3 0.000123457 -12.5 1.23457e+06 1"));

        // The dimensions written are the table's own; the arguments place the flag.
        QVector<double> odd{9, 8, 7, 0.25, 0, 0};
        QTest::ignoreMessage(QtInfoMsg, "Offsets saved");
        // (1, 1, 2) gives 3 + 2 + 1 = 6 entries, which matches the size of odd, so the save goes
        // ahead and writes odd's own values.
        utils::saveOffsets(path, 1, 1, 2, odd);
        QCOMPARE(read(path), QByteArray("9 8 7 0.25 0 0"));
    }

    void flagRoundTrip()
    {
        // Flag 1 is loaded, cleared in memory, saved and loaded again, showing that a save keeps
        // the offsets and writes the changed flag.
        write(path, "1 1 1 4.5 1");
        QVector<double> table;
        utils::loadOffsets(path, 1, 1, 1, table);
        QCOMPARE(table.last(), 1.0);
        table.last() = 0;
        utils::saveOffsets(path, 1, 1, 1, table);
        QCOMPARE(read(path), QByteArray("1 1 1 4.5 0"));
        QVector<double> again;
        utils::loadOffsets(path, 1, 1, 1, again);
        QCOMPARE(again, (QVector<double>{1, 1, 1, 4.5, 0}));
    }

    // In a 2 x 2 x 3 file, word 3 + (n x B + i) x C + j is range n, mode i, channel j.
    void wordPositions()
    {
        QStringList words{"2", "2", "3"};
        // Words 3 to 14 each hold ten times their own position, so every offset shows which word
        // it came from.
        for (int w = 3; w < 15; ++w)
            words << QString::number(w * 10);
        words << "0";
        write(path, words.join(' ').toUtf8());
        QVector<double> table;
        utils::loadOffsets(path, 2, 2, 3, table);
        // 3 dimensions + 2 × 2 × 3 = 12 offsets + 1 flag = 16 entries.
        QCOMPARE(table.size(), 16);
        for (int n = 0; n < 2; ++n)
            for (int i = 0; i < 2; ++i)
                for (int j = 0; j < 3; ++j)
                    QCOMPARE(utils::offsetAt(table, n, i, j), 10.0 * (3 + (n * 2 + i) * 3 + j));
        // For n = 1, i = 1, j = 2: 3 + (1 × 2 + 1) × 3 + 2 = 14, which holds 140.
        QCOMPARE(utils::offsetAt(table, 1, 1, 2), 140.0);  // word 14
        // The QList overload gives the same result: n = 1, i = 0, j = 1 gives 3 + 2 × 3 + 1 = 10,
        // which holds 100.
        QCOMPARE(utils::offsetAt(QList<double>::fromVector(table), 1, 0, 1), 100.0);
    }

    void indexOutsideTableIsZero_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("channel");
        QTest::newRow("range too high") << 2 << 0 << 0;
        QTest::newRow("mode too high") << 0 << 2 << 0;
        QTest::newRow("channel too high") << 0 << 0 << 3;
        QTest::newRow("negative range") << -1 << 1 << 0;
        QTest::newRow("negative channel") << 1 << 0 << -1;
    }
    void indexOutsideTableIsZero()
    {
        QFETCH(int, range);
        QFETCH(int, mode);
        QFETCH(int, channel);
        // Every offset is 5.0, so a result of 0.0 can only come from the bounds check and never
        // from a stored value.
        QVector<double> table(16, 5.0);
        table[0] = 2;
        table[1] = 2;
        table[2] = 3;
        QCOMPARE(utils::offsetAt(table, range, mode, channel), 0.0);
    }

    void brokenTablesReadAsZero()
    {
        QCOMPARE(utils::offsetAt(QVector<double>(), 0, 0, 0), 0.0);
        // Dimensions that promise more entries than the table holds.
        QCOMPARE(utils::offsetAt(QVector<double>{4, 2, 16, 1.5, 0}, 3, 1, 15), 0.0);
        // A negative dimension makes every index read as zero.
        QCOMPARE(utils::offsetAt(QVector<double>{-1, 2, 1, 1.5, 0}, 0, 0, 0), 0.0);
        // A well-formed 1 × 1 × 1 table as a control: its single offset sits in entry 3.
        QCOMPARE(utils::offsetAt(QVector<double>{1, 1, 1, 1.5, 0}, 0, 0, 0), 1.5);
    }

    // Measured means go into the block of (range, mode) and nowhere else:
    // a range or mode the table has no block for writes nothing.
    void storeBlock_data()
    {
        QTest::addColumn<QVector<double>>("dims");
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("values");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<int>("firstWord");
        QTest::addColumn<int>("words");
        // Dimensions (3, 2, 4) give 3 + 24 + 1 = 28 entries; range 2, mode 1 starts at 3 + (2 × 2
        // + 1) × 4 = 23, and mode 0 starts at 3 + 2 × 2 × 4 = 19.
        QTest::newRow("range 2, fast") << QVector<double>{3, 2, 4} << 2 << 1 << 4 << true << 23 << 4;
        QTest::newRow("range 2, normal") << QVector<double>{3, 2, 4} << 2 << 0 << 4 << true << 19 << 4;
        // Two means fill only the first two words of the block and leave the rest unchanged.
        QTest::newRow("fewer values") << QVector<double>{3, 2, 4} << 0 << 0 << 2 << true << 3 << 2;
        // Six means are given, but only C = 4 words are written and the extra ones are ignored.
        QTest::newRow("more values") << QVector<double>{3, 2, 4} << 2 << 1 << 6 << true << 23 << 4;
        // With B = 1 only mode 0 exists, so mode 1 has no block to write.
        QTest::newRow("one mode, fast") << QVector<double>{1, 1, 4} << 0 << 1 << 4 << false << 0 << 0;
        QTest::newRow("range too high") << QVector<double>{3, 2, 4} << 3 << 0 << 4 << false << 0 << 0;
        QTest::newRow("negative range") << QVector<double>{3, 2, 4} << -1 << 0 << 4 << false << 0 << 0;
        QTest::newRow("no channels") << QVector<double>{3, 2, 0} << 0 << 0 << 4 << false << 0 << 0;
        // The table is shortened by 2 to 26 entries instead of 28, so it is refused.
        QTest::newRow("table shorter than its dimensions") << QVector<double>{3, 2, 4, 2} << 0 << 0 << 4 << false << 0 << 0;
    }
    void storeBlock()
    {
        QFETCH(QVector<double>, dims);
        QFETCH(int, range);
        QFETCH(int, mode);
        QFETCH(int, values);
        QFETCH(bool, stored);
        QFETCH(int, firstWord);
        QFETCH(int, words);
        QVector<double> table = dims.mid(0, 3);
        // A fourth dimension shortens the table by that many entries.
        table.resize(int(dims[0] * dims[1] * dims[2]) + 4 - (dims.size() > 3 ? int(dims[3]) : 0));
        // Setting the flag to 1 makes a write that spills onto the flag show up in the comparison.
        table.last() = 1;
        QVector<double> expected = table;
        QVector<double> means;
        for (int c = 0; c < values; ++c)
            means << 0.5 + c;
        // Rows where words is 0 expect the table to come back unchanged.
        for (int w = 0; w < words; ++w)
            expected[firstWord + w] = means[w];
        QCOMPARE(utils::setOffsetsBlock(table, range, mode, means), stored);
        QCOMPARE(table, expected);
    }

    void fileNameFromSerial_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        // Letters, digits, '-' and '_' are kept.
        QTest::newRow("real serial") << "CMira0042" << "CMira0042.co";
        QTest::newRow("dash and underscore") << "CT-1_a" << "CT-1_a.co";
        // Every other character, including '.', '/', '\\', control characters and non-ASCII
        // letters, becomes '_', and an empty serial becomes "_".
        QTest::newRow("parent folder") << ".." << "__.co";
        QTest::newRow("current folder") << "." << "_.co";
        QTest::newRow("path") << "../../etc/x" << "______etc_x.co";
        QTest::newRow("absolute") << "/tmp/x" << "_tmp_x.co";
        QTest::newRow("backslash") << "a\\b" << "a_b.co";
        QTest::newRow("control character") << QString("a\nb\x01") << "a_b_.co";
        QTest::newRow("empty") << "" << "_.co";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Cé") << "C_.co";
    }
    void fileNameFromSerial()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QString p = utils::offsetsFilePath(name);
        QCOMPARE(p, utils::getOffsetsDir() + file);
        // Comparing the absolute parent folder with the offsets folder shows that the file always
        // sits directly in that folder, whatever the serial holds.
        QCOMPARE(QFileInfo(p).absolutePath() + "/", QDir(utils::getOffsetsDir()).absolutePath() + "/");
    }

    void offsetsFolder()
    {
        // The trailing slash lets a file name be appended directly, which is how offsetsFilePath's
        // results are formed.
        QCOMPARE(utils::getOffsetsDir(), QDir::homePath() + "/TWK/offsets/");
    }

    void unwritableFolder()
    {
        // The parent folders do not exist, and the helpers do not create them.
        const QString nowhere = tmp->path() + "/no/such/folder/x.co";
        QTest::ignoreMessage(QtCriticalMsg, "Cannot create offsets file");
        utils::createDefaultOffsetsFile(nowhere, 1, 1, 1);
        QVERIFY(!QFile::exists(nowhere));

        // Loading a missing file here tries to create defaults, which fails, then fails to load,
        // tries the reset again, which fails, and still returns default values.
        QTest::ignoreMessage(QtInfoMsg,
                             "Offsets file does not exist; creating a new one with default values");
        QTest::ignoreMessage(QtCriticalMsg, "Cannot create offsets file");
        QTest::ignoreMessage(QtDebugMsg,
                             "Could not load offsets; resetting file and returning default values");
        QTest::ignoreMessage(QtCriticalMsg, "Cannot create offsets file");
        QVector<double> table;
        utils::loadOffsets(nowhere, 2, 1, 1, table);
        // 2 × 1 × 1 = 2 zero offsets between the dimensions and the flag.
        QCOMPARE(table, (QVector<double>{2, 1, 1, 0, 0, 0}));

        QTest::ignoreMessage(QtCriticalMsg, "Cannot modify offsets file");
        utils::saveOffsets(nowhere, 2, 1, 1, table);
    }

    void invalidFileThatCannotBeReplaced()
    {
        write(path, "1 1 1 0.5 7");
        // Making the file read-only means the rewrite on reset cannot happen.
        QFile::setPermissions(path, QFile::ReadOwner);
        // If this user can still open the file for writing, the read-only setup proves nothing, so
        // the test is skipped.
        if (QFile(path).open(QIODevice::WriteOnly | QIODevice::Append))
            QSKIP("this user can write read-only files");
        QVector<double> table;
        utils::loadOffsets(path, 1, 1, 1, table);
        // Flag 7 is invalid, so the table holds the defaults in memory even though the file stays
        // as it was.
        QCOMPARE(table, (QVector<double>{1, 1, 1, 0, 0}));
    }

    void pathIsAFolder()
    {
        // A folder takes the file's place; loading falls back to defaults and leaves the folder in
        // place.
        QVERIFY(QDir().mkpath(path));
        QVector<double> table;
        utils::loadOffsets(path, 1, 1, 2, table);
        QCOMPARE(table, (QVector<double>{1, 1, 2, 0, 0, 0}));
        QVERIFY(QFileInfo(path).isDir());
    }

    void shortTableNotSaved()
    {
        write(path, "untouched");
        // (1, 1, 4) needs 3 + 4 + 1 = 8 entries, so a four-entry table is refused and the file
        // keeps its old text.
        QVector<double> table{1, 1, 4, 0.5};
        QTest::ignoreMessage(QtCriticalMsg, "Cannot modify offsets file");
        utils::saveOffsets(path, 1, 1, 4, table);
        QCOMPARE(read(path), QByteArray("untouched"));
    }
};

QTEST_GUILESS_MAIN(TestOffsetsFile)
#include "tst_offsetsfile.moc"
