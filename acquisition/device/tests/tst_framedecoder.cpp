// The frame decoder on its own: bytes in, packets out, no link involved.
#include "acquisition/device/FrameDecoder.h"
#include "acquisition/device/simulator/SimulatedAmplifier.h"

#include <QRandomGenerator>
#include <QtTest>
#include <functional>
#include <memory>

using Layout = FrameDecoder::Layout;

namespace {

// Dither from a fixed cycle, no denoising, everything counted.
struct Recorder : FrameDecoder::Client {
    // Returned whole on each voltageFields() call, so a test that edits it mid-stream (as
    // counterAcrossRestarts does with noDitherPosition) changes what the decoder sees from then
    // on.
    FrameDecoder::VoltageFields fields;
    // A single zero by default, so every dithered current keeps its raw code unless a test sets
    // its own cycle.
    std::vector<float> dither{0.0f};
    size_t ditherIndex = 0;
    int losses = 0;
    int instants = 0;

    FrameDecoder::VoltageFields voltageFields() override { return fields; }
    // Walks the cycle by modulo, so {0.25, -0.5, 0.125} gives 0.25, -0.5, 0.125, 0.25, … in call
    // order, across all packets.
    float nextDither() override { return dither[ditherIndex++ % dither.size()]; }
    // Added to every value the denoiser is handed; a packet value offset by exactly this amount
    // shows denoise() was called for it.
    float denoiseShift = 0.0f;
    float denoise(float v, int) override { return v + denoiseShift; }
    void instantDone() override { ++instants; }
    void syncLost() override { ++losses; }
};

// channels positions, 2-byte values, 2 sync bytes, every instants per frame;
// the voltage at vc and the raw count at nd (-1 / -2 when absent).
struct Format {
    // Defaults: 3 positions per instant and 4 instants per frame, with the voltage at position 1
    // and no raw value (nd -2), which leaves 2 current positions, 0 and 2.
    int channels = 3;
    int every = 4;
    int syncBytes = 2;
    quint32 syncWord = 0xFFFFA55A;
    int vc = 1;
    int nd = -2;
    // The raw value counts the instants (16 bits, as the amplifier's sample counter).
    bool counter = false;

    // Builds the decoder layout from the format; a negative vc or nd counts as absent, and the
    // current channels are whatever positions remain (default 3 − 1 − 0 = 2).
    Layout layout() const
    {
        Layout l;
        l.channels = channels;
        l.channelBytes = 2;
        l.minVal = 0;
        l.maxVal = 65535;
        l.syncBytes = syncBytes;
        // The decoder is given the complement of the sync word, and sync() writes the bytes of
        // that same complement, so the two agree for any syncWord.
        l.syncCompare = ~syncWord;
        l.syncEvery = every;
        l.vcChannels = vc >= 0 ? 1 : 0;
        l.noDitherChannels = nd >= 0 ? 1 : 0;
        l.currentChannels = channels - l.vcChannels - l.noDitherChannels;
        return l;
    }
    FrameDecoder::VoltageFields fields() const
    {
        FrameDecoder::VoltageFields f;
        f.vcPosition = vc;
        f.vcLow = 0;
        f.vcHigh = 65535;
        f.vcScale = 0.015625f;
        f.noDitherPosition = nd;
        return f;
    }
    // Bytes per frame: 2 bytes × 3 positions × 4 instants + 2 sync bytes = 26 by default.
    int packetSize() const { return 2 * channels * every + syncBytes; }
    QByteArray sync() const
    {
        QByteArray s;
        // Emits the complemented word most significant byte first; bytes beyond the fourth are
        // zero. For 0x01234567 with 6 bytes the complement is 0xFEDCBA98, so the field is 00 00 FE
        // DC BA 98.
        for (int i = syncBytes - 1; i >= 0; --i)
            s += char(i < 4 ? (~syncWord >> (8 * i)) & 0xFF : 0);
        return s;
    }
    // Value of position pos at an instant: distinct, and never a sync byte pair.
    static quint16 code(int instant, int pos) { return quint16(0x1000 + instant * 8 + pos); }
    // Each frame is the sync field followed by `every` instants of all positions, each value
    // big-endian; instants run on without a break from firstInstant.
    QByteArray frames(int firstInstant, int count) const
    {
        QByteArray out;
        for (int f = 0; f < count; ++f) {
            out += sync();
            for (int s = 0; s < every; ++s)
                for (int pos = 0; pos < channels; ++pos) {
                    const int instant = firstInstant + f * every + s;
                    // With counter set, the nd position carries the instant truncated to 16 bits,
                    // so instant 65536 is sent as 0, the wrap the counter tests rely on.
                    const quint16 c = counter && pos == nd ? quint16(instant) : code(instant, pos);
                    out += char(c >> 8);
                    out += char(c & 0xFF);
                }
        }
        return out;
    }
};

// Decoder plus packet ring of 2^18 packets, more than any test using it produces, so block pushes
// here are never refused.
struct Rig {
    Recorder client;
    // Declared after client, so the Recorder it points at is constructed before the decoder and
    // outlives it.
    FrameDecoder decoder{&client};
    BufferManager<DataPacket> ring{1u << 18};

    explicit Rig(const Format &f = Format())
    {
        client.fields = f.fields();
        decoder.setLayout(f.layout());
    }
    void feed(const QByteArray &bytes) { decoder.feed(bytes.constData(), quint32(bytes.size()), ring); }
    // Every packet made so far: the blocks in the ring, then the staged ones.
    std::vector<DataPacket> packets()
    {
        std::vector<DataPacket> out;
        DataPacket block[FrameDecoder::BlockSize];
        while (ring.filledCount() >= FrameDecoder::BlockSize) {
            ring.getBlock(block);
            out.insert(out.end(), block, block + FrameDecoder::BlockSize);
        }
        for (int i = 0; i < decoder.stagedCount(); ++i)
            out.push_back(decoder.staged(i));
        return out;
    }
};

// The raw code a packet slot carries back (no dither, unit conversion).
int rawOf(const DataPacket &p, int slot) { return int(p.getValue(slot)); }

} // namespace

class TestFrameDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Each row changes one field of the default layout and expects that exact reason text; an
    // empty reason means the layout decodes.
    void layoutChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("why");
        QTest::newRow("decodable") << "" << 0 << "";
        QTest::newRow("no channels") << "channels" << 0 << "no channels";
        QTest::newRow("9-byte values") << "channelBytes" << 9 << "9 bytes per value";
        QTest::newRow("no sync") << "syncBytes" << 0 << "0 sync bytes";
        QTest::newRow("no instants") << "syncEvery" << 0 << "0 instants per frame";
        QTest::newRow("empty range") << "maxVal" << 0 << "code range 0 to 0";
        // 2 bytes × 3 positions × 50000 instants + 2 sync bytes = 300002 bytes per frame.
        QTest::newRow("huge frames") << "syncEvery" << 50000 << "frames of 300002 bytes";
        QTest::newRow("two voltages") << "vcChannels" << 2 << "more than one voltage or no-dither value";
        QTest::newRow("17 currents") << "currentChannels" << 17 << "17 current channels";
    }
    void layoutChecks()
    {
        QFETCH(QString, field);
        QFETCH(int, value);
        QFETCH(QString, why);
        Layout l = Format().layout();
        if (field == "channels") l.channels = value;
        if (field == "channelBytes") l.channelBytes = value;
        if (field == "syncBytes") l.syncBytes = value;
        if (field == "syncEvery") l.syncEvery = value;
        if (field == "maxVal") l.maxVal = value;
        if (field == "vcChannels") l.vcChannels = value;
        if (field == "currentChannels") { l.currentChannels = value; l.noDitherChannels = 1; }
        QCOMPARE(l.undecodableReason(), why);
        Recorder client;
        FrameDecoder d(&client);
        d.setLayout(l);
        QCOMPARE(d.isDecodable(), why.isEmpty());
        if (!why.isEmpty()) {
            // Bytes given to a decoder that cannot decode are let go, never scanned.
            BufferManager<DataPacket> ring(2048);
            // 0x55 bytes; with nothing made and the free space still the whole ring, the bytes
            // were neither converted nor kept.
            const QByteArray bytes(5000, '\x55');
            d.feed(bytes.constData(), quint32(bytes.size()), ring);
            QCOMPARE(d.packetsMade(), quint64(0));
            QCOMPARE(d.freeSpace(), FrameDecoder::RingSize);
        }
    }

    // The scan's cases, each from a fresh decoder (out of sync).
    void scan_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("packets");      // made
        QTest::addColumn<int>("losses");
        QTest::addColumn<bool>("inSync");
        // Where the next search or frame starts in the decoder's byte ring.
        QTest::addColumn<int>("readPosition");
        // Bytes kept past readPosition for the next pass: a waiting frame, or a partial sync
        // window.
        QTest::addColumn<int>("carried");
        QTest::addColumn<int>("firstInstant"); // of the first packet, -1 when none

        const Format f;
        const int P = f.packetSize();   // 26
        const QByteArray garbage5("\x01\x02\x03\x04\x05", 5);
        // The sync is found at 5; frames 0 and 1 are each confirmed by the sync after them (8
        // packets), and the third waits, so reading stops at 5 + 52 = 57 with its 26 bytes
        // carried.
        QTest::newRow("sync at offset 5, three frames")
            << garbage5 + f.frames(0, 3) << 2 * f.every << 0 << true << 5 + 2 * P << P << 0;
        QTest::newRow("sync at offset 0, one frame and the next sync")
            << f.frames(0, 1) + f.sync() << f.every << 0 << true << P << f.syncBytes << 0;
        // In sync at 0, but without a following sync the frame is not converted; all 26 bytes stay
        // carried.
        QTest::newRow("one frame only: waits for the next sync")
            << f.frames(0, 1) << 0 << 0 << true << 0 << P << -1;
        // Every complete 2-byte window, starting at 0 through 998, is checked; the search stops at
        // 999, where the window is incomplete, and its one byte is carried to pair with the next
        // pass's first byte.
        QTest::newRow("garbage only: stops at the first unexamined window")
            << QByteArray(1000, '\x33') << 0 << 0 << false << 1000 - f.syncBytes + 1 << f.syncBytes - 1 << -1;
        QTest::newRow("half a sync field")
            << f.sync().left(1) << 0 << 0 << false << 0 << 1 << -1;

        // Ten good frames, then a bad sync field: nine converted, the tenth
        // dropped, the search resumes syncBytes + 1 bytes after its start.
        // The sync AA AA repeated three times inside the tenth frame shows where
        // the search began: the window at +syncBytes would also match.
        Format aa = f;
        // The complement of 0xFFFF5555 is 0x0000AAAA, so the sync field is AA AA.
        aa.syncWord = 0xFFFF5555;
        QByteArray ten = aa.frames(0, 10);
        // u = 9 × 26 = 234, the start of the tenth frame.
        const int u = 9 * P;
        // Zeroes the tenth frame's payload so only the planted AA bytes can match a window.
        for (int i = 0; i < aa.packetSize() - aa.syncBytes; ++i)
            ten[u + aa.syncBytes + i] = 0;
        ten[u + 2] = ten[u + 3] = ten[u + 4] = char(0xAA);
        ten += QByteArray("\x12\x34", 2);                  // the bad sync field
        // The window at u + 3 holds AA AA and restores sync; a frame from 237 needs 26 bytes and
        // then a sync, past the 262 bytes fed, so it waits with 262 − 237 = 25 bytes carried.
        QTest::newRow("bad sync: one loss, search from u + syncBytes + 1")
            << ten << 9 * f.every << 1 << true << u + aa.syncBytes + 1 << int(ten.size()) - (u + aa.syncBytes + 1) << 0;
    }
    void scan()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, packets);
        QFETCH(int, losses);
        QFETCH(bool, inSync);
        QFETCH(int, readPosition);
        QFETCH(int, carried);
        QFETCH(int, firstInstant);
        Format f;
        // The bad-sync row was built with the AA AA sync word, so the decoder must be given the
        // same one.
        if (QByteArray(QTest::currentDataTag()).startsWith("bad sync"))
            f.syncWord = 0xFFFF5555;
        Rig r(f);
        r.feed(bytes);
        QCOMPARE(int(r.decoder.packetsMade()), packets);
        QCOMPARE(r.client.losses, losses);
        QCOMPARE(int(r.decoder.syncLosses()), losses);
        QCOMPARE(r.decoder.inSync(), inSync);
        QCOMPARE(int(r.decoder.readPosition()), readPosition);
        QCOMPARE(int(r.decoder.carriedBytes()), carried);
        // Every byte fed is written at once, and with no wrap the write position equals the byte
        // count.
        QCOMPARE(int(r.decoder.writePosition()), bytes.size());
        const std::vector<DataPacket> out = r.packets();
        QCOMPARE(int(out.size()), packets);
        for (int i = 0; i < int(out.size()); ++i) {
            // Slot 0 holds position 0 and slot 1 holds position 2: the currents in frame order,
            // skipping the voltage at position 1.
            QCOMPARE(rawOf(out[size_t(i)], 0), int(Format::code(firstInstant + i, 0)));
            QCOMPARE(rawOf(out[size_t(i)], 1), int(Format::code(firstInstant + i, 2)));
        }
    }

    // 301 garbage bytes find no sync and count no loss, since there was no sync to lose; the next
    // pass resumes the search, finds the first sync at 311, and converts 3 of the 4 frames,
    // leaving the read position at 311 + 78 = 389.
    void garbageSearchResumesInTheNextPass()
    {
        const Format f;
        Rig r(f);
        r.feed(QByteArray(301, '\x33'));
        QCOMPARE(r.client.losses, 0);
        QVERIFY(!r.decoder.inSync());
        r.feed(QByteArray(10, '\x44') + f.frames(0, 4));
        QCOMPARE(int(r.decoder.packetsMade()), 3 * f.every);
        QVERIFY(r.decoder.inSync());
        QCOMPARE(r.client.losses, 0);
        QCOMPARE(int(r.decoder.readPosition()), 311 + 3 * f.packetSize());
    }

    // The in-sync state carries across passes: a frame split anywhere decodes once.
    void framesSplitAcrossPasses()
    {
        const Format f;
        const QByteArray stream = f.frames(0, 6);
        // Cuts at every byte from 1 to 51, inside both sync fields and both payloads of the first
        // two frames.
        for (int cut = 1; cut < f.packetSize() * 2; ++cut) {
            Rig r(f);
            r.feed(stream.left(cut));
            r.feed(stream.mid(cut));
            QCOMPARE(int(r.decoder.packetsMade()), 5 * f.every);
            QCOMPARE(r.client.losses, 0);
        }
    }

    void syncFieldOnTheWire()
    {
        // syncbytes 2 and sync word FFFF55AA: the field is AA 55.
        Format f;
        f.syncWord = 0xFFFF55AA;
        QCOMPARE(f.sync(), QByteArray("\xAA\x55"));
        Rig r(f);
        r.feed(f.frames(0, 3));
        QCOMPARE(int(r.decoder.packetsMade()), 2 * f.every);
        // Longer fields keep their last four bytes in the compared word.
        Format six = f;
        six.syncBytes = 6;
        six.syncWord = 0x01234567;
        QCOMPARE(six.sync(), QByteArray("\x00\x00\xFE\xDC\xBA\x98", 6));
        Rig r6(six);
        // Three bytes before the first sync force a search with the 6-byte window.
        r6.feed(QByteArray(3, '\x11') + six.frames(0, 3));
        QCOMPARE(int(r6.decoder.packetsMade()), 2 * six.every);
    }

    // Runs of frames (first instant, instants) fed one after the other.
    void counterGaps_data()
    {
        // Pairs of first instant and instant count, each turned into count / 4 frames.
        QTest::addColumn<QList<int>>("runs");
        QTest::addColumn<bool>("counter");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<int>("gaps");
        QTest::newRow("steady") << QList<int>{0, 400} << true << true << 0;
        QTest::newRow("one gap") << QList<int>{0, 200, 300, 200} << true << true << 100;
        // Instants 200..299 and 400..999 are missing: 100 + 600.
        QTest::newRow("two gaps") << QList<int>{0, 200, 300, 100, 1000, 100} << true << true << 100 + 600;
        // After only 40 instants the jump from 40 to 100 is expected to count nothing.
        QTest::newRow("a gap before 64 steps is no loss") << QList<int>{0, 40, 100, 400} << true << true << 0;
        // 65400 to 65799 crosses 65536, where the 16-bit counter returns to 0 with no gap.
        QTest::newRow("wrap") << QList<int>{65400, 400} << true << true << 0;
        // Missing are 65500..65535 (36) and 0..19 (20): 56.
        QTest::newRow("gap across the wrap") << QList<int>{65400, 100, 20, 200} << true << true << 56;
        // Position 2 then carries ordinary codes, which are expected not to be taken as a counter.
        QTest::newRow("raw values are no counter") << QList<int>{0, 200, 300, 200} << false << false << 0;
    }
    void counterGaps()
    {
        QFETCH(QList<int>, runs);
        QFETCH(bool, counter);
        QFETCH(bool, confirmed);
        QFETCH(int, gaps);
        Format f;
        // Raw value at position 2, voltage at 1, a single current at 0.
        f.nd = 2;
        f.counter = counter;
        Rig r(f);
        QByteArray stream;
        for (int i = 0; i < runs.size(); i += 2)
            stream += f.frames(runs[i], runs[i + 1] / f.every);
        // The trailing sync lets the last run's final frame be converted.
        r.feed(stream + f.sync());
        QCOMPARE(r.decoder.hasCounter(), confirmed);
        QCOMPARE(int(r.decoder.counterGaps()), gaps);
        QCOMPARE(r.decoder.counterPeriod(), quint64(65536));
    }

    // A reopened link goes on counting; a stream started anew does not.
    void counterAcrossRestarts()
    {
        Format f;
        f.nd = 2;
        f.counter = true;
        Rig r(f);
        // Instants 0..199; the frame holding 196..199 waits for a following sync.
        r.feed(f.frames(0, 50));
        // The frame carried at the restart (instants 196 to 199) is lost with the outage.
        r.decoder.restart();
        r.feed(f.frames(1000, 50));
        // Missing instants 196..999: 804.
        QCOMPARE(int(r.decoder.counterGaps()), 1000 - 196);
        // After this the jump from the 1196..1199 frame to 5000 adds nothing, yet the counter
        // stays confirmed.
        r.decoder.forgetCounter();
        r.feed(f.frames(5000, 50) + f.sync());
        QCOMPARE(int(r.decoder.counterGaps()), 1000 - 196);
        QVERIFY(r.decoder.hasCounter());
        // Another counter position is watched afresh.
        r.client.fields.noDitherPosition = 0;
        // Position 0 carries current codes, not a counter.
        r.feed(f.frames(6000, 50));
        QVERIFY(!r.decoder.hasCounter());
    }

    void packetSlots_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("vc");
        QTest::addColumn<int>("nd");
        QTest::addColumn<QList<int>>("currentPositions");   // frame positions of slots 0..n-1
        QTest::addColumn<int>("rawPosition");                // -1: no raw slot
        QTest::newRow("current, voltage, raw last") << 3 << 1 << 2 << QList<int>{0} << 2;
        QTest::newRow("voltage first, four currents") << 5 << 0 << -2 << QList<int>{1, 2, 3, 4} << -1;
        QTest::newRow("no voltage") << 2 << -1 << -2 << QList<int>{0, 1} << -1;
        // With the raw value at position 0 and the voltage at 2, the only current is position 1,
        // and the raw slot still comes after it.
        QTest::newRow("raw first still lands after the currents") << 3 << 2 << 0 << QList<int>{1} << 0;
    }
    void packetSlots()
    {
        QFETCH(int, channels);
        QFETCH(int, vc);
        QFETCH(int, nd);
        QFETCH(QList<int>, currentPositions);
        QFETCH(int, rawPosition);
        Format f;
        f.channels = channels;
        f.vc = vc;
        f.nd = nd;
        Rig r(f);
        // A cycle of 3 against a varying number of currents per packet, so the dither index must
        // run on across packets.
        r.client.dither = {0.25f, -0.5f, 0.125f};
        r.feed(f.frames(0, 2) + f.sync());
        const std::vector<DataPacket> out = r.packets();
        QCOMPARE(int(out.size()), 2 * f.every);
        // Counts the dither draws in packet order; only current slots draw one, the raw slot none.
        size_t d = 0;
        for (int i = 0; i < int(out.size()); ++i) {
            const DataPacket &p = out[size_t(i)];
            // The raw slot is counted with the current channels.
            QCOMPARE(p.getCurrentChannelsCount(), currentPositions.size() + (rawPosition >= 0 ? 1 : 0));
            QCOMPARE(p.getVoltageChannelsCount(), vc >= 0 ? 1 : 0);
            for (int k = 0; k < currentPositions.size(); ++k) {
                // Unit conversion: the raw count plus this sample's dither value.
                const float x = float(Format::code(i, currentPositions[k]));
                QCOMPARE(p.getValue(k), x + r.client.dither[d++ % 3]);
            }
            if (rawPosition >= 0)
                QCOMPARE(p.getValue(currentPositions.size()), float(Format::code(i, rawPosition)));
            // When there is no voltage position the packet's vc is expected to be 0.
            const float expectedVc = vc >= 0 ? FrameDecoder::voltage(float(Format::code(i, vc)), f.fields()) : 0.0f;
            QCOMPARE(p.vc, expectedVc);
        }
        // instantDone() is called once per converted instant.
        QCOMPARE(r.client.instants, 2 * f.every);
    }

    void conversions()
    {
        // (x - minus) x scale + plus, in float.
        QCOMPARE((FrameDecoder::CurrentConversion{0.0f, 2.0f, -395.5f}.apply(100.0f)), -195.5f);
        // (350 − 100) × 1 − 201.5 = 48.5; the row above gives 100 × 2 − 395.5 = −195.5.
        QCOMPARE((FrameDecoder::CurrentConversion{100.0f, 1.0f, -201.5f}.apply(350.0f)), 48.5f);
        FrameDecoder::VoltageFields v;
        v.vcLow = 0;
        v.vcHigh = 65535;
        v.vcScale = 0.015625f;
        // These expected values fit scale × (x − (vcLow + vcHigh) / 2): (32768 − 32767.5) ×
        // 0.015625 = 0.0078125, and 0 gives −32767.5 × 0.015625.
        QCOMPARE(FrameDecoder::voltage(32768.0f, v), 0.0078125f);
        QCOMPARE(FrameDecoder::voltage(0.0f, v), -511.9921875f);
        v.vcLow = -100;
        v.vcHigh = 100;
        v.vcScale = 0.5f;
        QCOMPARE(FrameDecoder::voltage(10.0f, v), 5.0f);

        // The per-channel conversions reach the packets.
        const Format f;
        Rig r(f);
        // One conversion, applied to the first current only; the second current is expected to
        // pass unconverted.
        r.decoder.setConversions({FrameDecoder::CurrentConversion{0.0f, 2.0f, 1.0f}});
        r.feed(f.frames(0, 2));
        // No trailing sync, so only the first frame is converted: code × 2 + 1.
        QCOMPARE(r.packets()[0].getValue(0), float(Format::code(0, 0)) * 2.0f + 1.0f);
        // The denoiser sees each converted current only while it is on.
        r.client.denoiseShift = 1000.0f;
        r.feed(f.frames(2 * f.every, 1));          // completes the second frame
        r.decoder.setDenoising(true);
        r.feed(f.frames(3 * f.every, 1));          // completes the third
        const std::vector<DataPacket> out = r.packets();
        QCOMPARE(int(out.size()), 3 * f.every);
        // Converted while denoising was still off, so the 1000 shift is absent.
        QCOMPARE(out[size_t(f.every)].getValue(0), float(Format::code(f.every, 0)) * 2.0f + 1.0f);
        // Denoising acts after the conversion: code × 2 + 1, then + 1000.
        QCOMPARE(out[size_t(2 * f.every)].getValue(0), float(Format::code(2 * f.every, 0)) * 2.0f + 1001.0f);
        QCOMPARE(out[size_t(2 * f.every)].getValue(1), float(Format::code(2 * f.every, 2)) + 1000.0f);
    }

    // 10 instants per frame, so 20 frames make 200 packets: one block of 128 goes to the ring and
    // 72 stay staged.
    void stagesBlocksOf128()
    {
        Format f;
        f.every = 10;
        Rig r(f);
        r.feed(f.frames(0, 20) + f.sync());           // 20 frames: 200 packets
        QCOMPARE(int(r.decoder.packetsMade()), 200);
        QCOMPARE(r.ring.filledCount(), 128);
        QCOMPARE(r.decoder.stagedCount(), 72);
        // Drops the leading sync, which the previous feed already sent; 72 + 200 = 272 makes two
        // more blocks and leaves 16 staged.
        r.feed(f.frames(200, 20).mid(f.syncBytes) + f.sync());
        QCOMPARE(r.ring.filledCount(), 384);
        QCOMPARE(r.decoder.stagedCount(), 16);
        QCOMPARE(int(r.decoder.blocksPut()), 3);
        const std::vector<DataPacket> out = r.packets();
        for (int i = 0; i < 400; ++i)
            QCOMPARE(rawOf(out[size_t(i)], 0), int(Format::code(i, 0)));
    }

    // 64 instants per frame make each frame half a block, so 40 frames are 2560 packets, or 20
    // blocks.
    void fullRingDropsWholeBlocks()
    {
        Format f;
        f.every = 64;
        Recorder client;
        client.fields = f.fields();
        FrameDecoder d(&client);
        d.setLayout(f.layout());
        BufferManager<DataPacket> ring(2048);
        // The ring's 'buffer full' debug message is expected.
        QTest::ignoreMessage(QtDebugMsg, "buffer full");
        const QByteArray bytes = f.frames(0, 40) + f.sync();   // 2560 packets: 20 blocks
        d.feed(bytes.constData(), quint32(bytes.size()), ring);
        // A 2048-packet ring takes 16 blocks; the other 4 are refused whole, not cut into partial
        // blocks.
        QCOMPARE(int(d.blocksPut()), 16);
        QCOMPARE(int(d.blocksRefused()), 4);
        QCOMPARE(ring.filledCount(), 2048);
    }

    void writeSpansSplitAtTheRingEnd()
    {
        const Format f;
        Rig r(f);
        // Bring the write position 100 bytes before the end.
        const QByteArray filler(int(FrameDecoder::RingSize) - 100, '\x33');
        // Garbage just moves the write position; nothing is converted.
        r.feed(filler);
        QCOMPARE(r.decoder.writePosition(), FrameDecoder::RingSize - 100);
        FrameDecoder::Span a, b;
        // 100 bytes fit before the ring's end and the other 150 wrap to its start, so b begins at
        // the ring's first byte.
        r.decoder.writeSpans(250, &a, &b);
        QCOMPARE(a.size, 100u);
        QCOMPARE(b.size, 150u);
        QCOMPARE(b.data + (FrameDecoder::RingSize - 100), a.data);
        // A frame stream written in the two parts decodes as one stream.
        const QByteArray stream = f.frames(0, 9);
        // The write path in order: take the spans, fill them, commit the byte count, then decode.
        r.decoder.writeSpans(quint32(stream.size()), &a, &b);
        memcpy(a.data, stream.constData(), a.size);
        memcpy(b.data, stream.constData() + a.size, b.size);
        r.decoder.commit(quint32(stream.size()));
        r.decoder.decode(r.ring);
        QCOMPARE(int(r.decoder.packetsMade()), 8 * f.every);
        const std::vector<DataPacket> out = r.packets();
        for (int i = 0; i < int(out.size()); ++i)
            QCOMPARE(rawOf(out[size_t(i)], 0), int(Format::code(i, 0)));
    }

    // Never more than the free space: what is carried is never overwritten.
    void writeSpansStopAtTheFreeSpace()
    {
        const Format f;
        Rig r(f);
        r.feed(f.frames(0, 1));                       // one frame carried, waiting for its sync
        QCOMPARE(r.decoder.readPosition(), 0u);
        // The 26 carried bytes stay unwritable until read.
        QCOMPARE(r.decoder.freeSpace(), FrameDecoder::RingSize - quint32(f.packetSize()));
        FrameDecoder::Span a, b;
        r.decoder.writeSpans(FrameDecoder::RingSize, &a, &b);
        QCOMPARE(a.size, FrameDecoder::RingSize - quint32(f.packetSize()));
        QCOMPARE(b.size, 0u);
        // a starts right after the carried frame, at byte 26, and runs to the ring's end; nothing
        // wraps.
        QCOMPARE(b.data + f.packetSize(), a.data);
    }

    // The same bytes in any chunking give the same packets, across the ring's wrap.
    void chunkingInvariance()
    {
        // The same layout as Format f below: 5 positions, 8 instants and a 4-byte sync give 2 × 5
        // × 8 + 4 = 84 bytes per frame.
        SimulatedAmplifier::Layout l;
        l.channels = 5;
        l.channelBytes = 2;
        l.maxVal = 65535;
        l.syncBytes = 4;
        l.syncWord = 0x5AA5F00F;
        l.syncEvery = 8;
        l.vcPosition = 4;
        l.vcHigh = 65535;
        l.vcScale = 0.015625f;
        SimulatedAmplifier amp("CTessa0001", l, 50000.0, SimulatedAmplifier::Kind::Nanopore);
        // 1.5 MiB of frames with a few faults inside: garbage and a bad sync field.
        QByteArray stream = amp.frames(0, 10000);
        // 333 garbage bytes placed 17 bytes into frame 1234.
        stream.insert(84 * 1234 + 17, QByteArray(333, '\x01'));
        // Inverts the first byte of frame 5000's sync field.
        stream[84 * 5000] = char(stream[84 * 5000] ^ 0xFF);
        // 9000 more frames from instant 80000; they start with a sync, so the join adds no loss.
        stream += amp.frames(80000, 9000);

        Format f;
        f.channels = 5;
        f.every = 8;
        f.syncBytes = 4;
        f.syncWord = 0x5AA5F00F;
        f.vc = 4;
        auto run = [&](std::function<int()> nextChunk) {
            auto r = std::make_unique<Rig>(f);
            r->client.dither = {0.1f, -0.3f, 0.45f, -0.05f, 0.2f};
            // One conversion per current: the 5 positions minus the voltage.
            r->decoder.setConversions({{0.0f, 0.5f, 1.0f}, {0.0f, 0.25f, -2.0f}, {3.0f, 1.5f, 0.0f}, {0.0f, -1.0f, 0.0f}});
            for (int at = 0; at < stream.size();) {
                const int n = std::min(nextChunk(), int(stream.size()) - at);
                r->feed(stream.mid(at, n));
                at += n;
            }
            return r;
        };
        // Fed in ring-sized chunks: the reference run.
        auto whole = run([] { return int(FrameDecoder::RingSize); });
        const std::vector<DataPacket> reference = whole->packets();
        // Dropped: the frame before the garbage, the frame before the bad sync
        // field and the frame it starts; the last frame waits for its sync.
        QCOMPARE(int(reference.size()), (19000 - 4) * 8);
        QCOMPARE(whole->client.losses, 2);
        QVERIFY(stream.size() > int(FrameDecoder::RingSize));
        // The stream is longer than the ring, so the write position is its length taken through
        // the ring mask.
        QCOMPARE(whole->decoder.writePosition(), quint32(stream.size()) & FrameDecoder::RingMask);

        // A fixed seed keeps the chunkings the same on every run; chunk sizes are 1 to 5000.
        QRandomGenerator random(12345);
        for (int round = 0; round < 3; ++round) {
            auto chunked = run([&] { return random.bounded(1, 5001); });
            const std::vector<DataPacket> out = chunked->packets();
            QCOMPARE(out.size(), reference.size());
            QCOMPARE(chunked->client.losses, 2);
            for (size_t i = 0; i < out.size(); ++i) {
                QCOMPARE(out[i].vc, reference[i].vc);
                // The four current slots; the voltage is compared through vc.
                for (int k = 0; k < 4; ++k)
                    QCOMPARE(out[i].getValue(k), reference[i].getValue(k));
            }
        }
    }

    // Expected frames per read and pause for a rate, instants per frame and frame bytes.
    void pacing_data()
    {
        QTest::addColumn<double>("osr");
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("packet");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("pause");
        QTest::newRow("1 kHz, 84-byte frames") << 1000.0 << 8 << 84 << 2 << 8;
        QTest::newRow("1250 Hz") << 1250.0 << 8 << 84 << 2 << 7;
        // 25 × 84 = 2100 is the first frame count reaching 2048 bytes; 24 frames make only 2016.
        QTest::newRow("200 kHz: 2048 bytes win") << 200000.0 << 8 << 84 << 25 << 1;
        QTest::newRow("10 kHz, 98-byte frames") << 10000.0 << 16 << 98 << 7 << 6;
        QTest::newRow("50 kHz, 98-byte frames") << 50000.0 << 16 << 98 << 21 << 4;
        QTest::newRow("one instant per frame") << 5000.0 << 1 << 2000 << 2 << 1;
        // With no rate, and in the row below with no layout, the expected values are 10 frames and
        // 2 ms.
        QTest::newRow("no rate yet") << 0.0 << 8 << 84 << 10 << 2;
        QTest::newRow("no layout yet") << 1000.0 << 0 << 0 << 10 << 2;
    }
    void pacing()
    {
        QFETCH(double, osr);
        QFETCH(int, every);
        QFETCH(int, packet);
        QFETCH(int, frames);
        QFETCH(int, pause);
        const FrameDecoder::Pacing p = FrameDecoder::pacing(osr, every, packet);
        QCOMPARE(p.minimumFrames, frames);
        QCOMPARE(p.pauseMs, pause);
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestFrameDecoder)
#include "tst_framedecoder.moc"
