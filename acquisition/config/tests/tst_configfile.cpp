/*
 * Tests for the configuration file layer. That layer stores each character as a scrambled 16-bit
 * word, and its line helpers split text, strip comments and collapse spaces before parsing. Files
 * are written with utils::encrypt into temporary folders and read back through readConfigLines.
 * That function also refuses missing and endless paths with a MessageException.
 */
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/Converters.h"

#include <QTemporaryDir>
#include <QtTest>

class TstConfigFile : public QObject
{
    Q_OBJECT

private slots:
    void scrambleIsItsOwnInverseOnEveryWord();
    void characterSitsInBits4To11();
    void byteFormsUseTableXor();
    void oddTrailingByteIgnored();
    void encryptDecryptRoundTrip();
    void scrambledTextHidesKeywords();
    void lowByteFirst();
    void splitDropsEmptyLines();
    void removeComment_data();
    void removeComment();
    void removeDoubleSpace();
    void cleanLine_data();
    void cleanLine();
    void readLines();
    void missingFile();
    void endlessFile();
};

void TstConfigFile::scrambleIsItsOwnInverseOnEveryWord()
{
    // Walks all 65536 words: byteEncrypt and byteDecrypt must give the same result for each word
    // and undo each other, so every stored word decodes to exactly one value.
    const unsigned short *table = utils::configTable();
    for (unsigned w = 0; w <= 0xFFFF; ++w) {
        const auto word = static_cast<unsigned short>(w);
        const unsigned short once = utils::byteDecrypt(word, table);
        if (utils::byteEncrypt(once, table) != word || utils::byteEncrypt(word, table) != once)
            QFAIL(qPrintable(QString("word %1").arg(w)));
    }
}

void TstConfigFile::characterSitsInBits4To11()
{
    // Filler bits 0..3 and 12..15 carry nothing: any filler decodes to the same character.
    const unsigned short *table = utils::configTable();
    // The character is shifted into bits 4..11 before scrambling; the filler is then XORed onto
    // the stored word.
    const unsigned short stored = utils::byteEncrypt(static_cast<unsigned short>('k' << 4), table);
    for (unsigned short filler : {0x0000, 0x000F, 0xF000, 0xA005}) {
        QByteArray bytes;
        const unsigned short w = stored ^ filler;
        bytes.append(char(w & 0xFF)).append(char(w >> 8));
        QCOMPARE(utils::decrypt(bytes), QString("k"));
    }
}

void TstConfigFile::byteFormsUseTableXor()
{
    const unsigned short table[8] = {0x0101, 0x0202, 0x0404, 0x0808, 0x1010, 0x2020, 0x4040, 0x8000};
    // Low byte of the XOR of the entries: 0x7F.
    QCOMPARE(int(utils::byteDecrypt(static_cast<unsigned char>(0x00), table)), 0x7F);
    QCOMPARE(int(utils::byteEncrypt(static_cast<unsigned char>(0x7F), table)), 0x00);
}

void TstConfigFile::oddTrailingByteIgnored()
{
    const QByteArray five = utils::encrypt("abcde");
    for (int n = 0; n <= 5; ++n) {
        // n whole words plus one stray byte: the stray byte is dropped, leaving the first n
        // characters.
        const QByteArray odd = five.left(2 * n) + char(0x5A);
        QCOMPARE(utils::decrypt(odd), QString("abcde").left(n));
    }
    QByteArray copy = five;
    // The pointer overload must decode to the same text.
    QCOMPARE(utils::decrypt(&copy), QString("abcde"));
}

void TstConfigFile::encryptDecryptRoundTrip()
{
    QString all;
    for (int c = 0; c < 256; ++c)
        all.append(QChar(c));
    QCOMPARE(utils::decrypt(utils::encrypt(all)), all);
    // Only eight bits hold the character, so anything above 255 comes back as '?'.
    QCOMPARE(utils::decrypt(utils::encrypt(QString::fromUtf8("a€b"))), QString("a?b"));
}

void TstConfigFile::scrambledTextHidesKeywords()
{
    const QByteArray bytes = utils::encrypt("confbytes 4\nprotocol 0\n");
    QVERIFY(!bytes.contains("conf"));
    QVERIFY(!bytes.contains("protocol"));
    // One 16-bit word per character: 23 characters give 46 bytes.
    QCOMPARE(bytes.size(), 2 * 23);
}

void TstConfigFile::lowByteFirst()
{
    const unsigned short w = utils::byteEncrypt(static_cast<unsigned short>('A' << 4), utils::configTable());
    QByteArray bytes;
    bytes.append(char(w & 0xFF)).append(char(w >> 8));
    QCOMPARE(utils::decrypt(bytes), QString("A"));
    QCOMPARE(utils::encrypt("A"), bytes);
}

void TstConfigFile::splitDropsEmptyLines()
{
    // Only empty lines are dropped; "b\r" and a lone space survive for cleanConfigLine.
    QCOMPARE(utils::splitConfigLines("a\n\n\nb\r\n \n"), QStringList({"a", "b\r", " "}));
    QVERIFY(utils::splitConfigLines("").isEmpty());
}

void TstConfigFile::removeComment_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "  confbytes 4  " << "confbytes 4";
    QTest::newRow("comment line") << "# note" << "";
    QTest::newRow("indented comment") << "   # note" << "";
    // Everything from the first # is cut, and the rest is trimmed.
    QTest::newRow("trailing comment") << "confbytes 4 # note" << "confbytes 4";
    QTest::newRow("two hashes") << "a # b # c" << "a";
    QTest::newRow("blank") << " \t " << "";
}

void TstConfigFile::removeComment()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(utils::removeComment(line), expected);
}

void TstConfigFile::removeDoubleSpace()
{
    QCOMPARE(utils::removeDoubleSpace("a     b  c"), QString("a b c"));
    // Only runs of spaces collapse; runs of tabs are left alone.
    QCOMPARE(utils::removeDoubleSpace("a\t\tb"), QString("a\t\tb"));
}

void TstConfigFile::cleanLine_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("expected");
    QTest::newRow("comment after words") << "confbytes 4 # the size" << "confbytes 4";
    QTest::newRow("four spaces") << "confbytes    4" << "confbytes 4";
    QTest::newRow("tab stays inside a word") << "confbytes\t4" << "confbytes\t4";
    QTest::newRow("carriage return") << "fs 1000\r" << "fs 1000";
    QTest::newRow("spaces and comment") << "    # only a note" << "";
    QTest::newRow("case kept") << "ConfBytes 4" << "ConfBytes 4";
    // A space followed by a tab becomes one space, while a lone tab is kept.
    QTest::newRow("space before tab") << "a \tb" << "a b";
}

void TstConfigFile::cleanLine()
{
    QFETCH(QString, line);
    QFETCH(QString, expected);
    QCOMPARE(utils::cleanConfigLine(line), expected);
}

void TstConfigFile::readLines()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("a.ccf2");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(utils::encrypt("confbytes 4\n\n# c\nfs 10\n"));
    f.close();
    // readConfigLines decrypts and drops empty lines, but keeps comment lines for the parser.
    QCOMPARE(utils::readConfigLines(path), QStringList({"confbytes 4", "# c", "fs 10"}));
}

void TstConfigFile::missingFile()
{
    try {
        utils::readConfigLines("/nonexistent/x.ccf2");
        QFAIL("no exception");
    } catch (const utils::MessageException &e) {
        QCOMPARE(e.message, QString("Config file /nonexistent/x.ccf2 not found in Corvida/configs folder"));
    }
}

// A path to an endless device is refused after a bounded read, with its own text.
void TstConfigFile::endlessFile()
{
    if (!QFile::exists("/dev/zero"))
        QSKIP("no /dev/zero here");
    try {
        utils::readConfigLines("/dev/zero");
        QFAIL("no exception");
    } catch (const utils::MessageException &e) {
        QCOMPARE(e.message, QString("Config file /dev/zero is too large to be a configuration"));
    }
}

// No QApplication is created; these tests need no event loop.
QTEST_APPLESS_MAIN(TstConfigFile)
#include "tst_configfile.moc"
