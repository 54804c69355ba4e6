// Files from elsewhere: random, truncated and hostile files through every read. Each read must
// end, fill only its own store and stay inside the buffers it is given.
#include "common/writers/ABF.h"
#include "common/testsupport/TwoChannelFile.h"

#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <limits>
#include <vector>

namespace {

using Image = std::vector<char>;

// Extremes used as entry counts, as the overflow cap handed to capped(), and as raw-read offsets.
constexpr qint64 Int64Max = std::numeric_limits<qint64>::max();
constexpr qint64 Int64Min = std::numeric_limits<qint64>::min();

// Every directory entry that randomDirectories may overwrite; each iteration picks from this list
// uniformly.
const ABF::Section allSections[] = {
    ABF::ProtocolSection, ABF::ADCSection,        ABF::DACSection,    ABF::EpochSection,
    ABF::ADCPerDACSection, ABF::EpochPerDACSection, ABF::UserListSection, ABF::StatsRegionSection,
    ABF::MathSection,     ABF::StringsSection,    ABF::DataSection,   ABF::TagSection,
    ABF::ScopeSection,    ABF::DeltaSection,      ABF::VoiceTagSection, ABF::SynchArraySection,
    ABF::AnnotationSection, ABF::StatsSection};

// Writes one directory entry inside the first 512 bytes: the block index at s, the entry size at s
// + 4 and the entry count at s + 8.
void setSection(Image &image, ABF::Section s, quint32 block, quint32 bytes, qint64 count)
{
    // Shorter images, such as most truncated cuts and the small random files, have no whole first
    // block, so they are left unchanged.
    if (image.size() < 512)
        return;
    // Only the first 512 bytes are given to the record, so no field set here can land beyond the
    // header block.
    const AbfRecord info(image.data(), 512);
    info.set(AbfField<quint32>{s}, block);
    info.set(AbfField<quint32>{s + 4}, bytes);
    info.set(AbfField<qint64>{s + 8}, count);
}

// Every store, by name, as the reads may have left it.
QMap<QString, QByteArray> stores(const ABF &abf)
{
    // The keys must match the names in exercise's sectionReads and in hostile_data's changed
    // column; a key that matches none of them is compared after every read, including its own.
    // Each value spans the whole store from its first entry, for example AdcCount × AdcSize bytes
    // starting at adc(0).
    auto bytes = [](const char *p, int n) { return QByteArray(p, n); };
    return {
        {"file info", bytes(abf.fileInfo().constData(), ABF::BlockSize)},
        {"protocol", bytes(abf.protocol().constData(), ABF::BlockSize)},
        {"ADC", bytes(abf.adc(0).constData(), ABF::AdcCount * ABF::AdcSize)},
        {"DAC", bytes(abf.dac(0).constData(), ABF::DacCount * ABF::DacSize)},
        {"epoch", bytes(abf.epoch(0).constData(), ABF::EpochCount * ABF::EpochSize)},
        {"epoch per DAC",
         bytes(abf.epochPerDac(0, 0).constData(), ABF::DacCount * ABF::EpochCount * ABF::EpochPerDacSize)},
        {"stats", bytes(abf.statsRegion().constData(), ABF::StatsRegionSize)},
        {"strings", bytes(abf.strings().constData(), ABF::BlockSize)},
        {"synch", bytes(abf.synch(0).constData(), ABF::SynchCount * ABF::SynchSize)},
    };
}

// entryBytes x entries without overflow, at most cap.
qint64 capped(qint64 entryBytes, qint64 entries, qint64 cap)
{
    // Nothing, or a negative count from a hostile directory, asks for no bytes.
    if (entryBytes <= 0 || entries <= 0)
        return 0;
    // Comparing entries with cap / entryBytes tests the product against cap without forming it:
    // with 128-byte entries and Int64Max entries, cap / 128 is about 7.2e16, so cap is returned; 4
    // × 10 gives 40.
    return entries > cap / entryBytes ? cap : entryBytes * entries;
}

} // namespace

class TstAbfRobustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void truncated();
    void randomBytes();
    void randomDirectories();
    void hostile_data();
    void hostile();

private:
    QString store(const Image &image);
    void exercise(const Image &image, const QString &what);
    Image valid; // a complete recording file with every section this class reads
    QTemporaryDir dir;
    // A fixed seed makes every run draw the same cuts, random files and directories, so a failure
    // can be repeated.
    QRandomGenerator rng{20240612};
    // Counts the images written; store uses it modulo 8 to pick a file name.
    int files = 0;
};

QString TstAbfRobustness::store(const Image &image)
{
    // Cycling through eight names limits how many files pile up in the temporary folder; each
    // write truncates whatever was there before.
    const QString path = dir.filePath(QString("f%1.abf").arg(files++ % 8));
    QFile f(path);
    // An empty path tells exercise that the image could not be put on disk, and exercise reports
    // that as a failure.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(image.data(), qint64(image.size())) != qint64(image.size()))
        return QString();
    return path;
}

void TstAbfRobustness::initTestCase()
{
    QVERIFY(dir.isValid());
    TwoChannelFile file;
    // 600 sample pairs, a ramp on one channel and a falling count on the other, plus one tag, give
    // the data and tag sections real content.
    for (int i = 0; i < 600; ++i)
        file.values << qint16(i * 37) << qint16(-i);
    file.tags = {{10, "note"}};
    ABF abf;
    const QString path = dir.filePath("valid.abf");
    QCOMPARE(file.write(abf, path), 1);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The bytes as written become the base image that truncated and randomDirectories cut or
    // alter.
    valid.assign(bytes.begin(), bytes.end());
    // Block 5 lies unused between the strings and the data: the read-only sections go there.
    for (int i = 0; i < 512; ++i)
        valid[size_t(2560 + i)] = char(i % 7 == 0 ? 1 : i);
    // All four entries point into block 5 and fit inside it: 10 × 32 = 320, 10 × 48 = 480, 1 × 128
    // = 128 and 64 × 8 = 512 bytes, the last filling the block exactly.
    setSection(valid, ABF::EpochSection, 5, 32, 10);
    setSection(valid, ABF::EpochPerDACSection, 5, 48, 10);
    setSection(valid, ABF::StatsRegionSection, 5, 128, 1);
    setSection(valid, ABF::SynchArraySection, 5, 8, 64);
}

// Every read, each checked to touch only its own store; data reads touch none.
void TstAbfRobustness::exercise(const Image &image, const QString &what)
{
    const QString path = store(image);
    QVERIFY2(!path.isEmpty(), qPrintable(what));
    ABF abf;
    // Any image must open, even random bytes or an empty file; only the reads may turn it down.
    QVERIFY2(abf.Open(path, QIODevice::ReadOnly) == 1, qPrintable(what));
    const qint64 fileSize = abf.size();

    // The header read comes first, and it must return 1 for every image, including a short one.
    QCOMPARE(abf.ReadFileInfo(), 1);
    // The second element of each pair is the key of that read's own store in stores(). The header
    // read is repeated last, after the other stores already hold data.
    const std::pair<int (ABF::*)(), const char *> sectionReads[] = {
        {&ABF::ReadProtocolInfo, "protocol"}, {&ABF::ReadADCInfo, "ADC"},
        {&ABF::ReadDACInfo, "DAC"},           {&ABF::ReadEpochInfo, "epoch"},
        {&ABF::ReadEpochInfoPerDAC, "epoch per DAC"}, {&ABF::ReadStatsRegion, "stats"},
        {&ABF::ReadStrings, "strings"},       {&ABF::ReadSynchArray, "synch"},
        {&ABF::ReadFileInfo, "file info"}};
    for (const auto &read : sectionReads) {
        QMap<QString, QByteArray> before = stores(abf);
        const int code = (abf.*read.first)();
        // 1 and 2 are the only codes a section read may return here.
        QVERIFY2(code == 1 || code == 2, qPrintable(what + ": " + read.second));
        QMap<QString, QByteArray> after = stores(abf);
        // The read's own store may change, so it is dropped from both snapshots before they are
        // compared.
        before.remove(read.second);
        after.remove(read.second);
        QVERIFY2(before == after, qPrintable(what + ": " + read.second + " wrote outside its store"));
    }
    {
        QMap<QString, QByteArray> before = stores(abf);
        const int code = abf.ReadAllSections();
        QVERIFY2(code == 1 || code == 2, qPrintable(what));
        const QMap<QString, QByteArray> after = stores(abf);
        // The combined read is held here only to leaving the stats and synch stores as they were.
        QVERIFY2(before.value("stats") == after.value("stats") && before.value("synch") == after.value("synch"),
                 qPrintable(what + ": all sections"));
    }

    const QMap<QString, QByteArray> loaded = stores(abf);
    const ABF_Section data = abf.section(ABF::DataSection);
    // The block index is widened to 64 bits before multiplying, so a block of 0xFFFFFFFF gives a
    // start past any file instead of wrapping.
    const qint64 start = qint64(data.uBlockIndex) * ABF::BlockSize;
    // These are the bytes the file holds from the data block onward, or zero when the block starts
    // beyond the end.
    const qint64 available = qMax<qint64>(0, fileSize - start);

    // The caller sizes its buffer from the directory; a read never fills more than the file holds.
    if (data.llNumEntries >= 0) {
        const qint64 wanted = capped(data.uBytes, data.llNumEntries, Int64Max);
        // For example, with 2-byte entries, 1200 entries and 1000 bytes available, the buffer
        // holds 1000 bytes, so ReadData has to stop at the file's end.
        std::vector<char> buffer(size_t(qMin(wanted, available)));
        abf.ReadData(buffer.data());
    }
    // Offsets cluster around the file's bounds. -start - 1 and Int64Max - start are chosen so that
    // start plus offset is -1 or exactly Int64Max; the last offset is a random place inside the
    // file.
    for (const long long offset : {0LL, 1LL, 511LL, 4096LL, -1LL, -start - 1, (long long)(fileSize), Int64Max,
                                   Int64Max - start, (long long)(rng.bounded(quint32(fileSize + 1)))}) {
        for (const int bytes : {0, 1, 2, 32768, -1}) {
            // A length of -1 gets an empty buffer. Every length is tried at every offset, and only
            // the result -2 is refused.
            std::vector<char> buffer(size_t(qMax(bytes, 0)));
            QVERIFY(abf.ReadRawData(buffer.data(), offset, bytes) != -2);
        }
    }
    // When integer data comes back, its count must fit the file at 2 bytes per sample. Touching
    // the last element lets a memory checker catch a shorter allocation.
    if (const std::unique_ptr<qint16[]> values = abf.ReadIntData()) {
        QVERIFY2(data.llNumEntries >= 0 && data.llNumEntries <= available / 2, qPrintable(what));
        if (data.llNumEntries > 0)
            (void)values[size_t(data.llNumEntries - 1)];
    }
    // This is the same check as for integers, at 4 bytes per float.
    if (const std::unique_ptr<float[]> values = abf.ReadFloatData()) {
        QVERIFY2(data.llNumEntries >= 0 && data.llNumEntries <= available / 4, qPrintable(what));
        if (data.llNumEntries > 0)
            (void)values[size_t(data.llNumEntries - 1)];
    }
    const qint64 strings = abf.section(ABF::StringsSection).llNumEntries;
    // The indices include negatives, the int limit, and the directory's own string count clamped
    // to [-1, 1000] together with one past it.
    for (const int n : {-1, 0, 1, 2, 9, 10, 200, 469, std::numeric_limits<int>::max(),
                        int(qBound<qint64>(-1, strings, 1000)), int(qBound<qint64>(-1, strings, 1000)) + 1}) {
        // A destination of exactly the documented size, on the heap so that any overrun shows.
        std::unique_ptr<char[]> destination(new char[ABF::MaxStringLength + 1]);
        const int code = abf.GetString(destination.get(), n);
        // 1 and -4 are the only results accepted from the filling overload.
        QVERIFY2(code == 1 || code == -4, qPrintable(what));
        // The overload that returns its own buffer must also stay within MaxStringLength
        // characters.
        QVERIFY(qstrlen(abf.GetString(n).get()) <= uint(ABF::MaxStringLength));
    }
    // This is compared against the snapshot taken right after the section reads, so any change
    // from a data or string read shows.
    QVERIFY2(stores(abf) == loaded, qPrintable(what + ": a data read changed a store"));
    QCOMPARE(abf.Close(), 1);
}

void TstAbfRobustness::truncated()
{
    QList<int> cuts;
    // Every 61st length from 0 up to the whole file.
    for (int cut = 0; cut <= int(valid.size()); cut += 61)
        cuts << cut;
    // Lengths on each side of the end of block 0, the start of block 4 and the end of block 5,
    // where the read-only sections lie.
    cuts << 511 << 512 << 513 << 2047 << 2048 << 3071 << 3072 << int(valid.size()) - 1;
    for (int i = 0; i < 100; ++i)
        cuts << rng.bounded(int(valid.size()));
    for (int cut : cuts) {
        exercise(Image(valid.begin(), valid.begin() + cut), QString("cut at %1").arg(cut));
        // A QVERIFY inside exercise returns only from exercise, so the loop checks for failure
        // itself and stops at the first cut that fails.
        if (QTest::currentTestFailed())
            return;
    }
}

void TstAbfRobustness::randomBytes()
{
    for (int i = 0; i < 200; ++i) {
        // Three iterations in four draw fewer than 600 bytes, about one block; every fourth (i % 4
        // == 0) draws up to 9000.
        Image image(size_t(rng.bounded(i % 4 ? 600 : 9000)));
        for (char &b : image)
            b = char(rng.bounded(256));
        exercise(image, QString("random file %1").arg(i));
        if (QTest::currentTestFailed())
            return;
    }
}

// A valid file whose directory entries are replaced by values chosen to break arithmetic.
void TstAbfRobustness::randomDirectories()
{
    // 0x00800001 blocks of 512 bytes reach byte 0x100000200, which truncated to 32 bits is byte
    // 512, block 1. 0x7FFFFFFF and 0xFFFFFFFF lie far past any file.
    const quint32 blocks[] = {0, 1, 2, 5, 6, 7, 100, 0x00800001, 0x7FFFFFFF, 0xFFFFFFFF};
    // 0x80000000 × 2 is 2^32, which wraps to 0 in 32 bits; 47 and 48 sit on each side of a 48-byte
    // entry.
    const quint32 sizes[] = {0, 1, 2, 3, 4, 8, 47, 48, 64, 128, 512, 4096, 0x80000000, 0xFFFFFFFF};
    // The counts run from the minimum through small values to the maximum; 0x100000000 needs more
    // than 32 bits.
    const qint64 counts[] = {Int64Min, -1, 0, 1, 2, 9, 41, 4097, 0x100000000LL, 0x7FFFFFFFFFFFFLL, Int64Max};
    for (int i = 0; i < 400; ++i) {
        Image image = valid;
        // Between 1 and 5 entries change in each image.
        const int changes = 1 + rng.bounded(5);
        for (int c = 0; c < changes; ++c) {
            const ABF::Section s = allSections[rng.bounded(int(std::size(allSections)))];
            // Two draws in three take a value from the table and the third takes any 32-bit value;
            // size and count (64-bit) follow the same rule.
            const quint32 block = rng.bounded(3) ? blocks[rng.bounded(int(std::size(blocks)))] : rng.generate();
            const quint32 size = rng.bounded(3) ? sizes[rng.bounded(int(std::size(sizes)))] : rng.generate();
            const qint64 count = rng.bounded(3) ? counts[rng.bounded(int(std::size(counts)))] : qint64(rng.generate64());
            setSection(image, s, block, size, count);
        }
        if (i % 3 == 0) // strings without any NUL
            std::fill(image.begin() + 2048 + 44, image.begin() + 2560, char('s'));
        exercise(image, QString("directory %1").arg(i));
        if (QTest::currentTestFailed())
            return;
    }
}

void TstAbfRobustness::hostile_data()
{
    QTest::addColumn<int>("section");
    QTest::addColumn<uint>("block");
    QTest::addColumn<uint>("entryBytes");
    QTest::addColumn<qint64>("entries");
    QTest::addColumn<int>("code");        // of the section's own read
    QTest::addColumn<QString>("changed"); // store the read may change, empty: none

    // Rows with code 1 and a store name expect a read that stops at its store's size. Rows with
    // code 2 are the negative counts, which must leave every store alone.
    QTest::newRow("ADC count huge") << int(ABF::ADCSection) << 1u << 128u << Int64Max << 1 << "ADC";
    QTest::newRow("ADC entry 4 GiB") << int(ABF::ADCSection) << 1u << 0xFFFFFFFFu << qint64(3) << 1 << "ADC";
    QTest::newRow("ADC size wraps 32 bits") << int(ABF::ADCSection) << 1u << 0x80000000u << qint64(2) << 1 << "ADC";
    QTest::newRow("ADC count negative") << int(ABF::ADCSection) << 1u << 128u << qint64(-2) << 2 << "";
    QTest::newRow("DAC count minimum") << int(ABF::DACSection) << 1u << 256u << Int64Min << 2 << "";
    // Block 999 lies past the 128-block file that hostile builds, so nothing can be read.
    QTest::newRow("DAC past the end") << int(ABF::DACSection) << 999u << 256u << qint64(2) << 1 << "";
    // In 32 bits this block would be block 1, whose bytes would then be read.
    QTest::newRow("protocol block wraps 32 bits") << int(ABF::ProtocolSection) << 0x00800001u << 512u << qint64(1)
                                                  << 1 << "";
    QTest::newRow("epoch count huge") << int(ABF::EpochSection) << 1u << 32u << Int64Max << 1 << "epoch";
    // With 0-byte entries no bytes are asked for, whatever the count, so no store may change.
    QTest::newRow("epochs per DAC of 0 bytes") << int(ABF::EpochPerDACSection) << 100u << 0u << Int64Max << 1 << "";
    QTest::newRow("epochs per DAC of 4 bytes") << int(ABF::EpochPerDACSection) << 100u << 4u << Int64Max << 1
                                               << "epoch per DAC";
    QTest::newRow("epochs per DAC of 4 GiB") << int(ABF::EpochPerDACSection) << 100u << 0xFFFFFFFFu << qint64(5) << 1
                                             << "epoch per DAC";
    QTest::newRow("stats count huge") << int(ABF::StatsRegionSection) << 1u << 128u << Int64Max << 1 << "stats";
    QTest::newRow("synch count huge") << int(ABF::SynchArraySection) << 1u << 8u << Int64Max << 1 << "synch";
    // Block 0xFFFFFFFF lies past the end in 64-bit arithmetic, so the strings store must stay as
    // it was.
    QTest::newRow("strings past the end") << int(ABF::StringsSection) << 0xFFFFFFFFu << 76u << qint64(9) << 1 << "";
}

// A file of 0xA5 bytes (no NUL anywhere, every number odd) whose directory holds one hostile entry.
void TstAbfRobustness::hostile()
{
    QFETCH(int, section);
    QFETCH(uint, block);
    QFETCH(uint, entryBytes);
    QFETCH(qint64, entries);
    QFETCH(int, code);
    QFETCH(QString, changed);

    // The file is 128 blocks of 0xA5.
    Image image(128 * 512, char(0xA5));
    // Zeroing the first block leaves every directory entry at zero, so only the entry set below
    // points anywhere.
    std::fill(image.begin(), image.begin() + 512, '\0');
    // From block 100 on, epoch-per-DAC entries that name a valid place (DAC 1, epoch 2), to be filed.
    for (size_t i = 100 * 512; i + 4 <= image.size(); i += 4)
        AbfRecord(image.data() + i, 4).set(AbfField<quint32>{0}, 0x00010002u);
    setSection(image, ABF::Section(section), block, entryBytes, entries);

    const QString path = store(image);
    ABF abf;
    QCOMPARE(abf.Open(path, QIODevice::ReadOnly), 1);
    QCOMPARE(abf.ReadFileInfo(), 1);
    // The snapshot is taken after the header read, so only the section read below is judged.
    const QMap<QString, QByteArray> before = stores(abf);
    int result = 0;
    // A section without a case leaves result at 0, which no row expects, so such a row fails.
    switch (section) {
    case ABF::ADCSection: result = abf.ReadADCInfo(); break;
    case ABF::DACSection: result = abf.ReadDACInfo(); break;
    case ABF::ProtocolSection: result = abf.ReadProtocolInfo(); break;
    case ABF::EpochSection: result = abf.ReadEpochInfo(); break;
    case ABF::EpochPerDACSection: result = abf.ReadEpochInfoPerDAC(); break;
    case ABF::StatsRegionSection: result = abf.ReadStatsRegion(); break;
    case ABF::SynchArraySection: result = abf.ReadSynchArray(); break;
    case ABF::StringsSection: result = abf.ReadStrings(); break;
    }
    QCOMPARE(result, code);
    const QMap<QString, QByteArray> after = stores(abf);
    // Only the store named in changed must differ; when changed is empty, every store must match.
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (it.key() == changed)
            QVERIFY2(after.value(it.key()) != it.value(), qPrintable(it.key() + " not read"));
        else
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key() + " changed"));
    }
    // What a full store holds after a capped read: the file's bytes up to its last byte.
    if (changed == "ADC" || changed == "synch" || changed == "stats" || changed == "epoch")
        QCOMPARE(after.value(changed), QByteArray(after.value(changed).size(), char(0xA5)));
    if (changed == "epoch per DAC")
        QCOMPARE(abf.epochPerDac(1, 2).get(AbfEpochPerDac::nDACNum), qint16(1));
    // The same image then goes through every read, labelled with the row's name.
    exercise(image, QTest::currentDataTag());
}

QTEST_GUILESS_MAIN(TstAbfRobustness)
#include "tst_abf_robustness.moc"
