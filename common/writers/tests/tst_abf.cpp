// The ABF file class alone: defaults, block arithmetic, codes, and files read back.
#include "common/writers/ABF.h"
#include "common/testsupport/TwoChannelFile.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <vector>

namespace {

// Every value the Init... calls set; all other bytes of the record are zero.
struct Default {
    // Name of the record the value belongs to. expectedImage matches it against its record
    // argument, so the "new ..." names describe the stores of a freshly built object.
    const char *record;
    // Byte offset of the field from the start of that record. The type letter decides how many
    // bytes from here are written.
    int offset;
    char type; // s int16, i int32, u uint32, l int64, f float, b characters
    // Numeric value, cast to the field's type in expectedImage: -1 under 's' becomes qint16 -1,
    // and 0.1 under 'f' becomes the nearest float. It is ignored for 'b'.
    double value;
    // Characters for 'b' rows only, written without a terminating NUL, so "ABF2" fills exactly
    // bytes 0 to 3.
    const char *text;
};

// Several records share this table. The rows of one record touch disjoint bytes, so their order in
// the table does not change the image.
const Default defaults[] = {
    {"file info", 0, 'b', 0, "ABF2"},
    {"file info", 4, 'u', 0x02000000, nullptr},
    {"file info", 8, 'u', 512, nullptr},
    {"file info", 12, 'u', 1, nullptr},
    {"file info", 16, 'u', 65, nullptr},
    {"file info", 28, 's', 1, nullptr},
    {"file info", 240, 'u', 2, nullptr},
    {"protocol", 0, 's', 3, nullptr},
    {"protocol", 10, 'u', 1, nullptr},
    {"protocol", 22, 'i', 512, nullptr},
    {"protocol", 26, 'i', 16, nullptr},
    {"protocol", 30, 'i', 1, nullptr},
    {"protocol", 34, 'i', 1, nullptr},
    {"protocol", 78, 's', 1, nullptr},
    {"protocol", 86, 'i', 16384, nullptr},
    {"protocol", 100, 'f', 1.0, nullptr},
    {"protocol", 104, 'i', 5, nullptr},
    {"protocol", 110, 'f', 1.0, nullptr},
    {"protocol", 114, 'f', 1.0, nullptr},
    {"protocol", 118, 'i', 32768, nullptr},
    {"protocol", 122, 'i', 32768, nullptr},
    {"protocol", 126, 's', 2, nullptr},
    {"protocol", 136, 's', 1, nullptr},
    {"protocol", 150, 's', 1, nullptr},
    {"protocol", 156, 's', 64, nullptr},
    {"protocol", 158, 'i', 1, nullptr},
    {"protocol", 166, 'f', 0.1, nullptr},
    {"protocol", 172, 's', -1, nullptr},
    {"protocol", 176, 's', 2, nullptr},
    {"protocol", 198, 's', 16, nullptr},
    {"protocol", 200, 's', 2, nullptr},
    {"protocol", 202, 's', 8, nullptr},
    {"protocol", 204, 's', 4, nullptr},
    {"protocol", 206, 's', 3, nullptr},
    {"ADC", 0, 's', 0, nullptr},
    {"ADC", 6, 'f', 1.0, nullptr},
    {"ADC", 10, 'f', 100000, nullptr},
    {"ADC", 28, 'f', 1.0, nullptr},
    {"ADC", 32, 'f', 1.0, nullptr},
    {"ADC", 40, 'f', 0.1, nullptr},
    {"ADC", 48, 'f', 1.0, nullptr},
    {"ADC", 56, 'f', 100000, nullptr},
    {"ADC", 66, 'f', 100000, nullptr},
    {"ADC", 74, 'i', 1, nullptr},
    {"ADC", 78, 'i', 2, nullptr},
    {"DAC", 0, 's', 0, nullptr},
    {"DAC", 8, 'f', 20.0, nullptr},
    {"DAC", 16, 'f', 1.0, nullptr},
    {"DAC", 46, 'f', 1.0, nullptr},
    {"DAC", 82, 'f', 10.0, nullptr},
    {"DAC", 94, 's', 1, nullptr},
    {"DAC", 104, 's', 4, nullptr},
    {"DAC", 106, 'f', 100.0, nullptr},
    {"DAC", 122, 'f', 100.0, nullptr},
    {"DAC", 126, 'f', 100.0, nullptr},
    {"strings", 0, 'b', 0, "SSCH"},
    {"strings", 4, 'u', 1, nullptr},
    {"strings", 8, 'u', 12, nullptr},
    {"strings", 12, 'u', 5, nullptr},
    {"strings", 16, 'u', 51, nullptr},
    // A new object: only the channel, epoch and DAC numbers differ from zero.
    {"new ADC", 0, 's', -1, nullptr},
    {"new DAC", 0, 's', -1, nullptr},
    {"new epoch", 0, 's', -1, nullptr},
    {"new epoch per DAC", 0, 's', -1, nullptr},
    {"new epoch per DAC", 2, 's', -1, nullptr},
};

// Builds the bytes a record of size bytes should hold: all zeros, then each matching row of
// defaults written at its offset in its own width. For "strings" and 512 this gives "SSCH" at
// bytes 0 to 3, the uint32 values 1, 12, 5 and 51 at offsets 4, 8, 12 and 16, and zeros from byte
// 20 on. An unknown record name yields size zero bytes.
QByteArray expectedImage(const QString &record, int size)
{
    QByteArray image(size, '\0');
    const AbfRecord r(image.data(), size);
    for (const Default &d : defaults) {
        if (record != QLatin1String(d.record))
            continue;
        // The type letter picks the field width: 2 bytes for 's', 4 for 'i', 'u' and 'f', and 8
        // for 'l'. A letter outside these writes nothing.
        switch (d.type) {
        case 's': r.set(AbfField<qint16>{d.offset}, qint16(d.value)); break;
        case 'i': r.set(AbfField<qint32>{d.offset}, qint32(d.value)); break;
        case 'u': r.set(AbfField<quint32>{d.offset}, quint32(d.value)); break;
        case 'l': r.set(AbfField<qint64>{d.offset}, qint64(d.value)); break;
        case 'f': r.set(AbfField<float>{d.offset}, float(d.value)); break;
        // qstrlen leaves out the NUL, so the byte field is exactly as long as the text.
        case 'b': r.set(AbfBytes{d.offset, int(qstrlen(d.text))}, QByteArray(d.text)); break;
        }
    }
    return image;
}

// Copies a record's bytes into a QByteArray. Whole records can then be compared with QCOMPARE,
// which prints both sides on a mismatch, and cut with left and mid.
QByteArray bytesOf(const AbfConstRecord &r)
{
    return QByteArray(r.constData(), r.size());
}

// A file that cannot be opened reads as an empty array, which then fails the caller's size
// comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Hand-made file contents are plain vectors: GCC misreads fixed offsets into a QByteArray's data.
using Image = std::vector<char>;

// Writes a hand-made image over path, truncating any earlier file of that name. A failed check
// here is recorded but returns only from this helper, so the caller carries on and fails at its
// own Open or comparison.
void writeImage(const QString &path, const Image &image)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(image.data(), qint64(image.size())), qint64(image.size()));
}

// Returns count 16-bit values starting at first and growing by step, so ramp(3, 100, 3) gives 100,
// 103, 106. The sum is computed in int and then cast, so roundTrip's ramp(1400, -32768, 47) ends
// at -32768 + 1399 * 47 = 32985, which is stored as -32551.
QVector<qint16> ramp(int count, int first, int step)
{
    QVector<qint16> v(count);
    for (int i = 0; i < count; ++i)
        v[i] = qint16(first + i * step);
    return v;
}

} // namespace

// Each private slot is a test that QtTest runs in declaration order. A slot ending in _data
// supplies the rows for the test of the same name, which reads them with QFETCH.
class TstAbf : public QObject
{
    Q_OBJECT

private slots:
    void initDefaults_data();
    void initDefaults();
    void newObject();
    void blockZero();
    void openAndReopen();
    void putString_data();
    void putString();
    void writeRawDataAppends();
    void dataBeyondFourGigabytes();
    void sectionWrites_data();
    void sectionWrites();
    void writeFailures();
    void closedFile();
    void roundTrip();
    void readOnlySections();
    void getString_data();
    void getString();
    void dataArrays_data();
    void dataArrays();
    void errorStrings_data();
    void errorStrings();
    void independentReaderFile();

private:
    // Holds every file the tests create and is removed along with the test object. Rows that reuse
    // a name rewrite the file with truncation, and sectionWrites builds its names from each row's
    // tag.
    QTemporaryDir dir;
};

// The row names double as record names in defaults and as the branches that initDefaults takes.
void TstAbf::initDefaults_data()
{
    QTest::addColumn<QString>("record");
    QTest::newRow("file info") << "file info";
    QTest::newRow("protocol") << "protocol";
    QTest::newRow("ADC") << "ADC";
    QTest::newRow("DAC") << "DAC";
    QTest::newRow("strings") << "strings";
}

// Each record is dirtied first, so the test also proves that Init clears what it does not set.
void TstAbf::initDefaults()
{
    QFETCH(QString, record);
    ABF abf;
    AbfConstRecord result;
    int code = 0;
    if (record == "file info") {
        // Every byte is filled with 0x5A first, so any byte the Init call leaves alone reads 0x5A
        // instead of the 0 the expected image holds.
        std::memset(abf.fileInfo().data(), 0x5A, ABF::BlockSize);
        code = abf.InitFileInfo();
        result = abf.fileInfo();
    } else if (record == "protocol") {
        std::memset(abf.protocol().data(), 0x5A, ABF::BlockSize);
        code = abf.InitProtocolSection();
        result = abf.protocol();
    } else if (record == "ADC") {
        // Only ADC 5 is dirtied and initialised, and ADCs 4 and 6 must still match a new object.
        // The expected "ADC" image has 0 at offset 0, not 5, so the index is not stored in the
        // entry.
        std::memset(abf.adc(5).data(), 0x5A, ABF::AdcSize);
        code = abf.InitADCSection(5);
        result = static_cast<const ABF &>(abf).adc(5);
        QCOMPARE(bytesOf(abf.adc(4)), expectedImage("new ADC", ABF::AdcSize));
        QCOMPARE(bytesOf(abf.adc(6)), expectedImage("new ADC", ABF::AdcSize));
    } else if (record == "DAC") {
        // Same check for DAC 3, against its lower neighbour.
        std::memset(abf.dac(3).data(), 0x5A, ABF::DacSize);
        code = abf.InitDACSection(3);
        result = static_cast<const ABF &>(abf).dac(3);
        QCOMPARE(bytesOf(abf.dac(2)), expectedImage("new DAC", ABF::DacSize));
    } else {
        // The sequence is InitStrings, one string, then InitStrings again. "kept" takes 4
        // characters plus a NUL, which moves the next string's position from 44 to 49 and the
        // count to 1. The second Init leaves both values as they were, while the block returns to
        // its default image.
        abf.InitStrings();
        abf.PutString("kept");
        code = abf.InitStrings();
        result = abf.strings();
        // The block is cleared; where the next string goes is not.
        QCOMPARE(abf.GetStringsTotLen(), 49);
        QCOMPARE(abf.GetStringNumber(), 1);
    }
    // 1 is the success code; errorStrings shows that it carries no message.
    QCOMPARE(code, 1);
    const QByteArray expected = expectedImage(record, result.size());
    // Comparing byte by byte puts the first differing offset into the failure message, instead of
    // burying it in a 512-byte dump.
    for (int i = 0; i < expected.size(); ++i)
        QVERIFY2(result.constData()[i] == expected.at(i), qPrintable(QString("byte %1").arg(i)));
}

// A freshly built object holds only zeros, except for the channel, epoch and DAC numbers, which
// are set to -1.
void TstAbf::newObject()
{
    const ABF abf;
    QCOMPARE(abf.fileName(), QString());
    // 44 is where the first string goes: text in the strings block starts at byte 44, as
    // putString's block column shows.
    QCOMPARE(abf.GetStringsTotLen(), 44);
    QCOMPARE(abf.GetStringNumber(), 0);
    QCOMPARE(bytesOf(abf.fileInfo()), QByteArray(ABF::BlockSize, '\0'));
    QCOMPARE(bytesOf(abf.protocol()), QByteArray(ABF::BlockSize, '\0'));
    QCOMPARE(bytesOf(abf.strings()), QByteArray(ABF::BlockSize, '\0'));
    QCOMPARE(bytesOf(abf.statsRegion()), QByteArray(ABF::StatsRegionSize, '\0'));
    for (int i = 0; i < ABF::AdcCount; ++i)
        QCOMPARE(bytesOf(abf.adc(i)), expectedImage("new ADC", ABF::AdcSize));
    for (int i = 0; i < ABF::DacCount; ++i)
        QCOMPARE(bytesOf(abf.dac(i)), expectedImage("new DAC", ABF::DacSize));
    for (int e = 0; e < ABF::EpochCount; ++e) {
        QCOMPARE(bytesOf(abf.epoch(e)), expectedImage("new epoch", ABF::EpochSize));
        for (int d = 0; d < ABF::DacCount; ++d)
            QCOMPARE(bytesOf(abf.epochPerDac(d, e)), expectedImage("new epoch per DAC", ABF::EpochPerDacSize));
    }
    // Every 511th synch entry is checked, which covers the start of the store and samples the rest
    // without comparing each entry.
    for (int i = 0; i < ABF::SynchCount; i += 511)
        QCOMPARE(bytesOf(abf.synch(i)), QByteArray(ABF::SynchSize, '\0'));
    // Indexes outside the stores give empty records, which read 0 and ignore writes.
    QCOMPARE(abf.adc(ABF::AdcCount).size(), 0);
    // An index of -1 is out of range in the same way as one past the end, and gets the same empty
    // record.
    QCOMPARE(abf.dac(-1).get(AbfDac::nDACNum), qint16(0));
    QCOMPARE(abf.epochPerDac(ABF::DacCount, 0).size(), 0);
    QCOMPARE(abf.synch(ABF::SynchCount).size(), 0);
}

void TstAbf::blockZero()
{
    ABF abf;
    const QString path = dir.filePath("block0.abf");
    QCOMPARE(abf.Open(path, QIODevice::WriteOnly | QIODevice::Truncate), 1);
    QCOMPARE(abf.InitFileInfo(), 1);
    QCOMPARE(abf.WriteFileInfo(), 1);
    QCOMPARE(abf.Close(), 1);
    const QByteArray bytes = readFile(path);
    // This traces the rows of defaults: "ABF2" is 41 42 46 32, followed by the uint32 values
    // 0x02000000, 512 and 1 at offsets 4, 8 and 12, each little-endian, so 512 appears as 00 02 00
    // 00.
    QCOMPARE(bytes.left(16).toHex(' '), QByteArray("41 42 46 32 00 00 00 02 00 02 00 00 01 00 00 00"));
    // The uint32 value 2 that defaults lists at offset 240.
    QCOMPARE(bytes.mid(240, 4).toHex(' '), QByteArray("02 00 00 00"));
    // Opening for writing lays down blocks 0 to 3.
    QCOMPARE(bytes.size(), 2048);
    // 2048 bytes is four 512-byte blocks. WriteFileInfo rewrote only block 0, so blocks 1 to 3
    // stay zero.
    QCOMPARE(bytes.mid(512), QByteArray(1536, '\0'));
}

void TstAbf::openAndReopen()
{
    ABF abf;
    // With no name given and none kept, Open fails with -1, "Missing name".
    QCOMPARE(abf.Open(QString(), QIODevice::ReadOnly), -1);
    // Closing a file that was never opened gives -2, "No handle/handle closed", and so does the
    // second Close below.
    QCOMPARE(abf.Close(), -2);

    const QString path = dir.filePath("reopen.abf");
    QCOMPARE(abf.Open(path, QIODevice::WriteOnly | QIODevice::Truncate), 1);
    // Opening for writing already made the file 2048 bytes long, before any Write call.
    QCOMPARE(QFileInfo(path).size(), qint64(2048));
    QCOMPARE(abf.Close(), 1);
    QCOMPARE(abf.Close(), -2);

    // The name is kept between opens.
    QCOMPARE(abf.Open(QString(), QIODevice::ReadOnly), 1);
    QCOMPARE(abf.fileName(), path);
    QVERIFY(abf.isOpen());
    // Opening again while open switches to the new file.
    const QString other = dir.filePath("other.abf");
    QCOMPARE(abf.Open(other, QIODevice::WriteOnly), 1);
    QCOMPARE(abf.fileName(), other);
    QCOMPARE(abf.Close(), 1);

    // A failed open forgets the name.
    QCOMPARE(abf.Open(dir.filePath("missing/none.abf"), QIODevice::ReadOnly), -2);
    QCOMPARE(abf.fileName(), QString());
    // With the name cleared, an open with an empty name is back to -1.
    QCOMPARE(abf.Open(QString(), QIODevice::ReadOnly), -1);
}

void TstAbf::putString_data()
{
    // texts are passed to PutString in order, and codes holds the result expected from each call.
    QTest::addColumn<QList<QByteArray>>("texts");
    QTest::addColumn<QList<int>>("codes");
    // totalLength is GetStringsTotLen afterwards: 44 plus each stored string with its NUL.
    QTest::addColumn<int>("totalLength");
    QTest::addColumn<QByteArray>("block"); // bytes from 44 on

    // "Input" plus its NUL is 6 bytes, so the total goes from 44 to 50.
    QTest::newRow("one") << QList<QByteArray>{"Input"} << QList<int>{1} << 50 << QByteArray("Input\0", 6);
    // 5 + 6 + 3 + 1 bytes, because the empty string still stores its NUL, giving 44 + 15 = 59.
    QTest::newRow("in order") << QList<QByteArray>{"TWK3", "Input", "pA", ""} << QList<int>{1, 1, 1, 1} << 59
                              << QByteArray("TWK3\0Input\0pA\0\0", 15);
    // 468 bytes of room: a longer string is cut so that its NUL is the block's last byte.
    QTest::newRow("cut at the end") << QList<QByteArray>{QByteArray(500, 'x')} << QList<int>{1} << 512
                                    << QByteArray(467, 'x') + QByteArray(1, '\0');
    // 467 characters and a NUL fill all 468 bytes. "z" then has no room and returns -4, "No
    // string", and the total stays at 512.
    QTest::newRow("exactly full") << QList<QByteArray>{QByteArray(467, 'y'), "z"} << QList<int>{1, -4} << 512
                                  << QByteArray(467, 'y') + QByteArray(1, '\0');
    // 466 characters and a NUL leave one byte, so "abc" is cut to no characters and stored as its
    // NUL alone, still returning 1.
    QTest::newRow("last byte") << QList<QByteArray>{QByteArray(466, 'y'), "abc"} << QList<int>{1, 1} << 512
                               << QByteArray(466, 'y') + QByteArray(2, '\0');
}

void TstAbf::putString()
{
    QFETCH(QList<QByteArray>, texts);
    QFETCH(QList<int>, codes);
    QFETCH(int, totalLength);
    QFETCH(QByteArray, block);
    ABF abf;
    abf.InitStrings();
    for (int i = 0; i < texts.size(); ++i)
        QCOMPARE(abf.PutString(texts.at(i).constData()), codes.at(i));
    // Every call takes a number, stored or not, so later numbers keep their order.
    QCOMPARE(abf.GetStringNumber(), texts.size());
    QCOMPARE(abf.GetStringsTotLen(), totalLength);
    // Beyond what was stored, the block stays zero up to its 512th byte, which is 468 bytes from
    // offset 44.
    QCOMPARE(bytesOf(abf.strings()).mid(44), block + QByteArray(468 - block.size(), '\0'));
    // Storing strings leaves the block's "SSCH" header in place.
    QCOMPARE(bytesOf(abf.strings()).left(4), QByteArray("SSCH"));
}

void TstAbf::writeRawDataAppends()
{
    ABF abf;
    const QString path = dir.filePath("raw.abf");
    QCOMPARE(abf.Open(path, QIODevice::WriteOnly | QIODevice::Truncate), 1);
    // The data section sits at block 6 with 2-byte entries and no entries yet, so appends land at
    // 6 * 512 = 3072 plus two bytes per entry already counted.
    abf.setSection(ABF::DataSection, {6, 2, 0});
    const QVector<qint16> first = ramp(1000, -500, 1), second = ramp(1000, 30000, -7);
    // The last argument counts values: 1000 values raise llNumEntries by 1000.
    QCOMPARE(abf.WriteRawData(first.constData(), 2, first.size()), 1);
    // The second call lands after the first 1000 values, at byte 3072 + 2000, because the write
    // position follows the section's entry count.
    QCOMPARE(abf.WriteRawData(second.constData(), 2, second.size()), 1);
    QCOMPARE(abf.section(ABF::DataSection).llNumEntries, qint64(2000));
    // A count of zero succeeds and adds nothing.
    QCOMPARE(abf.WriteRawData(first.constData(), 2, 0), 1);
    QCOMPARE(abf.section(ABF::DataSection).llNumEntries, qint64(2000));
    QCOMPARE(abf.Close(), 1);

    const QByteArray bytes = readFile(path);
    // 3072 + 2 * 2000 = 7072 bytes.
    QCOMPARE(bytes.size(), 7072);
    // Bytes 2048 to 3071 lie between the four blocks Open writes and block 6, and they stay zero.
    QCOMPARE(bytes.mid(2048, 1024), QByteArray(1024, '\0'));
    for (int i = 0; i < 2000; ++i) {
        const qint16 expected = i < 1000 ? first.at(i) : second.at(i - 1000);
        // Values sit in the file little-endian, 2 bytes each.
        QCOMPARE(qFromLittleEndian<qint16>(bytes.constData() + 3072 + 2 * i), expected);
    }
}

// Offsets are 64-bit: a data section far into the file is written and read where it belongs
// (the file is sparse, so this costs no disk space).
void TstAbf::dataBeyondFourGigabytes()
{
    const QString path = dir.filePath("sparse.abf");
    // Claiming 2.2 billion entries already present puts the write at byte 3072 + 4.4e9. That is
    // past 2^32 = 4294967296, so a 32-bit offset would land elsewhere.
    const qint64 before = 2200000000; // values already in the file: 4.4 GB
    const QVector<qint16> values = ramp(10, 100, 3);
    {
        ABF abf;
        QCOMPARE(abf.Open(path, QIODevice::WriteOnly | QIODevice::Truncate), 1);
        abf.InitFileInfo();
        abf.setSection(ABF::DataSection, {6, 2, before});
        if (abf.WriteRawData(values.constData(), 2, values.size()) != 1)
            QSKIP("this file system cannot hold a sparse 4.4 GB file");
        QCOMPARE(abf.section(ABF::DataSection).llNumEntries, before + 10);
        // WriteFileInfo stores the grown entry count in block 0, which is where the reader's
        // ReadFileInfo finds it.
        QCOMPARE(abf.WriteFileInfo(), 1);
        // 3072 + 2 * (2200000000 + 10) = 4400003092, a length that needs 64 bits.
        QCOMPARE(abf.size(), 3072 + 2 * (before + 10));
    }
    ABF abf;
    QCOMPARE(abf.Open(path, QIODevice::ReadOnly), 1);
    QCOMPARE(abf.ReadFileInfo(), 1);
    QCOMPARE(abf.section(ABF::DataSection).llNumEntries, before + 10);
    QVector<qint16> back(10);
    // ReadRawData takes a byte offset into the data section and a byte count. 2 * before skips the
    // claimed entries, and 20 bytes hold the 10 values written.
    QCOMPARE(abf.ReadRawData(back.data(), 2 * before, 20), 1);
    QCOMPARE(back, values);
}

namespace {

// The enumerators index writeCases, so their order must match the table's rows. sectionWrites_data
// stores them as int.
enum WriteOp { FileInfo, Protocol, Adc, Dac, Strings, Synch, Tags };

// write is the member under test. section is the section entry that sectionWrites fills from its
// row before the call. store returns the bytes the write is expected to put in the file.
struct WriteCase {
    int (ABF::*write)();
    ABF::Section section;
    AbfConstRecord (*store)(const ABF &); // the bytes a write takes from
};

// FileInfo's row names ProtocolSection; its data row sets that entry to all zeros, and the file
// info itself still goes to byte 0. The ADC, DAC, synch and tag stores are read as one contiguous
// run from entry 0 on.
const WriteCase writeCases[] = {
    {&ABF::WriteFileInfo, ABF::ProtocolSection, [](const ABF &a) { return a.fileInfo(); }},
    {&ABF::WriteProtocolInfo, ABF::ProtocolSection, [](const ABF &a) { return a.protocol(); }},
    {&ABF::WriteADCInfo, ABF::ADCSection,
     [](const ABF &a) { return AbfConstRecord(a.adc(0).constData(), ABF::AdcCount * ABF::AdcSize); }},
    {&ABF::WriteDACInfo, ABF::DACSection,
     [](const ABF &a) { return AbfConstRecord(a.dac(0).constData(), ABF::DacCount * ABF::DacSize); }},
    {&ABF::WriteStrings, ABF::StringsSection, [](const ABF &a) { return a.strings(); }},
    {&ABF::WriteSynchData, ABF::SynchArraySection,
     [](const ABF &a) { return AbfConstRecord(a.synch(0).constData(), ABF::SynchCount * ABF::SynchSize); }},
    {&ABF::WriteTagsInfo, ABF::TagSection,
     [](const ABF &a) { return AbfConstRecord(a.tag(0).constData(), a.tagCount() * AbfTag::Size); }},
};

} // namespace

// In each row, position is block * 512 and length is entries times entry size, capped at the
// store's size. Protocol always writes its whole 512 bytes, and tags stop at the tags that exist.
void TstAbf::sectionWrites_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<uint>("block");
    QTest::addColumn<uint>("entryBytes");
    QTest::addColumn<qint64>("entries");
    QTest::addColumn<int>("code");
    QTest::addColumn<qint64>("position"); // where the bytes land
    QTest::addColumn<int>("length");      // how many of the store's bytes

    QTest::newRow("file info") << int(FileInfo) << 0u << 0u << qint64(0) << 1 << qint64(0) << 512;
    // Block 1 * 512 = 512.
    QTest::newRow("protocol") << int(Protocol) << 1u << 512u << qint64(1) << 1 << qint64(512) << 512;
    // Block 7 gives position 3584, and all 512 bytes land there even though the entry size says 3.
    QTest::newRow("protocol ignores its size") << int(Protocol) << 7u << 3u << qint64(1) << 1 << qint64(3584) << 512;
    QTest::newRow("ADC 2 entries") << int(Adc) << 2u << 128u << qint64(2) << 1 << qint64(1024) << 256;
    // 100 entries of 128 bytes ask for 12800 bytes, but the write stops at the 2048 bytes the ADC
    // store holds.
    QTest::newRow("ADC past the store") << int(Adc) << 5u << 128u << qint64(100) << 1 << qint64(2560) << 2048;
    // The largest 32-bit entry size is still capped at the store's 2048 bytes.
    QTest::newRow("ADC huge") << int(Adc) << 5u << 0xFFFFFFFFu << qint64(1) << 1 << qint64(2560) << 2048;
    QTest::newRow("DAC 2 entries") << int(Dac) << 3u << 256u << qint64(2) << 1 << qint64(1536) << 512;
    QTest::newRow("strings") << int(Strings) << 4u << 76u << qint64(9) << 1 << qint64(2048) << 512;
    // 3 entries of 8 bytes give 24 bytes at block 9, which is byte 4608.
    QTest::newRow("synch") << int(Synch) << 9u << 8u << qint64(3) << 1 << qint64(4608) << 24;
    // 5000 entries of 8 bytes ask for 40000 bytes, but the store holds only 32768.
    QTest::newRow("synch past the store") << int(Synch) << 9u << 8u << qint64(5000) << 1 << qint64(4608) << 32768;
    QTest::newRow("tags") << int(Tags) << 8u << 64u << qint64(2) << 1 << qint64(4096) << 128;
    // Nine entries are declared but only three tags exist, so 3 * 64 = 192 bytes are written.
    QTest::newRow("tags beyond those given") << int(Tags) << 8u << 64u << qint64(9) << 1 << qint64(4096) << 192;
    // Absent sections write nothing.
    QTest::newRow("protocol at block 0") << int(Protocol) << 0u << 512u << qint64(1) << 2 << qint64(0) << 0;
    QTest::newRow("ADC at block 0") << int(Adc) << 0u << 128u << qint64(2) << 2 << qint64(0) << 0;
    QTest::newRow("DAC at block 0") << int(Dac) << 0u << 256u << qint64(2) << 2 << qint64(0) << 0;
    QTest::newRow("strings at block 0") << int(Strings) << 0u << 76u << qint64(9) << 2 << qint64(0) << 0;
    QTest::newRow("synch at block 0") << int(Synch) << 0u << 8u << qint64(3) << 2 << qint64(0) << 0;
    QTest::newRow("tags at block 0") << int(Tags) << 0u << 64u << qint64(2) << 2 << qint64(0) << 0;
    // A negative count is treated like an absent section.
    QTest::newRow("negative count") << int(Adc) << 2u << 128u << qint64(-1) << 2 << qint64(0) << 0;
}

// Each write puts its store's bytes at its block and nothing else.
void TstAbf::sectionWrites()
{
    QFETCH(int, op);
    QFETCH(uint, block);
    QFETCH(uint, entryBytes);
    QFETCH(qint64, entries);
    QFETCH(int, code);
    QFETCH(qint64, position);
    QFETCH(int, length);

    ABF abf;
    // The file name comes from the row's data tag with spaces turned into underscores, so each row
    // writes its own file.
    const QString path = dir.filePath(QString("write_%1.abf").arg(QTest::currentDataTag()).replace(' ', '_'));
    QCOMPARE(abf.Open(path, QIODevice::WriteOnly | QIODevice::Truncate), 1);
    // Distinct contents in every store.
    for (int i = 0; i < ABF::BlockSize; ++i)
        abf.protocol().data()[i] = char(i * 7 + 1);
    // Each ADC entry gets its own fill byte, 0x10 + i, so an entry written out of place shows.
    for (int i = 0; i < ABF::AdcCount; ++i)
        std::memset(abf.adc(i).data(), 0x10 + i, ABF::AdcSize);
    for (int i = 0; i < ABF::DacCount; ++i)
        std::memset(abf.dac(i).data(), 0x30 + i, ABF::DacSize);
    abf.InitStrings();
    abf.PutString("TWK3");
    abf.PutString("Input");
    // Each synch entry carries its index in both fields: start 3 * i and length 0xA000 + i.
    for (int i = 0; i < ABF::SynchCount; ++i) {
        abf.synch(i).set(AbfSynch::uStart, quint32(i * 3));
        abf.synch(i).set(AbfSynch::uLength, quint32(0xA000 + i));
    }
    // Three tags get one running byte pattern, starting at tag 0.
    abf.setTagCount(3);
    for (int i = 0; i < 3 * AbfTag::Size; ++i)
        abf.tag(0).data()[i] = char(0x80 + i);
    const WriteCase &w = writeCases[op];
    // The section entry under test gets the row's block, entry size and count.
    abf.setSection(w.section, {block, entryBytes, entries});
    abf.setSection(ABF::DataSection, {6, 2, 0});

    QCOMPARE((abf.*w.write)(), code);
    // The expected bytes are taken from the store as it stands after the write.
    const QByteArray store = bytesOf(w.store(abf));
    QCOMPARE(abf.Close(), 1);

    const QByteArray bytes = readFile(path);
    // A file is at least the 2048 bytes Open lays down, and a write that reaches further grows it.
    // For example, the protocol at block 7 ends at 3584 + 512 = 4096.
    QCOMPARE(bytes.size(), qMax<int>(2048, int(position) + length));
    QByteArray expected(bytes.size(), '\0');
    // Everything outside the written range must still be zero.
    expected.replace(int(position), length, store.left(length));
    QCOMPARE(bytes, expected);
}

void TstAbf::writeFailures()
{
    // A disk that fills up within the first data write: the file may not grow past 3172 bytes.
    {
        const QString path = dir.filePath("full.abf");
        ABF abf;
        QCOMPARE(abf.Open(path, QIODevice::WriteOnly | QIODevice::Truncate), 1);
        abf.setSection(ABF::DataSection, {6, 2, 0});
        const QVector<qint16> values = ramp(1000, 0, 1);
        // The current file-size limit is saved so that it can be put back.
        rlimit previous{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. Ignoring the
        // signal turns the oversized write into an error return.
        const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        // 3172 = 3072 + 100, so only the first 50 of the 1000 values fit after block 6 starts.
        small.rlim_cur = 3172;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const int code = abf.WriteRawData(values.constData(), 2, values.size());
        const qint64 entries = abf.section(ABF::DataSection).llNumEntries;
        // The limit and the handler are restored before any check, because a failing QCOMPARE
        // returns at once and would leave them in place for later tests.
        setrlimit(RLIMIT_FSIZE, &previous);
        signal(SIGXFSZ, oldHandler);
        // -6 is "Write failed".
        QCOMPARE(code, -6);
        // Values that did not all reach the file are not counted.
        QCOMPARE(entries, qint64(0));
    }
    // A file open for reading only.
    const QString path = dir.filePath("readonly.abf");
    ABF abf;
    QCOMPARE(abf.Open(path, QIODevice::WriteOnly | QIODevice::Truncate), 1);
    QCOMPARE(abf.Close(), 1);
    // The file is reopened read-only, and the ADC section claims 2 entries at block 2.
    QCOMPARE(abf.Open(path, QIODevice::ReadOnly), 1);
    abf.setSection(ABF::ADCSection, {2, 128, 2});
    // QFile warns when asked to write to a read-only device. ignoreMessage expects exactly this
    // warning, and the test fails if it does not appear.
    QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QFile, \"" + path.toUtf8() + "\"): ReadOnly device");
    QCOMPARE(abf.WriteADCInfo(), -6);
    // Nonsense arguments write nothing.
    abf.setSection(ABF::DataSection, {6, 2, 0});
    // A second argument of 0 and a count of -1 both return -6 with nothing written.
    QCOMPARE(abf.WriteRawData(nullptr, 0, 10), -6);
    QCOMPARE(abf.WriteRawData(nullptr, 2, -1), -6);
    // Neither rejected call changed the entry count.
    QCOMPARE(abf.section(ABF::DataSection).llNumEntries, qint64(0));
}

void TstAbf::closedFile()
{
    ABF abf;
    abf.InitFileInfo();
    // Every section is given a nonzero block and count, so a -2 below comes from the missing file
    // and not from an absent section, which gives 2.
    for (ABF::Section s : {ABF::ProtocolSection, ABF::ADCSection, ABF::DACSection, ABF::EpochSection,
                           ABF::EpochPerDACSection, ABF::StatsRegionSection, ABF::StringsSection, ABF::DataSection,
                           ABF::TagSection, ABF::SynchArraySection})
        abf.setSection(s, {1, 2, 3});
    // All of these return -2, including ReadAllSections and Close.
    for (int (ABF::*op)() :
         {&ABF::WriteFileInfo, &ABF::WriteProtocolInfo, &ABF::WriteADCInfo, &ABF::WriteDACInfo, &ABF::WriteStrings,
          &ABF::WriteSynchData, &ABF::WriteTagsInfo, &ABF::ReadFileInfo, &ABF::ReadProtocolInfo, &ABF::ReadADCInfo,
          &ABF::ReadDACInfo, &ABF::ReadEpochInfo, &ABF::ReadEpochInfoPerDAC, &ABF::ReadStatsRegion,
          &ABF::ReadStrings, &ABF::ReadSynchArray, &ABF::ReadAllSections, &ABF::Close})
        QCOMPARE((abf.*op)(), -2);
    // The buffer is MaxStringLength + 1 bytes, the room GetString fills. It starts as "untouched"
    // so that any write to it shows.
    char buffer[ABF::MaxStringLength + 1] = "untouched";
    QCOMPARE(abf.WriteRawData(buffer, 2, 1), -2);
    QCOMPARE(abf.ReadData(buffer), -2);
    QCOMPARE(abf.ReadRawData(buffer, 0, 2), -2);
    QCOMPARE(abf.GetString(buffer, 1), -2);
    QCOMPARE(QByteArray(buffer), QByteArray("untouched"));
    // The allocating GetString returns an empty string here, not null.
    QCOMPARE(abf.GetString(1)[0], '\0');
    // Without a file, both array reads return null.
    QVERIFY(!abf.ReadFloatData());
    QVERIFY(!abf.ReadIntData());
    // The failing WriteRawData left llNumEntries at the 3 set above.
    QCOMPARE(abf.section(ABF::DataSection).llNumEntries, qint64(3));
}

// A file built through the class reads back into a new object byte for byte.
void TstAbf::roundTrip()
{
    // written keeps the stores that went into the file, so a second object reading that file can
    // be compared with it store by store.
    TwoChannelFile file;
    file.values = ramp(2 * 700, -32768, 47);
    // Each tag is a time and a comment. The second comment has 70 characters, more than the
    // 56-byte comment field holds.
    file.tags = {{20000, "seal ok"}, {40, QByteArray(70, 'n')}};
    ABF written;
    const QString path = dir.filePath("roundtrip.abf");
    QCOMPARE(file.write(written, path), 1);

    ABF abf;
    QCOMPARE(abf.Open(path, QIODevice::ReadOnly), 1);
    QCOMPARE(abf.ReadAllSections(), 1);
    QCOMPARE(bytesOf(abf.fileInfo()), bytesOf(written.fileInfo()));
    QCOMPARE(bytesOf(abf.protocol()), bytesOf(written.protocol()));
    for (int c = 0; c < 2; ++c) {
        QCOMPARE(bytesOf(abf.adc(c)), bytesOf(written.adc(c)));
        QCOMPARE(bytesOf(abf.dac(c)), bytesOf(written.dac(c)));
    }
    // A third ADC, not used by the file, still carries -1.
    QCOMPARE(abf.adc(2).get(AbfAdc::nADCNum), qint16(-1));
    QCOMPARE(bytesOf(abf.strings()), bytesOf(written.strings()));
    QCOMPARE(abf.protocol().get(AbfProtocol::fADCSequenceInterval), 100.0f);
    QCOMPARE(abf.adc(1).get(AbfAdc::fADCProgrammableGain), 200.0f / 8192.0f);

    const QStringList strings{"TWK3", "Input", "pA", "Vc", "mV", "Vc", "mV", "Vc", "mV"};
    // Nine strings are counted in llNumEntries. 76 is the same strings entry size that
    // sectionWrites uses.
    QCOMPARE(abf.section(ABF::StringsSection).llNumEntries, qint64(strings.size()));
    QCOMPARE(abf.section(ABF::StringsSection).uBytes, 76u);
    // GetString numbers strings from 1.
    for (int n = 1; n <= strings.size(); ++n)
        QCOMPARE(QString(abf.GetString(n).get()), strings.at(n - 1));

    const ABF_Section data = abf.section(ABF::DataSection);
    // Data starts at block 6, which is byte 3072.
    QCOMPARE(data.uBlockIndex, 6u);
    QCOMPARE(data.llNumEntries, qint64(file.values.size()));
    const std::unique_ptr<qint16[]> values = abf.ReadIntData();
    QVERIFY(values);
    QCOMPARE(QVector<qint16>(values.get(), values.get() + data.llNumEntries), file.values);
    QVector<qint16> all(file.values.size());
    QCOMPARE(abf.ReadData(all.data()), 1);
    QCOMPARE(all, file.values);
    qint16 slice[3] = {};
    // A byte offset of 202 and a count of 6 bytes select values 101 to 103.
    QCOMPARE(abf.ReadRawData(slice, 2 * 101, 6), 1);
    QCOMPARE(QVector<qint16>(slice, slice + 3), file.values.mid(101, 3));

    // Tags follow the data at the first block boundary.
    const ABF_Section tags = abf.section(ABF::TagSection);
    // (3072 + 2800 + 511) / 512 rounds 5872 bytes up to whole blocks: 6383 / 512 = 12, so the tags
    // start at byte 6144.
    QCOMPARE(tags.uBlockIndex, quint32((3072 + 2 * 1400 + 511) / 512));
    QCOMPARE(tags.llNumEntries, qint64(2));
    const QByteArray bytes = readFile(path);
    // Two 64-byte tags end the file: 12 * 512 + 128 = 6272 bytes.
    QCOMPARE(bytes.size(), int(tags.uBlockIndex) * 512 + 128);
    const AbfConstRecord first(bytes.constData() + tags.uBlockIndex * 512, 64);
    const AbfConstRecord second(bytes.constData() + tags.uBlockIndex * 512 + 64, 64);
    QCOMPARE(first.get(AbfTag::lTagTime), 20000);
    // "seal ok" has 7 characters and is padded with 49 NULs to fill the 56-byte field.
    QCOMPARE(first.get(AbfTag::sComment), QByteArray("seal ok") + QByteArray(49, '\0'));
    QCOMPARE(first.get(AbfTag::nTagType), qint16(1));
    // The 70-character comment is cut to 56 characters, with no terminating NUL.
    QCOMPARE(second.get(AbfTag::sComment), QByteArray(56, 'n'));
    QCOMPARE(second.get(AbfTag::nTagType), qint16(1));
    QCOMPARE(abf.Close(), 1);
}

namespace {

// A hand-made file with the sections the class only reads.
Image readOnlySectionsFile()
{
    // Eight blocks of zeros, with the section table in block 0.
    Image bytes(8 * 512);
    const AbfRecord info(bytes.data(), 512);
    // A section's entry starts at the byte offset given by its Section value. It holds the block
    // index as a uint32, the entry size as a uint32 four bytes on, and the entry count as an int64
    // eight bytes on.
    auto setSection = [&](int at, quint32 block, quint32 size, qint64 count) {
        info.set(AbfField<quint32>{at}, block);
        info.set(AbfField<quint32>{at + 4}, size);
        info.set(AbfField<qint64>{at + 8}, count);
    };
    // Two 32-byte epochs at block 1, one 128-byte stats region at block 2, and two 8-byte synch
    // entries at block 3.
    setSection(ABF::EpochSection, 1, 32, 2);
    setSection(ABF::StatsRegionSection, 2, 128, 1);
    setSection(ABF::SynchArraySection, 3, 8, 2);
    // Entries of 50 bytes, of which the store keeps 48; the second is out of range, the third
    // files itself at DAC 3, epoch 9.
    setSection(ABF::EpochPerDACSection, 4, 50, 3);
    // Block 1 gets bytes 1 to 64, so epoch 0 starts with 01 02 and epoch 1 ends with 64.
    for (int i = 0; i < 64; ++i)
        bytes[512 + i] = char(i + 1);
    // Block 2 counts up from 0x40, so byte 127 holds 0x40 + 127.
    for (int i = 0; i < 128; ++i)
        bytes[1024 + i] = char(0x40 + i);
    // Synch entry 0 has start 10 and length 20; entry 1 has start 30 and length 40.
    const AbfRecord synch(bytes.data() + 1536, 16);
    synch.set(AbfField<quint32>{0}, 10u);
    synch.set(AbfField<quint32>{4}, 20u);
    synch.set(AbfField<quint32>{8}, 30u);
    synch.set(AbfField<quint32>{12}, 40u);
    // Each row is an epoch number and a DAC number: epoch 2 of DAC 1, epoch 10 of DAC 0, and epoch
    // 9 of DAC 3.
    const qint16 numbers[3][2] = {{2, 1}, {10, 0}, {9, 3}};
    for (int e = 0; e < 3; ++e) {
        const AbfRecord entry(bytes.data() + 2048 + 50 * e, 50);
        entry.set(AbfEpochPerDac::nEpochNum, numbers[e][0]);
        entry.set(AbfEpochPerDac::nDACNum, numbers[e][1]);
        // As markers, entry e gets e + 0.5 as a float at offset 4 and 100 + e at offset 46.
        entry.set(AbfField<float>{4}, float(e + 0.5));
        entry.set(AbfField<qint16>{46}, qint16(100 + e));
        entry.set(AbfField<qint16>{48}, qint16(7777)); // beyond what the store keeps
    }
    return bytes;
}

} // namespace

void TstAbf::readOnlySections()
{
    const QString path = dir.filePath("readonly_sections.abf");
    writeImage(path, readOnlySectionsFile());

    ABF abf;
    QCOMPARE(abf.Open(path, QIODevice::ReadOnly), 1);
    QCOMPARE(abf.ReadAllSections(), 2); // no strings section
    // Epochs: 64 bytes into the first two entries.
    QCOMPARE(abf.epoch(0).get(AbfEpoch::nEpochNum), qint16(0x0201));
    // Byte 31 of epoch 1 is file byte 512 + 32 + 31, which holds 64.
    QCOMPARE(bytesOf(abf.epoch(1)).at(31), char(64));
    // Only two epochs were declared, so the third keeps a new object's -1.
    QCOMPARE(abf.epoch(2).get(AbfEpoch::nEpochNum), qint16(-1));
    // Epochs per DAC: filed by their own numbers, the out-of-range one skipped.
    QCOMPARE(abf.epochPerDac(1, 2).get(AbfField<float>{4}), 0.5f);
    QCOMPARE(abf.epochPerDac(1, 2).get(AbfField<qint16>{46}), qint16(100));
    // The third entry (e = 2) is filed under DAC 3, epoch 9, with marker 2.5.
    QCOMPARE(abf.epochPerDac(3, 9).get(AbfField<float>{4}), 2.5f);
    QCOMPARE(abf.epochPerDac(3, 9).get(AbfEpochPerDac::nDACNum), qint16(3));
    // No entry names DAC 0, epoch 0, and the out-of-range entry did not land there either.
    QCOMPARE(abf.epochPerDac(0, 0).get(AbfEpochPerDac::nEpochNum), qint16(-1));
    // Not read by ReadAllSections.
    QCOMPARE(bytesOf(abf.statsRegion()), QByteArray(128, '\0'));
    QCOMPARE(abf.synch(1).get(AbfSynch::uStart), 0u);
    // The stats region and the synch array each have their own read call.
    QCOMPARE(abf.ReadStatsRegion(), 1);
    QCOMPARE(bytesOf(abf.statsRegion()).at(127), char(0x40 + 127));
    QCOMPARE(abf.ReadSynchArray(), 1);
    QCOMPARE(abf.synch(1).get(AbfSynch::uStart), 30u);
    QCOMPARE(abf.synch(1).get(AbfSynch::uLength), 40u);
    // Only two synch entries were declared, so entry 2 stays zero.
    QCOMPARE(abf.synch(2).get(AbfSynch::uStart), 0u);
    // The protocol section is absent at block 0, which gives 2.
    QCOMPARE(abf.ReadProtocolInfo(), 2);
    // An absent data section returns 2 before the null buffer is used.
    QCOMPARE(abf.ReadData(nullptr), 2);
    QCOMPARE(abf.ReadRawData(nullptr, 0, 10), 2);
}

void TstAbf::getString_data()
{
    QTest::addColumn<QByteArray>("block");  // from byte 44
    // The row's count is written into the strings section entry.
    QTest::addColumn<qint64>("declared");   // StringsSection.llNumEntries
    QTest::addColumn<int>("number");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");   // null: destination untouched

    const QByteArray usual("TWK3\0Input\0pA\0", 14);
    QTest::newRow("first") << usual << qint64(3) << 1 << 1 << QByteArray("TWK3");
    QTest::newRow("last") << usual << qint64(3) << 3 << 1 << QByteArray("pA");
    // Number 4 of 3 declared strings gives -4 and touches nothing.
    QTest::newRow("past the count") << usual << qint64(3) << 4 << -4 << QByteArray();
    // Numbers below 1 return 1 yet copy nothing.
    QTest::newRow("zero copies nothing") << usual << qint64(3) << 0 << 1 << QByteArray();
    QTest::newRow("negative copies nothing") << usual << qint64(3) << -5 << 1 << QByteArray();
    // With 1000 strings declared, string 4 is found after pA's NUL among the zeros and is an empty
    // string.
    QTest::newRow("count larger than the block holds") << usual << qint64(1000) << 4 << 1 << QByteArray("");
    // With a negative count, ReadAllSections returns 2 and no string can be fetched.
    QTest::newRow("negative count") << usual << qint64(-1) << 1 << -4 << QByteArray();
    // Strings longer than a destination or without an end.
    QTest::newRow("254 characters") << QByteArray(300, 'a') + '\0' << qint64(1) << 1 << 1 << QByteArray(254, 'a');
    // Even with no NUL anywhere, the first string is still cut at 254 characters.
    QTest::newRow("no NUL in the block") << QByteArray(468, 'b') << qint64(2) << 1 << 1 << QByteArray(254, 'b');
    // Finding string 2 needs the end of string 1, which does not lie within the block, so the
    // result is -4.
    QTest::newRow("walk leaves the block") << QByteArray(468, 'b') << qint64(2) << 2 << -4 << QByteArray();
    // 400 + 1 + 67 = 468 bytes: string 2 ends at byte 511 with no NUL of its own and is still
    // copied whole.
    QTest::newRow("last string runs to the end")
        << QByteArray(400, 'c') + '\0' + QByteArray(67, 'd') << qint64(2) << 2 << 1 << QByteArray(67, 'd');
    // 466 + 1 + 1 bytes: string 2 is the single byte at offset 511.
    QTest::newRow("string starting at the last byte")
        << QByteArray(466, 'e') + '\0' + 'f' << qint64(2) << 2 << 1 << QByteArray("f");
}

void TstAbf::getString()
{
    QFETCH(QByteArray, block);
    QFETCH(qint64, declared);
    QFETCH(int, number);
    QFETCH(int, code);
    QFETCH(QByteArray, text);

    // Four blocks. The strings section is at block 2 (byte 1024) with 76-byte entries and the
    // row's count, and the row's text starts at byte 44 of that block.
    Image bytes(2048);
    const AbfRecord info(bytes.data(), 512);
    info.set(AbfField<quint32>{ABF::StringsSection}, 2u);
    info.set(AbfField<quint32>{ABF::StringsSection + 4}, 76u);
    info.set(AbfField<qint64>{ABF::StringsSection + 8}, declared);
    std::copy(block.begin(), block.end(), bytes.begin() + 1024 + 44);
    const QString path = dir.filePath("strings.abf");
    writeImage(path, bytes);

    ABF abf;
    QCOMPARE(abf.Open(path, QIODevice::ReadOnly), 1);
    // Only a negative count turns ReadAllSections' result into 2.
    QCOMPARE(abf.ReadAllSections(), declared < 0 ? 2 : 1);
    // A destination of exactly 255 bytes, watched by a guard on each side.
    QByteArray destination(2 + ABF::MaxStringLength + 1 + 2, '#');
    QCOMPARE(abf.GetString(destination.data() + 2, number), code);
    QCOMPARE(destination.left(2), QByteArray("##"));
    QCOMPARE(destination.right(2), QByteArray("##"));
    // The allocating overload must agree with the one that fills a buffer, and it starts with a
    // NUL where nothing was copied.
    const std::unique_ptr<char[]> copy = abf.GetString(number);
    if (text.isNull()) {
        QCOMPARE(destination.mid(2, ABF::MaxStringLength + 1), QByteArray(ABF::MaxStringLength + 1, '#'));
        QCOMPARE(copy[0], '\0');
    } else {
        QCOMPARE(QByteArray(destination.constData() + 2), text);
        QCOMPARE(QByteArray(copy.get()), text);
    }
}

void TstAbf::dataArrays_data()
{
    QTest::addColumn<quint32>("block");
    QTest::addColumn<qint64>("entries");
    QTest::addColumn<int>("fileSize");
    QTest::addColumn<bool>("floats");   // else 16-bit values
    QTest::addColumn<int>("expected");  // values returned, -1: null

    // Data at block 2 of a 1536-byte file leaves 512 bytes: 256 16-bit values fit exactly, and one
    // more gives null.
    QTest::newRow("int16 exact fit") << 2u << qint64(256) << 1536 << false << 256;
    QTest::newRow("int16 one over") << 2u << qint64(257) << 1536 << false << -1;
    // Floats take 4 bytes each, so 128 fit, even though dataArrays sets the section's entry size
    // to 2.
    QTest::newRow("float exact fit") << 2u << qint64(128) << 1536 << true << 128;
    QTest::newRow("float one over") << 2u << qint64(129) << 1536 << true << -1;
    // Zero entries give a non-null array that holds no values.
    QTest::newRow("none") << 2u << qint64(0) << 1536 << false << 0;
    QTest::newRow("negative count") << 2u << qint64(-1) << 1536 << true << -1;
    // The largest qint64 count gives null.
    QTest::newRow("huge count") << 2u << qint64(0x7FFFFFFFFFFFFFFF) << 1536 << false << -1;
    QTest::newRow("absent") << 0u << qint64(10) << 1536 << false << -1;
    // Block 9 starts at byte 4608, past the end of the file.
    QTest::newRow("block past the end") << 9u << qint64(1) << 1536 << true << -1;
    // In 32 bits this block would wrap around to block 1.
    QTest::newRow("block at 4 GiB + 512") << 0x00800001u << qint64(1) << 1536 << false << -1;
}

void TstAbf::dataArrays()
{
    QFETCH(quint32, block);
    QFETCH(qint64, entries);
    QFETCH(int, fileSize);
    QFETCH(bool, floats);
    QFETCH(int, expected);

    Image bytes(size_t(fileSize), '\0');
    const AbfRecord info(bytes.data(), 512);
    info.set(AbfField<quint32>{ABF::DataSection}, block);
    info.set(AbfField<quint32>{ABF::DataSection + 4}, 2u);
    info.set(AbfField<qint64>{ABF::DataSection + 8}, entries);
    // From byte 512 on, every 4 bytes hold float(i) / 4. The float at byte 1024, where block 2
    // begins, is 256, and the next one is 257.
    for (int i = 512; i < fileSize; i += 4)
        AbfRecord(bytes.data() + i, 4).set(AbfField<float>{0}, float(i) / 4);
    const QString path = dir.filePath("arrays.abf");
    writeImage(path, bytes);

    ABF abf;
    QCOMPARE(abf.Open(path, QIODevice::ReadOnly), 1);
    QCOMPARE(abf.ReadFileInfo(), 1);
    if (floats) {
        const std::unique_ptr<float[]> values = abf.ReadFloatData();
        QCOMPARE(values != nullptr, expected >= 0);
        // Value i of a float read is 256 + i.
        for (int i = 0; i < expected; ++i)
            QCOMPARE(values[size_t(i)], float(1024 / 4 + i));
    } else {
        const std::unique_ptr<qint16[]> values = abf.ReadIntData();
        QCOMPARE(values != nullptr, expected >= 0);
        // 16-bit reads are compared with the same bytes taken two at a time from byte 1024.
        for (int i = 0; i < expected; ++i)
            QCOMPARE(values[size_t(i)], AbfConstRecord(bytes.data() + 1024, 1024).get(AbfField<qint16>{2 * i}));
    }
}

void TstAbf::errorStrings_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    // The success codes 1 and 2, and codes with no meaning such as -7 and 0, give an empty text.
    QTest::newRow("1") << 1 << "";
    QTest::newRow("2") << 2 << "";
    QTest::newRow("-1") << -1 << "Missing name";
    QTest::newRow("-2") << -2 << "No handle/handle closed";
    QTest::newRow("-3") << -3 << "No file info";
    QTest::newRow("-4") << -4 << "No string";
    QTest::newRow("-5") << -5 << "Read failed";
    QTest::newRow("-6") << -6 << "Write failed";
    QTest::newRow("-7") << -7 << "";
    QTest::newRow("0") << 0 << "";
}

void TstAbf::errorStrings()
{
    QFETCH(int, code);
    QFETCH(QString, text);
    QCOMPARE(ABF::errorString(code), text);
}

// A small file for the independent reader (run by CTest after this test): two channels, 0.1 ms,
// with the values a standard reader should find beside it as float32.
void TstAbf::independentReaderFile()
{
    // TEST_ARTIFACTS_DIR comes from the build. The folder is emptied first so that no files from
    // an earlier run remain.
    const QString folder = QStringLiteral(TEST_ARTIFACTS_DIR "/abf-class");
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));

    TwoChannelFile file;
    // 5003 instants with two values each, 10006 values in all.
    const int instants = 5003;
    for (int i = 0; i < instants; ++i) {
        // Channel 0 follows (7 * i) mod 4000 - 2000, which stays within -2000 to 1999. Channel 1
        // follows ((i mod 200) - 100) * 16, which stays within -1600 to 1584. At i = 1 these give
        // -1993 and -1584.
        file.values << qint16((7 * i) % 4000 - 2000) << qint16(((i % 200) - 100) * 16);
    }
    // One tag, at time 2 * 5000 = 10000.
    file.tags = {{2 * 5000, "seal ok"}};
    ABF abf;
    QCOMPARE(file.write(abf, folder + "/two_channels.abf"), 1);

    QFile expected(folder + "/two_channels.f32");
    QVERIFY(expected.open(QIODevice::WriteOnly));
    // One float32 per stored value, in file order, as physical computes it.
    for (int i = 0; i < file.values.size(); ++i) {
        char le[4];
        // Setting the float through a 4-byte record gives it the same little-endian layout the ABF
        // fields use.
        AbfRecord(le, 4).set(AbfField<float>{0}, file.physical(i));
        expected.write(le, 4);
    }
}

// Builds main without a GUI application. The .moc include supplies the meta-object code for the
// Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TstAbf)
#include "tst_abf.moc"
