// Reading the protocol back from the configuration bytes, as the simulated
// amplifier does: every value a control of the sample configurations can send
// decodes to itself, a parameter the bytes cannot carry reads its default, and
// the custom protocol plays the preview's waveform.
#include "acquisition/controls/encodings/ValueManager.h"
#include "acquisition/device/simulator/ProtocolDecoder.h"
#include "acquisition/device/simulator/ProtocolPlayer.h"
#include "common/testsupport/MessageLog.h"
#include "helper_protocolbytes.h"

#include <QSet>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

QString masks(int bits, int byte, int firstBit = 0)
{
    QString t;
    for (int b = 0; b < bits; ++b) {
        const int bit = firstBit + b;
        t += QString("confmask %1 0x%2 %3\n").arg(b).arg(1 << (bit % 8), 0, 16).arg(byte + bit / 8);
    }
    return t;
}

// A protocol tab (selector in byte 0 with the strobe at bit 7, the holding
// voltage in bytes 1-2) and the custom protocol of the editor with pulses:
// segments 1 and 2, pulse 1.
QString customFixture()
{
    // Each field starts on a byte of its own, so no two parameters share a bit: vhold in bytes
    // 1-2, S1V 3-4, S1D 5, S2V 6-7, S2D 8, P1V 9-10, P1W 11 and P1D 12, with bytes 13-15 left
    // empty. The custom parameters are keyed 0-3 for the segments and 16-18 for the pulse, the
    // keys the test later sets through sender.custom.
    return "confbytes 16\n"
           "trialtab P\nparam Protocol\ntype value\nmaintrialparam\nnames n\ntrialparam 0 5 1\nnumbits 4\n"
           + masks(4, 0)
           + "param vhold\ntype value\nisvc\nnames mV\ntrialparam -500 500 1\nnumbits 10\n" + masks(10, 1)
           + "applytrial 0x80 0\n"
             "trialimage 0 holdingVoltage001.png 1\n"
             "halverncustomprotocoltab Custom\n"
             "param S1V\ntype value\nnames mV\nminparam -500\nmaxparam 500\nstep 1\nnumbits 10\nhalverncustomprotocolparam 0\n"
           + masks(10, 3)
           + "param S1D\ntype value\nnames ms\ntrialparam 0 9 1 10000\nnumbits 7\nhalverncustomprotocolparam 1\n"
           + masks(7, 5)
           + "param S2V\ntype value\nnames mV\nminparam -500\nmaxparam 500\nstep 1\nnumbits 10\nhalverncustomprotocolparam 2\n"
           + masks(10, 6)
           + "param S2D\ntype value\nnames ms\ntrialparam 0 9 1 10000\nnumbits 7\nhalverncustomprotocolparam 3\n"
           + masks(7, 8)
           + "param P1V\ntype value\nnames mV\nminparam -1200\nmaxparam 1200\nstep 1\nnumbits 12\nhalverncustomprotocolparam 16\n"
           + masks(12, 9)
           + "param P1W\ntype value\nnames ms\ntrialparam 0 9 1 10000\nnumbits 7\nhalverncustomprotocolparam 17\n"
           + masks(7, 11)
           + "param P1D\ntype value\nnames us\ntrialparam 0 9 1 100000\nnumbits 7\nhalverncustomprotocolparam 18\n"
           + masks(7, 12);
}

// The polyline's value at t (us), the later point at a vertical edge.
double polylineAt(const CustomWaveform::Polyline &line, double t)
{
    // Advances while the next point is at or before t, so it stops on the last point with x <= t,
    // and points sharing an x are both passed. Example: x {0, 4000, 4000, 6000} with y {-30, -30,
    // 50, 50} at t = 4000 gives i = 2, so 50 mV. A t before the first point reads the first y. The
    // line needs at least one point.
    int i = 0;
    while (i + 1 < line.x.size() && line.x[i + 1] <= t)
        ++i;
    return line.y[i];
}

} // namespace

class TestProtocolDecoder : public QObject
{
    Q_OBJECT

private slots:
    // Each row names a sample configuration and the number of distinct (control, index) rungs all
    // its controls have together; the per-control counts in the comments add up to it, e.g. 5 +
    // 1001 + 1002 + 36 + 36 + 10 = 2090.
    void everyRungOfBothSamples_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rungs");
        // Selector 5, holding voltage 1001 (offset binary), pulse voltage 1002
        // (both zeros), durations and period 36 each, test gain 10.
        QTest::newRow("mira") << "mira_1ch" << 2090;
        // Selector 6, two signed voltages 1002 each, step duration and period 36
        // each, steps 20, amplitude 501; custom: 8 voltages of 1002, 8 durations of 46.
        QTest::newRow("tessa") << "tessa_4ch" << 10987;
    }
    // Walks every value each control can hold, sends the bytes that value makes and checks that
    // the decoder reads it back in the slot it keeps for that control.
    void everyRungOfBothSamples()
    {
        QFETCH(QString, name);
        QFETCH(int, rungs);
        std::unique_ptr<Config> config(ConfigParser::parseText(sampleSource(name)));
        QCOMPARE(config->status, QString("SUCCESS"));
        ProtocolDecoder decoder(*config);
        ProtocolSender sender(*config);
        QVERIFY(decoder.hasSelector());
        QCOMPARE(decoder.parameterCount(), sender.parameters.size());

        // Picks the decoder's slot for a control: the selector reads as the protocol, a trial
        // parameter by its position in sender.parameters, and anything else as a custom parameter
        // under its key in sender.custom.
        auto decoded = [&](ValueWidget *w, const ProtocolDecoder::Reading &r) {
            if (w == sender.selector)
                return r.protocol;
            const int p = sender.parameters.indexOf(w);
            return p >= 0 ? r.parameters[size_t(p)] : r.custom[size_t(sender.custom.key(w))];
        };
        // A rung seen on the way up and again on the way down counts once, so the final size is
        // the number of distinct rungs.
        QSet<QPair<ValueWidget *, uint32_t>> checked;
        for (const auto &control : sender.controls) {
            ValueWidget *w = control.get();
            ValueManager *m = w->getManager();
            // Up from the bottom and down from the top: both zero rungs of a signed ladder.
            for (int direction : {1, -1}) {
                // setClosestValue on the minimum or the maximum lands on an end rung of the
                // ladder, where this direction's walk starts.
                m->setClosestValue(direction > 0 ? m->getMinimum() : m->getMaximum());
                for (;;) {
                    const double got = decoded(w, decoder.read(sender.bytes(false)));
                    // The sign bits are compared too because -0 equals +0, and a signed ladder
                    // with two zero rungs must read back each zero with its own sign.
                    if (got != m->getValue() || std::signbit(got) != std::signbit(m->getValue()))
                        QFAIL(qPrintable(QString("%1 sent %2, read %3").arg(w->getConfig()->name)
                                             .arg(m->getValue()).arg(got)));
                    checked.insert(qMakePair(w, m->getIndex()));
                    const uint32_t before = m->getIndex();
                    // At the end of the ladder stepBy leaves the index unchanged, and that ends
                    // this direction.
                    m->stepBy(direction);
                    if (m->getIndex() == before)
                        break;
                }
            }
        }
        // This matches the expected total only if stepBy skipped no rung in either direction.
        QCOMPARE(checked.size(), rungs);
    }

    // The strobe reads as the configuration declares it: bits set, or cleared.
    void strobe_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("byte");
        QTest::addColumn<int>("bit");
        // Plain bytes read as no strobe and applied bytes as strobe, whichever way the
        // configuration declares the bit.
        QTest::newRow("set") << "mira_1ch" << 3 << 0x80;
        QTest::newRow("cleared") << "tessa_4ch" << 3 << 0x40;
    }
    void strobe()
    {
        QFETCH(QString, name);
        QFETCH(int, byte);
        QFETCH(int, bit);
        std::unique_ptr<Config> config(ConfigParser::parseText(sampleSource(name)));
        ProtocolDecoder decoder(*config);
        ProtocolSender sender(*config);
        QVERIFY(decoder.hasStrobe());
        const QByteArray plain = sender.bytes(false);
        const QByteArray applied = sender.bytes(true);
        QVERIFY(!decoder.read(plain).strobe);
        QVERIFY(decoder.read(applied).strobe);
        // The XOR of the two versions of the byte is exactly that bit, so applying changes nothing
        // else in it.
        QCOMPARE(quint8(plain[byte] ^ applied[byte]), quint8(bit));
    }

    void unreadableParameterReadsItsDefault()
    {
        // Four bytes, with the protocol in byte 0 and the strobe at its bit 7. Parameter a
        // declares 4 bits but maps only 3, b maps its bit 2 to byte 9, and c maps all 3 bits into
        // byte 3.
        const QString text = "confbytes 4\n"
                             "trialtab P\nparam Protocol\ntype value\nmaintrialparam\nnames n\ntrialparam 0 3 1\nnumbits 2\n"
                             + masks(2, 0)
                             // a: its sign bit has no register
                             + "param a\ntype value\nnames mV\ntrialparam -7 7 1\nnumbits 4\ndefault 3\n" + masks(3, 1)
                             // b: its top bit lies beyond the four bytes
                             + "param b\ntype value\nnames ms\ntrialparam 0 7 1\nnumbits 3\ndefault 5\n" + masks(2, 2)
                             + "confmask 2 0x4 9\n"
                             + "param c\ntype value\nnames mV\ntrialparam 0 7 1\nnumbits 3\ndefault 1\n" + masks(3, 3)
                             + "applytrial 0x80 0\n";
        std::unique_ptr<Config> config(ConfigParser::parseText(text));
        QCOMPARE(config->status, QString("SUCCESS"));
        // The log is made before the decoder, so it catches messages from construction as well as
        // from the reads.
        auto log = std::make_unique<MessageLog>();
        ProtocolDecoder decoder(*config);
        // With every byte 0xFF, each mapped bit reads 1.
        const QByteArray all(4, char(0xFF));
        ProtocolDecoder::Reading r;
        // There are three reads yet only one message per parameter below, so the complaint comes
        // once and not at every read.
        for (int i = 0; i < 3; ++i)
            r = decoder.read(all);
        const QStringList criticals = log->texts(QtCriticalMsg);
        log.reset();
        QCOMPARE(criticals,
                 (QStringList{"Simulated amplifier: protocol parameter a has index bits outside the configuration "
                              "bytes; it reads as its default 3",
                              "Simulated amplifier: protocol parameter b has index bits outside the configuration "
                              "bytes; it reads as its default 5"}));
        // c has all three bits set and reads 7, while a and b read their defaults 3 and 5 whatever
        // the bytes hold.
        QCOMPARE(r.parameters, (std::vector<double>{3, 5, 7}));
        QVERIFY(r.strobe);
    }

    void customWaveformIsThePreviewSampled_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("rate");
        QTest::addColumn<int>("kind");
        // The tessa sample's custom protocol has no pulses and decodes as ReduxCustom; the
        // fixture's, with a pulse, decodes as BaseCustom.
        QTest::newRow("segments only, 200 kHz") << sampleSource("tessa_4ch") << 200000.0 << int(ProtocolDecoder::ReduxCustom);
        // At 1220.703125 Hz there is a sample every 819.2 us, so the 4 ms edge falls at 4000 /
        // 819.2 = 4.88, inside a sample, and is played from sample 5.
        QTest::newRow("segments only, 1.22 kHz") << sampleSource("tessa_4ch") << 1220.703125 << int(ProtocolDecoder::ReduxCustom);
        QTest::newRow("with a pulse, 200 kHz") << customFixture() << 200000.0 << int(ProtocolDecoder::BaseCustom);
        // At 9765.625 Hz (102.4 us a sample) the pulse's edges at 1000 and 1500 us also fall
        // between samples, at 9.77 and 14.65.
        QTest::newRow("with a pulse, 9.77 kHz") << customFixture() << 9765.625 << int(ProtocolDecoder::BaseCustom);
    }
    // Sets one protocol both in the sender's controls and in a preview record, then checks every
    // sample the player makes from the decoded bytes against the preview's polyline.
    void customWaveformIsThePreviewSampled()
    {
        QFETCH(QString, text);
        QFETCH(double, rate);
        QFETCH(int, kind);
        std::unique_ptr<Config> config(ConfigParser::parseText(text));
        QCOMPARE(config->status, QString("SUCCESS"));
        ProtocolDecoder decoder(*config);
        QCOMPARE(int(decoder.customKind()), kind);
        ProtocolSender sender(*config);
        // Segments (-30 mV, 4 ms), (50 mV, 2 ms); a pulse of 20 mV after 1 ms for 500 us.
        CustomWaveform::Parameters_t record;
        record.segments = {{-30, 4000}, {50, 2000}};
        const QList<double> values{-30, 4, 50, 2};
        // Keys 0-3 are the two segments' voltages and durations; the controls take durations in
        // ms, the record takes them in us.
        for (int s = 0; s < values.size(); ++s)
            sender.custom.value(s)->setClosestValue(values[s]);
        const bool pulses = kind == ProtocolDecoder::BaseCustom;
        if (pulses) {
            // Pads the record to eight segments and eight pulses; the added entries are
            // default-constructed.
            record.segments.resize(8);
            record.pulses.resize(8);
            record.pulses[0] = {20, 1000, 500};
            // Keys 16-18 are the pulse's fields, and the record holds the same pulse in its own
            // units.
            sender.custom.value(16)->setClosestValue(20);
            sender.custom.value(17)->setClosestValue(1);
            sender.custom.value(18)->setClosestValue(5000);
        }
        // The second true asks for the custom protocol. Without it, as the next checks show, the
        // same applied bytes do not read as custom.
        const ProtocolDecoder::Reading r = decoder.read(sender.bytes(true, true));
        QVERIFY(r.strobe);
        QVERIFY(decoder.isCustom(r));
        QVERIFY(!decoder.isCustom(decoder.read(sender.bytes(true))));

        // The segments-only kind is compared with Waveform1 and the pulse kind with FullProtocol.
        const auto line = CustomWaveform::buildPolyline(
            record, pulses ? CustomWaveform::FullProtocol : CustomWaveform::Waveform1);
        ProtocolPlayer player;
        player.setRate(rate);
        player.play(decoder.customWaveform(r), 0);
        // The period is 4 + 2 = 6 ms rounded up to whole samples, and the 1e-9 stops an exact
        // count from rounding up. At 200 kHz that gives 1200; at 1220.703125 Hz, 7.32 gives 8; at
        // 9765.625 Hz, 58.59 gives 59.
        QCOMPARE(player.periodSamples(), qint64(std::ceil(6000e-6 * rate - 1e-9)));
        // Two periods, with t taken modulo the period, check that the second period repeats the
        // first.
        for (qint64 j = 0; j < 2 * player.periodSamples(); ++j) {
            player.seek(j);
            const double t = double(j % player.periodSamples()) * 1e6 / rate;
            // The comparison is exact because the player holds each level from the first sample at
            // or after its edge, which is what polylineAt reads at that sample's time.
            if (player.voltage() != polylineAt(line, t))
                QFAIL(qPrintable(QString("sample %1 (%2 us): %3 mV, the preview %4 mV")
                                     .arg(j).arg(t).arg(player.voltage()).arg(polylineAt(line, t))));
        }
    }
};

QTEST_MAIN(TestProtocolDecoder)
#include "tst_protocoldecoder.moc"
