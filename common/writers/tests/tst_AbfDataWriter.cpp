// ABF recordings: one file per active channel with its header, the 16-bit
// encoding, tags placed and routed, segments by size and by time, files
// readable while recording and finished 1000 ms after the stop. Batches are
// handed to the writer on the test thread, as its worker would.
#include "common/testsupport/MessageLog.h"
#include "common/testsupport/AbfWriter.h"
#include "common/testsupport/FileSizeLimit.h"
#include "helper_Writers.h"
#include "common/testsupport/TwoChannelFile.h"

#include <QtTest>

#include <QTemporaryDir>

#include <cerrno>
#include <memory>
#include <random>

namespace {

constexpr double Rate = 10000; // the tests hand batches of a second over
constexpr int Batch = 10000;
const QVector<bool> OneAndThree{false, true, false, true};

QString fileOf(const QString &base, int channel, int segment)
{
    return base + QString::asprintf("_CH%03d_%03d.abf", channel, segment);
}

// A recording into folder/Data.
void aim(DataWriter &writer, const QString &folder)
{
    writer.setFileDir(folder + "/");
    writer.setFileName("Data");
}

// A directory entry as {block, bytes, entries}.
QString entry(const ABF_Section &s)
{
    return QString("{%1, %2, %3}").arg(s.uBlockIndex).arg(s.uBytes).arg(s.llNumEntries);
}

QString section(quint32 block, quint32 bytes, qint64 entries)
{
    return entry({block, bytes, entries});
}

// A disk with room for so many bytes more: a write that does not fit puts
// what fits after the file's data and fails, as a full disk does.
class FillingDiskWriter : public TestAbfWriter
{
public:
    using TestAbfWriter::TestAbfWriter;
    ~FillingDiskWriter() override
    {
        stop();
        waitForWorker();
    }
    qint64 room = -1; // -1: no end
    int headerRewrites = 0; // file information and protocol blocks written again

protected:
    int rewriteBlock(ABF &file, HeaderBlock block) override
    {
        ++headerRewrites;
        return TestAbfWriter::rewriteBlock(file, block);
    }
    int writeValues(ABF &file, const qint16 *values, int count) override
    {
        const qint64 bytes = 2 * qint64(count);
        if (room < 0 || bytes <= room) {
            room = room < 0 ? room : room - bytes;
            return AbfDataWriter::writeValues(file, values, count);
        }
        const ABF_Section data = file.section(ABF::DataSection);
        file.seek(qint64(data.uBlockIndex) * ABF::BlockSize + 2 * data.llNumEntries);
        file.write(reinterpret_cast<const char *>(values), room);
        room = 0;
        errno = ENOSPC;
        return ABF::WriteFailed;
    }
};

} // namespace

class TestAbfDataWriter : public QObject
{
    Q_OBJECT

private slots:
    // One file per active channel, named by channel and segment, each with
    // the current and the voltage, the data after the strings.
    void files_data()
    {
        QTest::addColumn<QVector<bool>>("off");
        QTest::addColumn<QList<int>>("channels");
        QTest::newRow("channels 1 and 3 of four") << OneAndThree << QList<int>{1, 3};
    }
    void files()
    {
        QFETCH(QVector<bool>, off);
        QFETCH(QList<int>, channels);
        QTemporaryDir dir;
        MessageLog log;
        const int n = 2500;
        {
            TestAbfWriter writer(4, 1, Rate, off);
            QCOMPARE(writer.getExtension(), QString(".abf"));
            aim(writer, dir.path());
            const qint64 t0 = QDateTime(QDate(2024, 6, 11), QTime(12, 34, 56, 789)).toMSecsSinceEpoch();
            writer.setClock([t0] { return t0; });
            QVERIFY(writer.startSaving(QString(), {}));
            writer.deliver(streamBatch(0, n));
            QCOMPARE(writer.getWrittenSamples(), quint64(n));
            writer.stopSaving();
        }
        QVERIFY(log.texts(QtInfoMsg).contains("ABF buffer size 1000 frequency 10000"));
        QVERIFY(log.texts(QtInfoMsg).contains("Abf Data Writer: Buffered consumer deleted"));

        QStringList expectedNames{"Data.glv"};
        for (int c : channels)
            expectedNames << QString::asprintf("Data_CH%03d_000.abf", c);
        QCOMPARE(QDir(dir.path() + "/Data").entryList(QDir::Files, QDir::Name), expectedNames);

        for (int c : channels) {
            AbfFileContent file(fileOf(dir.path() + "/Data/Data", c, 0));
            QVERIFY(file.ok);
            QCOMPARE(entry(file.abf.section(ABF::ProtocolSection)), section(1, 512, 1));
            QCOMPARE(entry(file.abf.section(ABF::ADCSection)), section(2, 128, 2));
            QCOMPARE(entry(file.abf.section(ABF::DACSection)), section(3, 256, 2));
            QCOMPARE(entry(file.abf.section(ABF::StringsSection)), section(4, 76, 9));
            QCOMPARE(entry(file.abf.section(ABF::DataSection)), section(6, 2, 2 * n));
            QCOMPARE(entry(file.abf.section(ABF::TagSection)), section(0, 64, 0));
            QStringList strings;
            for (int s = 1; s <= 9; ++s)
                strings << file.string(s);
            QCOMPARE(strings, (QStringList{"TWK3", "Input", "pA", "Vc", "mV", "Vc", "mV", "Vc", "mV"}));

            const AbfConstRecord info = file.abf.fileInfo();
            QCOMPARE(info.get(AbfFileInfo::uFileStartDate), 20240611u);
            QCOMPARE(info.get(AbfFileInfo::uFileStartTimeMS), quint32(12 * 3600000 + 34 * 60000 + 56789));
            QCOMPARE(info.get(AbfFileInfo::uCreatorVersion), 0x03081700u);
            QCOMPARE(info.get(AbfFileInfo::uCreatorNameIndex), 1u);
            QVERIFY(info.get(AbfFileInfo::FileGUID) != QByteArray(16, '\0'));
            QCOMPARE(file.abf.protocol().get(AbfProtocol::nOperationMode), qint16(3));
            QCOMPARE(file.abf.protocol().get(AbfProtocol::fADCSequenceInterval), 100.0f);
            QCOMPARE(file.abf.protocol().get(AbfProtocol::fADCRange), 200.0f);
            for (int a = 0; a < 2; ++a) {
                const AbfConstRecord adc = file.abf.adc(a);
                QCOMPARE(adc.get(AbfAdc::nADCNum), qint16(a));
                QCOMPARE(adc.get(AbfAdc::nADCSamplingSeq), qint16(a));
                QCOMPARE(adc.get(AbfAdc::fInstrumentScaleFactor), 1.0f);
                QCOMPARE(adc.get(AbfAdc::lADCChannelNameIndex), 2 + 2 * a);
                QCOMPARE(adc.get(AbfAdc::lADCUnitsIndex), 3 + 2 * a);
                const AbfConstRecord dac = file.abf.dac(a);
                QCOMPARE(dac.get(AbfDac::nDACNum), qint16(a));
                QCOMPARE(dac.get(AbfDac::lDACChannelNameIndex), 6 + 2 * a);
                QCOMPARE(dac.get(AbfDac::lDACChannelUnitsIndex), 7 + 2 * a);
            }
            QCOMPARE(file.values.size(), 2 * n);
            for (int i = 0; i < n; ++i) {
                QCOMPARE(file.values.at(2 * i), streamCurrentValue(i, c - 1));
                QCOMPARE(file.values.at(2 * i + 1), streamVoltageValue(i));
            }
        }
    }

    // With every current channel off there would be no data file, the
    // voltage lost: the start is refused, with its reason, and nothing is
    // written, not even the folder.
    void noCurrentChannel()
    {
        QTemporaryDir dir;
        TestAbfWriter writer(4, 1, Rate, QVector<bool>(4, true));
        aim(writer, dir.path());
        QVERIFY(!writer.startSaving(QString(), {}));
        QCOMPARE(writer.startRefusal(), AbfDataWriter::noCurrentChannelText("record"));
        QVERIFY(!writer.isSaving());
        QVERIFY(QDir(dir.path()).isEmpty());
    }

    void floatToShort_data()
    {
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("range");
        QTest::addColumn<int>("expected");
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        QTest::newRow("the maximum") << 200.0f << 200.0f << 32767;
        QTest::newRow("minus the maximum") << -200.0f << 200.0f << -32768;
        QTest::newRow("half the maximum") << 100.0f << 200.0f << 16384;
        QTest::newRow("beyond the maximum") << 1e9f << 200.0f << 32767;
        QTest::newRow("beyond minus the maximum") << -1e9f << 200.0f << -32768;
        QTest::newRow("toward zero, positive") << 0.0099f << 200.0f << 1;
        QTest::newRow("toward zero, negative") << -0.0099f << 200.0f << -1;
        QTest::newRow("NaN") << nan << 200.0f << 0;
        QTest::newRow("infinite") << inf << 200.0f << 32767;
        QTest::newRow("zero range") << 1.0f << 0.0f << 32767;
        QTest::newRow("zero over zero range") << 0.0f << 0.0f << 0;
    }
    void floatToShort()
    {
        QFETCH(float, value);
        QFETCH(float, range);
        QFETCH(int, expected);
        QCOMPARE(int(AbfDataWriter::floatToShort(value, range, 0.0f)), expected);
    }

    // The batch conversion gives floatToShort's value for every current and
    // voltage, whatever the packet count, the channels recorded and the
    // packets' own channel counts (a missing channel reads 0).
    void encode_data()
    {
        QTest::addColumn<QVector<int>>("channels");
        QTest::addColumn<bool>("voltage");
        QTest::newRow("all of 5") << QVector<int>{0, 1, 2, 3, 4} << true;
        QTest::newRow("1, 3 and 5 of 5") << QVector<int>{0, 2, 4} << true;
        QTest::newRow("the last of 5") << QVector<int>{4} << true;
        QTest::newRow("no voltage channel") << QVector<int>{0, 1, 2, 3, 4} << false;
    }
    void encode()
    {
        QFETCH(QVector<int>, channels);
        QFETCH(bool, voltage);
        const float special[] = {200.0f, -200.0f, 100.0f, 1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(), -0.0f, 0.0061f, -0.0061f};
        std::mt19937 random(11);
        std::uniform_real_distribution<float> pA(-250.0f, 250.0f);
        std::uniform_int_distribution<int> pick(0, 15);
        for (int n = 0; n <= 41; ++n) {
            std::vector<DataPacket> packets;
            for (int i = 0; i < n; ++i) {
                // Now and then a packet with fewer channels than recorded.
                DataPacket p(pick(random) == 0 ? 2 : 5, 1);
                for (int c = 0; c < p.getCurrentChannelsCount(); ++c) {
                    const int r = pick(random);
                    p.setValue(c, r < 10 ? special[r] : pA(random));
                }
                p.setVc(pick(random) < 3 ? special[pick(random) % 10] * 40 : pA(random) * 40);
                packets.push_back(p);
            }
            std::vector<std::vector<qint16>> buffers(std::size_t(channels.size()), std::vector<qint16>(2 * n + 2, 7));
            std::vector<qint16 *> out;
            for (std::vector<qint16> &b : buffers)
                out.push_back(b.data());
            AbfDataWriter::encode(packets.data(), n, channels, 200.0f, 8191.875f, voltage, out.data());
            for (int j = 0; j < channels.size(); ++j) {
                for (int i = 0; i < n; ++i) {
                    const DataPacket &p = packets[std::size_t(i)];
                    const int c = channels.at(j);
                    const float current = c < p.getCurrentChannelsCount() ? p.getValue(c) : 0.0f;
                    QCOMPARE(buffers[j][2 * i], AbfDataWriter::floatToShort(current, 200.0f, 0.0f));
                    QCOMPARE(buffers[j][2 * i + 1],
                             AbfDataWriter::floatToShort(voltage ? p.vc : 0.0f, 8191.875f, 0.0f));
                }
                QCOMPARE(buffers[j][2 * n], qint16(7)); // nothing past the batch
            }
        }
    }

    // The voltage's scale in the file: centred on 0 mV as the device
    // centres it, a gain that makes every reader find the millivolts, and
    // finite values without a voltage channel. The current's gain is 1.0
    // whatever the device's value width.
    void voltageScale_data()
    {
        QTest::addColumn<int>("voltages");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        QTest::addColumn<float>("mvPerCode");
        QTest::addColumn<int>("channelBytes");
        QTest::addColumn<float>("range");
        QTest::addColumn<float>("voltage");
        QTest::addColumn<int>("encoded");
        QTest::newRow("codes from 0") << 1 << 0 << 65535 << 0.25f << 2 << 8191.875f << -50.0f << -200;
        QTest::newRow("lowest code not 0") << 1 << 1000 << 3000 << 1.0f << 2 << 1000.0f << 500.0f << 16384;
        QTest::newRow("lowest code not 0, at the lowest") << 1 << 1000 << 3000 << 1.0f << 2 << 1000.0f << -1000.0f
                                                           << -32768;
        QTest::newRow("3-byte values") << 1 << 0 << 65535 << 0.25f << 3 << 8191.875f << -50.0f << -200;
        QTest::newRow("no voltage channel") << 0 << 0 << 0 << 0.0f << 2 << 200.0f << 0.0f << 0;
        QTest::newRow("codes in reverse") << 1 << 10 << 0 << 1.0f << 2 << 200.0f << 100.0f << 16384;
    }
    void voltageScale()
    {
        QFETCH(int, voltages);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        QFETCH(float, mvPerCode);
        QFETCH(int, channelBytes);
        QFETCH(float, range);
        QFETCH(float, voltage);
        QFETCH(int, encoded);
        QTemporaryDir dir;
        AbfScale_t scale = testScale();
        scale.vcLowest = lowest;
        scale.vcHighest = highest;
        scale.vcMvPerCode = mvPerCode;
        scale.channelBytes = channelBytes;
        {
            TestAbfWriter writer(1, voltages, Rate, {}, scale);
            QCOMPARE(writer.getVoltageRange(), range);
            QCOMPARE(writer.getVoltageOffset(), 0.0f);
            aim(writer, dir.path());
            QVERIFY(writer.startSaving(QString(), {}));
            DataPacket p(1, voltages);
            p.setValue(0, 50.0f);
            p.setVc(voltage);
            writer.deliver({p});
            writer.stopSaving();
        }
        AbfFileContent file(fileOf(dir.path() + "/Data/Data", 1, 0));
        QVERIFY(file.ok);
        QCOMPARE(file.abf.adc(0).get(AbfAdc::fADCProgrammableGain), 1.0f);
        QCOMPARE(file.abf.adc(1).get(AbfAdc::fADCProgrammableGain), 200.0f / range);
        QCOMPARE(file.abf.adc(0).get(AbfAdc::fInstrumentOffset), 0.0f);
        QCOMPARE(file.abf.adc(1).get(AbfAdc::fInstrumentOffset), 0.0f);
        QCOMPARE(file.values, (QVector<qint16>{8192, qint16(encoded)}));
        QVERIFY(qIsFinite(file.physical(1)));
        QVERIFY(qAbs(file.physical(1) - (voltages ? voltage : 0.0f)) <= range / 32768);
    }

    // Tags: placed at their time in interleaved values from the segment's
    // start, at the exact sample interval; in the file of the channel they
    // name, or in every file; the comment cut to 56 bytes.
    void tags_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<qint64>("written");
        QTest::addColumn<QString>("relative");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("inOne");
        QTest::addColumn<bool>("inThree");
        QTest::addColumn<int>("time");
        QTest::addColumn<QByteArray>("stored");
        const QString seventy = QString(70, 'x');
        const QString accent = QString(55, 'a') + QChar(0xE9);
        // Two seconds written at the rows' rate unless a row says otherwise.
        const qint64 two = 2 * Batch;
        QTest::newRow("note at 1 s") << Rate << two << "00:00:01.000" << "seal ok" << true << true << 20000
                                     << comment("seal ok");
        QTest::newRow("channel 3") << Rate << two << "00:00:00.500" << "Ch: 3, hist peak: 1.25pA" << false << true
                                   << 10000 << comment("Ch: 3, hist peak: 1.25pA");
        QTest::newRow("channel 1, no comma") << Rate << two << "00:00:00.500" << "Ch: 1" << true << false << 10000
                                             << comment("Ch: 1");
        QTest::newRow("channel 2, switched off") << Rate << two << "00:00:00.500" << "Ch: 2, rms I: 1.00pA" << false
                                                 << false << 0 << QByteArray();
        QTest::newRow("70 characters") << Rate << two << "00:00:00.000" << seventy << true << true << 0
                                       << QByteArray(56, 'x');
        QTest::newRow("cut before a character") << Rate << two << "00:00:00.000" << accent << true << true << 0
                                                << comment(QByteArray(55, 'a'));
        QTest::newRow("empty") << Rate << two << "00:00:00.000" << "" << true << true << 0 << comment(" ");
        QTest::newRow("not recording") << Rate << two << "Not Recording" << "x" << false << false << 0 << QByteArray();
        QTest::newRow("400 kHz") << 400000.0 << two << "00:00:00.001" << "x" << true << true << 800 << comment("x");
        QTest::newRow("800 kHz") << 800000.0 << two << "00:00:00.001" << "x" << true << true << 1600 << comment("x");
        QTest::newRow("3 MHz") << 3e6 << two << "00:00:00.001" << "x" << true << true << 6000 << comment("x");
        // The lab book counts hours modulo 24.
        QTest::newRow("25 h 3 min into the recording") << 1000.0 << qint64(90200000) << "01:03:00.000" << "x"
                                                       << true << true << 180360000 << comment("x");
        // The lab book's clock runs on while the stream loses samples (or a
        // stop waits): a tag is placed at the last sample written at most.
        QTest::newRow("past the samples written") << Rate << qint64(Batch) << "00:00:02.000" << "late" << true << true
                                                  << 2 * (Batch - 1) << comment("late");
        QTest::newRow("nothing written") << Rate << qint64(0) << "00:00:01.000" << "x" << true << true << 0
                                         << comment("x");
    }
    void tags()
    {
        QFETCH(double, rate);
        QFETCH(qint64, written);
        QFETCH(QString, relative);
        QFETCH(QString, text);
        QFETCH(bool, inOne);
        QFETCH(bool, inThree);
        QFETCH(int, time);
        QFETCH(QByteArray, stored);
        QTemporaryDir dir;
        {
            TestAbfWriter writer(4, 1, rate, OneAndThree);
            aim(writer, dir.path());
            QVERIFY(writer.startSaving(QString(), {}));
            writer.pretendWritten(written);
            writer.onReceiveTag(relative, text);
            writer.stopSaving();
        }
        for (int c : {1, 3}) {
            AbfFileContent file(fileOf(dir.path() + "/Data/Data", c, 0));
            QVERIFY(file.ok);
            if (c == 1 ? inOne : inThree) {
                QCOMPARE(entry(file.abf.section(ABF::TagSection)), section(6, 64, 1));
                QCOMPARE(file.tags.size(), 1);
                QCOMPARE(file.tags[0].time, time);
                QCOMPARE(file.tags[0].comment, stored);
                QCOMPARE(file.tags[0].type, qint16(1));
            } else {
                QCOMPARE(entry(file.abf.section(ABF::TagSection)), section(0, 64, 0));
            }
        }
    }

    // A finished file is the one the ABF class builds in one go from the
    // same values: writing block 0 early and after each batch leaves no trace.
    void finishedFile()
    {
        QTemporaryDir dir;
        const int n = 25000;
        const QString first = "Ch: 1, hist peak: 1.25pA";
        {
            TestAbfWriter writer(1, 1, Rate);
            aim(writer, dir.path());
            const qint64 t0 = QDateTime(QDate(2024, 6, 11), QTime(12, 34, 56, 789)).toMSecsSinceEpoch();
            writer.setClock([t0] { return t0; });
            QVERIFY(writer.startSaving(QString(), {}));
            for (int b = 0; b < n; b += Batch)
                writer.deliver(streamBatch(b, qMin(Batch, n - b), 1));
            writer.onReceiveTag("00:00:00.500", first);
            writer.onReceiveTag("00:00:01.000", "seal ok");
            writer.stopSaving();
        }
        const QString path = fileOf(dir.path() + "/Data/Data", 1, 0);
        QByteArray recorded = readAll(path);

        TwoChannelFile expected;
        expected.voltageRange = 8191.875f;
        for (int i = 0; i < n; ++i)
            expected.values << streamCurrentValue(i, 0) << streamVoltageValue(i);
        expected.tags = {{10000, first.toUtf8()}, {20000, "seal ok"}};
        ABF abf;
        QCOMPARE(expected.write(abf, dir.filePath("expected.abf")), 1);
        QByteArray built = readAll(dir.filePath("expected.abf"));
        // The tags begin at the block after the data.
        QCOMPARE(recorded.size(), (3072 + 4 * n + 511) / 512 * 512 + 2 * 64);
        // The file GUID is new for every file.
        recorded.replace(40, 16, QByteArray(16, '\0'));
        built.replace(40, 16, QByteArray(16, '\0'));
        QCOMPARE(recorded.size(), built.size());
        QVERIFY(recorded == built);
    }

    // While recording, each channel file is a complete ABF file holding every
    // batch written so far: a crash loses nothing written.
    void readableWhileRecording()
    {
        QTemporaryDir dir;
        TestAbfWriter writer(2, 1, Rate);
        aim(writer, dir.path());
        QVERIFY(writer.startSaving(QString(), {}));
        for (int b = 0; b <= 2; ++b) {
            for (int c : {1, 2}) {
                AbfFileContent file(fileOf(dir.path() + "/Data/Data", c, 0));
                QVERIFY(file.ok);
                QCOMPARE(file.abf.protocol().get(AbfProtocol::fADCRange), 200.0f);
                QCOMPARE(file.string(3), QString("pA"));
                QCOMPARE(file.values.size(), 2 * b * Batch);
                if (b > 0)
                    QCOMPARE(file.values.last(), streamVoltageValue(b * Batch - 1));
            }
            if (b < 2)
                writer.deliver(streamBatch(b * Batch, Batch, 2));
        }
        writer.stopSaving();
    }

    // A segment ends past the size limit even without a split request, at
    // the end of the batch; the next one's tags count from its own start.
    void sizeSplit()
    {
        QTemporaryDir dir;
        const QString base = dir.path() + "/Data/Data";
        {
            TestAbfWriter writer(1, 1, Rate);
            aim(writer, dir.path());
            writer.setSegmentBytes(50000); // a batch holds 40,000 bytes
            QVERIFY(writer.startSaving(QString(), {}));
            writer.deliver(streamBatch(0, Batch, 1));
            writer.onReceiveTag("00:00:01.000", "first");
            writer.deliver(streamBatch(Batch, Batch, 1));
            QVERIFY(QFile::exists(fileOf(base, 1, 1)));
            // The first segment is finished at the split.
            AbfFileContent done(fileOf(base, 1, 0));
            QCOMPARE(done.tags.size(), 1);
            writer.onReceiveTag("00:00:02.250", "second");
            writer.deliver(streamBatch(2 * Batch, 5000, 1));
            writer.stopSaving();
        }
        QVERIFY(!QFile::exists(fileOf(base, 1, 2)));
        AbfFileContent first(fileOf(base, 1, 0));
        AbfFileContent second(fileOf(base, 1, 1));
        QCOMPARE(first.values.size(), 4 * Batch);
        QCOMPARE(second.values.size(), 2 * 5000);
        QCOMPARE(second.values.at(0), streamCurrentValue(2 * Batch, 0));
        QCOMPARE(first.tags.size(), 1);
        QCOMPARE(first.tags[0].time, 20000);
        QCOMPARE(second.tags.size(), 1);
        QCOMPARE(second.tags[0].time, 5000);
        QCOMPARE(second.tags[0].comment, comment("second"));
        // The header of the first segment stays.
        QCOMPARE(second.abf.fileInfo().get(AbfFileInfo::FileGUID), first.abf.fileInfo().get(AbfFileInfo::FileGUID));
        QCOMPARE(entry(second.abf.section(ABF::DataSection)), section(6, 2, 10000));
    }

    // With a split every minute, the next segment begins after the first
    // batch that ends at least 60 s after the running one opened.
    void timeSplit()
    {
        QTemporaryDir dir;
        const QString base = dir.path() + "/Data/Data";
        ManualClock time;
        TestAbfWriter writer(1, 1, Rate);
        splitEveryMinute(writer, dir.path(), time);
        QVERIFY(writer.startSaving(QString(), {}));
        const qint64 opened = time.ms.load();
        writer.deliver(streamBatch(0, Batch, 1));
        time.ms = opened + 59999;
        writer.deliver(streamBatch(Batch, Batch, 1));
        QVERIFY(!QFile::exists(fileOf(base, 1, 1)));
        time.ms = opened + 60000;
        writer.deliver(streamBatch(2 * Batch, Batch, 1));
        QVERIFY(QFile::exists(fileOf(base, 1, 1)));
        writer.deliver(streamBatch(3 * Batch, Batch, 1));
        writer.stopSaving();
        writer.closeAbfFile();
        QCOMPARE(AbfFileContent(fileOf(base, 1, 0)).values.size(), 6 * Batch);
        QCOMPARE(AbfFileContent(fileOf(base, 1, 1)).values.size(), 2 * Batch);
    }

    // The files are finished 1000 ms after the stop, so that the note the
    // stop itself causes is among their tags; a writer deleted sooner
    // finishes them at once.
    void stopAndClose_data()
    {
        QTest::addColumn<bool>("deleteAtOnce");
        QTest::newRow("closed by the timer") << false;
        QTest::newRow("writer deleted first") << true;
    }
    void stopAndClose()
    {
        QFETCH(bool, deleteAtOnce);
        QTemporaryDir dir;
        const QString path = fileOf(dir.path() + "/Data/Data", 1, 0);
        auto writer = std::make_unique<TestAbfWriter>(1, 1, Rate);
        aim(*writer, dir.path());
        TestAbfWriter *w = writer.get();
        connect(w, &DataWriter::checkLabookPlaceholders, this,
                [w] { w->onReceiveTag("00:00:00.700", "save on record stop"); });
        QVERIFY(writer->startSaving(QString(), {}));
        writer->deliver(streamBatch(0, Batch, 1));
        QElapsedTimer clock;
        clock.start();
        writer->stopSaving();
        if (deleteAtOnce) {
            writer.reset();
        } else {
            QCOMPARE(AbfFileContent(path).tags.size(), 0);
            QTRY_COMPARE_WITH_TIMEOUT(AbfFileContent(path).tags.size(), 1, 5000);
            QVERIFY(clock.elapsed() >= 1000);
        }
        AbfFileContent file(path);
        QCOMPARE(file.tags.size(), 1);
        QCOMPARE(file.tags[0].time, 14000);
        QCOMPARE(file.tags[0].comment, comment("save on record stop"));
        QCOMPARE(file.values.size(), 2 * Batch);
    }

    // A channel file that cannot be opened fails the start; the files
    // opened before it are closed by the scheduled close.
    void startFails()
    {
        QTemporaryDir dir;
        TestAbfWriter writer(4, 1, Rate, OneAndThree);
        aim(writer, dir.path());
        writer.openableFiles = 1;
        QVERIFY(!writer.startSaving(QString(), {}));
        QVERIFY(!writer.isSaving());
        QVERIFY(!writer.enabled.load());
        QVERIFY(QFile::exists(fileOf(dir.path() + "/Data/Data", 1, 0)));
        QVERIFY(!QFile::exists(fileOf(dir.path() + "/Data/Data", 3, 0)));
    }

    // A segment whose files cannot be opened: the writes that follow fail,
    // and the user hears of the first failure only. A segment that cannot
    // begin for one channel begins for none: the files already made for it
    // hold no sample and go, so every channel's files end with the same
    // segment.
    void failedReopen_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("the only channel") << 1;
        QTest::newRow("the second of two") << 2;
    }
    void failedReopen()
    {
        QFETCH(int, channels);
        QTemporaryDir dir;
        const QString base = dir.path() + "/Data/Data";
        TestAbfWriter writer(channels, 1, Rate);
        aim(writer, dir.path());
        writer.setSegmentBytes(0);
        WriterSignals signals_(&writer);
        QVERIFY(writer.startSaving(QString(), {}));
        QVERIFY(QDir().mkpath(fileOf(base, channels, 1)));
        writer.deliver(streamBatch(0, Batch, channels));
        writer.deliver(streamBatch(Batch, Batch, channels));
        writer.stopSaving();
        writer.closeAbfFile();
        QTRY_COMPARE(signals_.errors, QStringList{"ABF: Write ADC info failed. No handle/handle closed"});
        QCoreApplication::processEvents();
        QCOMPARE(signals_.errors.size(), 1);
        for (int c = 1; c <= channels; ++c) {
            QCOMPARE(AbfFileContent(fileOf(base, c, 0)).values.size(), 2 * Batch);
            QVERIFY(!QFileInfo(fileOf(base, c, 1)).isFile());
        }
    }

    // A disk that fills during a batch: every channel file of the recording
    // keeps the samples all of them hold whole, its header says so, nothing
    // is written after the failure even when room comes back (no tag, also
    // for a note within the data), and the run log and the report name the
    // first file that failed, with the reason. The files stay for an
    // independent reader.
    void fullDisk_data()
    {
        QTest::addColumn<bool>("limit");
        QTest::addColumn<int>("samples");
        QTest::addColumn<QString>("failedFile");
        QTest::addColumn<QString>("reason");
        // The first file takes the batch, the second a part, the third nothing.
        QTest::newRow("filling") << false << Batch << "CH002" << "No space left on device";
        // Each file passes its size limit 5250 samples and 3 bytes into the batch.
        QTest::newRow("limit") << true << Batch + 5250 << "CH001" << "File too large";
    }
    void fullDisk()
    {
        QFETCH(bool, limit);
        QFETCH(int, samples);
        QFETCH(QString, failedFile);
        QFETCH(QString, reason);
        const QString root = QStringLiteral(TEST_ARTIFACTS_DIR) + "/recording-abf-full-disk/" + QTest::currentDataTag();
        QVERIFY(QDir(root).removeRecursively());
        const qint64 dataStart = 3072;
        MessageLog log;
        FillingDiskWriter writer(3, 1, Rate);
        aim(writer, root);
        WriterSignals signals_(&writer);
        QVERIFY(writer.startSaving(QString(), {}));
        writer.deliver(streamBatch(0, Batch, 3));
        {
            std::unique_ptr<FileSizeLimit> cap;
            if (limit)
                cap = std::make_unique<FileSizeLimit>(rlim_t(dataStart + 4 * (Batch + 5250) + 3));
            else
                writer.room = 4 * Batch + 4 * 5250 + 2;
            writer.deliver(streamBatch(Batch, Batch, 3));
            writer.room = -1;
            writer.deliver(streamBatch(2 * Batch, Batch, 3));
            writer.onReceiveTag("00:00:00.500", "a note");
            const int rewrites = writer.headerRewrites;
            writer.stopSaving();
            writer.closeAbfFile();
            // Block 0 already says what each file holds: the close writes no header block again.
            QCOMPARE(writer.headerRewrites, rewrites);
        }
        const QString base = root + "/Data/Data";
        QTRY_COMPARE(signals_.errors,
                     QStringList{"ABF: Write raw data failed.\n" + base + "_" + failedFile + "_000.abf: " + reason});
        QCOMPARE(log.texts(QtWarningMsg).filter("Write failed:"),
                 QStringList{"Write failed: " + base + "_" + failedFile + "_000.abf: " + reason});
        for (int c = 1; c <= 3; ++c) {
            const QString path = fileOf(base, c, 0);
            AbfFileContent file(path);
            QVERIFY(file.ok);
            QCOMPARE(file.values.size(), 2 * samples);
            for (int i = 0; i < samples; ++i) {
                if (file.values.at(2 * i) != streamCurrentValue(i, c - 1)
                    || file.values.at(2 * i + 1) != streamVoltageValue(i))
                    QFAIL(qPrintable(QString("%1: sample %2 differs").arg(path).arg(i)));
            }
            QCOMPARE(entry(file.abf.section(ABF::TagSection)), section(0, 64, 0));
            QCOMPARE(QFileInfo(path).size(), dataStart + 4 * qint64(samples));
            QVERIFY(file.writeFloats(path.chopped(4) + ".f32"));
        }
    }
};

QTEST_GUILESS_MAIN(TestAbfDataWriter)
#include "tst_AbfDataWriter.moc"
