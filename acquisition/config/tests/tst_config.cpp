/*
 * Unit tests for the configuration model. Each test builds Config objects directly, loads a byte
 * string with createConfBytes and initConfByte, and applies masks and protocol switches. It then
 * compares working bytes against base bytes, packet sizes and emitted signals. The
 * anonymous-namespace helpers build one-field masks and protocol records, so each case states only
 * the numbers it checks. Later slots cover the GUI group models, custom protocol slots and
 * TrialConfig defaults. One test copies bytes on a second thread while the test thread rebuilds
 * them, and requires every copy to be a complete state.
 */
#include "acquisition/config/Config.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

#include <QSignalSpy>
#include <QtTest>

#include <atomic>
#include <thread>

// Registers the byte vector and the mask so QTest data columns and QFETCH can carry them.
Q_DECLARE_METATYPE(std::vector<unsigned char>)
Q_DECLARE_METATYPE(CONF_MASK)

namespace {

using Bytes = std::vector<unsigned char>;

// ORs `value` into eight bytes from `start`, lowest byte first: orMask(0x0201, 3) puts 0x01 in
// byte 3 and 0x02 in byte 4. The default protocol 255 asks for no switch, as the "none" row of
// protocolSwitch shows.
CONF_MASK orMask(uint64_t value, uint32_t start, uint8_t protocol = 255)
{
    CONF_MASK m;
    m.orMask = value;
    m.orStart = start;
    m.length = 8;
    m.protocol = protocol;
    return m;
}

// Stores the complement, so `value` names the bits to clear: andMask(0x0201, 3) clears bit 0 of
// byte 3 and bit 1 of byte 4, turning 0xFF into 0xFE and 0xFD; the protocol keeps its default, so
// no switch.
CONF_MASK andMask(uint64_t value, uint32_t start)
{
    CONF_MASK m;
    m.andMask = ~value;
    m.andStart = start;
    m.length = 8;
    return m;
}

// Fills only the frame fields the packet size depends on. The tests expect channels × bytes ×
// every + sync, so record(3, 5, 2, 4, 4) gives 5·2·4 + 4 = 44.
ProtocolRecord record(int id, int channels, int bytes, int every, int sync)
{
    ProtocolRecord r;
    r.id = id;
    r.channels = channels;
    r.channelBytes = bytes;
    r.syncEvery = every;
    r.syncBytes = sync;
    return r;
}

} // namespace

class TstConfig : public QObject
{
    Q_OBJECT

private slots:
    void defaults();
    void singleMask_data();
    void singleMask();
    void applyMaskRebuildsFromBase();
    void laterMaskWins();
    void emptyListRestoresBase();
    void lengthBeyondEightClearsWithAnd();
    void noBytesIsHandled();
    void protocolSwitch_data();
    void protocolSwitch();
    void lastSwitchInListWins();
    void selectProtocolRules();
    void channelCounts();
    void countsBeyondInt_data();
    void countsBeyondInt();
    void rangeAndModeSignals();
    void queuedRangeSignal();
    void channelIndexing();
    void concurrentCopiesAreCompleteStrings();

    // GUI description model
    void newGroupDefaults();
    void checkAndButtonValues();
    void radioRounding();
    void valueResize();
    void infoNumbers();
    void vOffsetChannel();
    void customProtocolSlots();
    void removeSpecialCharText_data();
    void removeSpecialCharText();
    void trialConfigDefaults();
};

// A fresh ParsedConfig has no byte string yet still reports packet size 1, has no active protocol
// (id -1), and starts every protocol slot undefined.
void TstConfig::defaults()
{
    ParsedConfig c;
    QCOMPARE(c.status, QString("SUCCESS"));
    QVERIFY(!c.hasConfBytes());
    QCOMPARE(c.getPacketSize(), 1);
    QCOMPARE(c.getActiveProtocol().id, -1);
    QCOMPARE(c.getRange().max, 200.0f);
    QCOMPARE(c.getRange().index, 0);
    QCOMPARE(c.getMode(), 0);
    QCOMPARE(c.vcOffsets.size(), 16);
    QCOMPARE(c.driver.ftdiInterface, 1);
    QCOMPARE(c.driver.extra, 2);
    QCOMPARE(c.temperatureMin, -10);
    QCOMPARE(c.temperatureMax, 50);
    QVERIFY(c.noTriangular);
    QCOMPARE(c.maxRangeIndex, -1);
    QVERIFY(c.getGuiConfig() && c.getGuiConfig()->tabs.isEmpty());
    QVERIFY(c.getTrialConfig() && c.getCustomProtocolConfig() && c.getCustomProtocolF20Config()
            && c.getCustomProtocolReduxConfig());
    for (const ProtocolRecord &r : c.protocols) {
        QCOMPARE(r.id, -1);
        QCOMPARE(r.vcPosition, -1);
        QCOMPARE(r.noDitherPosition, -2);
    }
    // A default mask keeps every bit through its AND and asks for no protocol switch.
    const CONF_MASK empty;
    QCOMPARE(empty.andMask, ~uint64_t(0));
    QCOMPARE(int(empty.protocol), 255);
}

void TstConfig::singleMask_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<Bytes>("base");
    QTest::addColumn<CONF_MASK>("mask");
    QTest::addColumn<Bytes>("expected");

    QTest::newRow("or two bytes") << 12 << Bytes(12, 0) << orMask(0x0201, 3)
                                  << Bytes{0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0};
    QTest::newRow("and clears the same bits only") << 12 << Bytes(12, 0xFF) << andMask(0x0201, 3)
                                                   << Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0xFD, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // Three mask bytes from start 3 on a 5-byte string: only bytes 3 and 4 are written, and the
    // 0x03 falls off the end.
    QTest::newRow("runs past the end") << 5 << Bytes(5, 0) << orMask(0x030201, 3) << Bytes{0, 0, 0, 1, 2};
    QTest::newRow("starts past the end") << 5 << Bytes(5, 0) << orMask(0xFF, 5) << Bytes(5, 0);
    // start + 8 would wrap past 32 bits here; the string must stay untouched instead of being
    // written at a wrapped index.
    QTest::newRow("start near the 32-bit limit") << 5 << Bytes(5, 0) << orMask(0xFF, 0xFFFFFFFFu) << Bytes(5, 0);
    CONF_MASK neutral;
    QTest::newRow("length 0 changes nothing") << 4 << Bytes(4, 0x55) << neutral << Bytes(4, 0x55);
}

void TstConfig::singleMask()
{
    QFETCH(int, size);
    QFETCH(Bytes, base);
    QFETCH(CONF_MASK, mask);
    QFETCH(Bytes, expected);
    Config c;
    c.createConfBytes(size);
    for (int i = 0; i < size; ++i)
        c.initConfByte(i, base[size_t(i)]);
    QSignalSpy changed(&c, &Config::configChanged);
    // applySingleMask changes only the working copy and emits nothing. The list form applyMask
    // emits configChanged once, and the base must stay as it was initialised.
    c.applySingleMask(mask);
    QCOMPARE(c.copyWorkingBytes(), expected);
    QCOMPARE(c.copyBaseBytes(), base);
    QCOMPARE(changed.count(), 0);
    c.applyMask(mask);
    QCOMPARE(changed.count(), 1);
}

void TstConfig::applyMaskRebuildsFromBase()
{
    Config c;
    c.createConfBytes(4);
    c.initConfByte(0, 0x10);
    c.applySingleMask(orMask(0x0F, 0));  // an earlier control state
    QCOMPARE(c.copyWorkingBytes()[0], 0x1F);
    QSignalSpy changed(&c, &Config::configChanged);
    // applyMask first rebuilds the working bytes from the base, so the earlier 0x0F is gone: byte
    // 0 returns from 0x1F to 0x10, and only the new 0x01 in byte 1 remains.
    c.applyMask(std::vector<CONF_MASK>{orMask(0x0100, 0)});
    QCOMPARE(c.copyWorkingBytes(), (Bytes{0x10, 0x01, 0, 0}));
    QCOMPARE(changed.count(), 1);
}

void TstConfig::laterMaskWins()
{
    Config c;
    c.createConfBytes(2);
    c.applyMask(std::vector<CONF_MASK>{orMask(0x01, 0), orMask(0x04, 0)});
    QCOMPARE(c.copyWorkingBytes()[0], 0x05);
    // Masks in a list apply in order. OR 0x05 then clear 0x01 gives 0x04, while the reverse order
    // below ends on 0x01.
    c.applyMask(std::vector<CONF_MASK>{orMask(0x05, 0), andMask(0x01, 0)});
    QCOMPARE(c.copyWorkingBytes()[0], 0x04);
    c.applyMask(std::vector<CONF_MASK>{andMask(0x01, 0), orMask(0x01, 0)});
    QCOMPARE(c.copyWorkingBytes()[0], 0x01);
}

void TstConfig::emptyListRestoresBase()
{
    Config c;
    c.createConfBytes(3);
    c.initConfByte(1, 0xAA);
    c.applySingleMask(orMask(0xFFFFFF, 0));
    QSignalSpy changed(&c, &Config::configChanged);
    // Even an empty list rebuilds from the base and signals once.
    c.applyMask(std::vector<CONF_MASK>{});
    QCOMPARE(c.copyWorkingBytes(), c.copyBaseBytes());
    QCOMPARE(changed.count(), 1);
}

void TstConfig::lengthBeyondEightClearsWithAnd()
{
    Config c;
    c.createConfBytes(12);
    for (int i = 0; i < 12; ++i)
        c.initConfByte(i, 0xFF);
    CONF_MASK m = andMask(0, 0);   // keeps all of the first eight bytes
    // The 64-bit mask reaches only eight bytes. With length 10, bytes 8 and 9 have no AND bits and
    // are cleared to 0, while byte 10, past the length, keeps 0xFF.
    m.length = 10;
    c.applySingleMask(m);
    const Bytes b = c.copyWorkingBytes();
    QCOMPARE(b[7], 0xFF);
    QCOMPARE(b[8], 0x00);
    QCOMPARE(b[9], 0x00);
    QCOMPARE(b[10], 0xFF);
}

void TstConfig::noBytesIsHandled()
{
    Config c;
    // With no byte string created, masks leave the string empty, and initConfByte reports failure.
    c.applySingleMask(orMask(0xFF, 0));
    c.applyMask(std::vector<CONF_MASK>{orMask(0xFF, 0)});
    QVERIFY(c.copyWorkingBytes().empty());
    QVERIFY(!c.initConfByte(0, 1));
    QCOMPARE(c.confBytesLength(), 0);
}

void TstConfig::protocolSwitch_data()
{
    QTest::addColumn<int>("protocol");
    QTest::addColumn<int>("expectedId");
    // 255 asks for no switch. Ids without a defined record (5, 10, 254) also leave protocol 0
    // active.
    QTest::newRow("none") << 255 << 0;
    QTest::newRow("the active one") << 0 << 0;
    QTest::newRow("defined") << 3 << 3;
    QTest::newRow("undefined") << 5 << 0;
    QTest::newRow("10") << 10 << 0;
    QTest::newRow("254") << 254 << 0;
}

void TstConfig::protocolSwitch()
{
    QFETCH(int, protocol);
    QFETCH(int, expectedId);
    // Each row runs through both entry points, so the single-mask and list forms must switch
    // protocols the same way.
    for (bool list : {false, true}) {
        Config c;
        c.createConfBytes(2);
        c.protocols[0] = record(0, 2, 2, 1, 2);
        c.protocols[3] = record(3, 5, 2, 4, 4);
        c.selectProtocol(0);
        const CONF_MASK m = orMask(0x01, 0, static_cast<uint8_t>(protocol));
        if (list)
            c.applyMask(std::vector<CONF_MASK>{m});
        else
            c.applySingleMask(m);
        const ProtocolRecord active = c.getActiveProtocol();
        QCOMPARE(active.id, expectedId);
        // The packet size follows the active record: 5·2·4 + 4 = 44 after switching to 3,
        // otherwise 2·2·1 + 2 = 6.
        QCOMPARE(c.getPacketSize(), expectedId == 3 ? 2 * 5 * 4 + 4 : 2 * 2 * 1 + 2);
        QCOMPARE(c.copyWorkingBytes()[0], 0x01);  // the bytes are applied in any case
    }
}

void TstConfig::lastSwitchInListWins()
{
    Config c;
    c.createConfBytes(1);
    c.protocols[0] = record(0, 1, 1, 1, 0);
    c.protocols[1] = record(1, 2, 1, 1, 0);
    c.protocols[2] = record(2, 3, 1, 1, 0);
    c.selectProtocol(0);
    // Every mask in a list may switch, and the last one decides, so [2, 1] ends on 1.
    c.applyMask(std::vector<CONF_MASK>{orMask(0, 0, 2), orMask(0, 0, 1)});
    QCOMPARE(c.getActiveProtocol().id, 1);
    c.applyMask(std::vector<CONF_MASK>{orMask(0, 0, 2), orMask(0, 0, 1), orMask(0, 0, 0)});
    QCOMPARE(c.getActiveProtocol().id, 0);
    QCOMPARE(c.getChannelsCount(), 1);
}

void TstConfig::selectProtocolRules()
{
    Config c;
    c.protocols[4] = record(4, 18, 2, 16, 4);
    // The ids -1 and 10, and the never-defined 0, are all ignored, leaving no active protocol.
    c.selectProtocol(-1);
    c.selectProtocol(10);
    c.selectProtocol(0);  // never defined
    QCOMPARE(c.getActiveProtocol().id, -1);
    c.selectProtocol(4);
    // 18 channels × 2 bytes × 16 + 4 sync bytes = 580; the stored and the freshly calculated size
    // must agree.
    QCOMPARE(c.getPacketSize(), 580);
    QCOMPARE(c.calculatePacketSize(), 580);
}

void TstConfig::channelCounts()
{
    Config c;
    ProtocolRecord r = record(0, 18, 2, 16, 4);
    r.vcChannels = 1;
    r.noDitherChannels = 1;
    c.protocols[0] = r;
    c.selectProtocol(0);
    QCOMPARE(c.getChannelsCount(), 18);
    // Current channels exclude the vc and no-dither channels: 18 − 1 − 1 = 16.
    QCOMPARE(c.getCurrentChannelsCount(), 16);
    QCOMPARE(c.getVcChannelsCount(), 1);
    QCOMPARE(c.getNoDitheringChannelsCount(), 1);
}

void TstConfig::countsBeyondInt_data()
{
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<int>("every");
    QTest::addColumn<int>("sync");
    QTest::addColumn<int>("vc");
    QTest::addColumn<int>("packet");
    QTest::addColumn<int>("current");
    // 65536 × 65536 × 2 + 4 is far beyond int, so the packet reads 0; the current count is
    // unaffected.
    QTest::newRow("frame beyond int") << 65536 << 65536 << 2 << 4 << 0 << 0 << 65536;
    // 1 × 1 × INT_MAX + 1 is one past INT_MAX, so it reads 0.
    QTest::newRow("sync bytes push it beyond") << 1 << 1 << INT_MAX << 1 << 0 << 0 << 1;
    // −65536 × 65537 is about −4.3e9, below INT_MIN, so it reads 0.
    QTest::newRow("negative beyond int") << -65536 << 65537 << 1 << 0 << 0 << 0 << -65536;
    // 1 × 1 × (INT_MAX − 4) + 4 lands exactly on INT_MAX and is kept.
    QTest::newRow("largest frame") << 1 << 1 << INT_MAX - 4 << 4 << 0 << INT_MAX << 1;
    // The packet INT_MIN × 1 × 1 fits, but INT_MIN − 1 vc channel does not, so the current count
    // reads 0.
    QTest::newRow("channels at the int minimum") << INT_MIN << 1 << 1 << 0 << 1 << INT_MIN << 0;
}

void TstConfig::countsBeyondInt()
{
    // Frame fields straight from a file: a size or count no int holds reads as 0.
    QFETCH(int, channels);
    QFETCH(int, bytes);
    QFETCH(int, every);
    QFETCH(int, sync);
    QFETCH(int, vc);
    ProtocolRecord r = record(0, channels, bytes, every, sync);
    r.vcChannels = vc;
    Config c;
    c.protocols[0] = r;
    c.selectProtocol(0);
    // QTEST compares against the named column of the current row.
    QTEST(c.getPacketSize(), "packet");
    QTEST(c.calculatePacketSize(), "packet");
    QTEST(c.getCurrentChannelsCount(), "current");
}

void TstConfig::rangeAndModeSignals()
{
    Config c;
    QSignalSpy ranges(&c, &Config::onRangeChanged);
    QSignalSpy modes(&c, &Config::onModeChanged);
    CurrentRange_t r;
    r.max = 2;
    r.unit = "nA";
    r.index = 1;
    // Repeated identical calls still emit: two calls give two signals.
    c.setRange(r);
    c.setRange(r);
    c.setMode(1);
    c.setMode(1);
    QCOMPARE(ranges.count(), 2);
    QCOMPARE(modes.count(), 2);
    const auto got = ranges.at(1).at(0).value<CurrentRange_t>();
    QCOMPARE(got.unit, QString("nA"));
    QCOMPARE(got.index, 1);
    QCOMPARE(modes.at(0).at(0).toInt(), 1);
    QCOMPARE(c.getRange().max, 2.0f);
    QCOMPARE(c.getMode(), 1);
}

void TstConfig::queuedRangeSignal()
{
    // The range travels through queued connections by its registered name.
    Config c;
    QVERIFY(QMetaType::type("CurrentRange_t") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("SRModality_t") != QMetaType::UnknownType);
    CurrentRange_t received;
    QObject receiver;
    // The lambda runs from the receiver's event loop, so QTRY_COMPARE spins that loop until the
    // queued copy arrives.
    connect(&c, &Config::onRangeChanged, &receiver, [&](CurrentRange_t r) { received = r; }, Qt::QueuedConnection);
    CurrentRange_t r;
    r.unit = "uA";
    c.setRange(r);
    QTRY_COMPARE(received.unit, QString("uA"));
}

void TstConfig::channelIndexing()
{
    Channel ch;
    QCOMPARE(ch.calibDataSize(), 0);
    ch.setCalibDataSize(4);
    // Index -1 addresses vOffset, and 0 upward index the calibration data.
    ch[-1] = 7.5f;
    ch[0] = 1.5f;
    QCOMPARE(ch.vOffset, 7.5f);
    QCOMPARE(ch[0], 1.5f);
    QCOMPARE(ch[3], 0.0f);
    // Growing keeps existing entries and zero-fills the new ones.
    ch.setCalibDataSize(6);
    QCOMPARE(ch[0], 1.5f);
    QCOMPARE(ch[5], 0.0f);
}

void TstConfig::concurrentCopiesAreCompleteStrings()
{
    // The GUI thread rebuilds while the device thread copies: every copy must be
    // the base string or a complete rebuild, never a half-applied one.
    Config c;
    const int size = 64;
    c.createConfBytes(size);
    for (int i = 0; i < size; ++i)
        c.initConfByte(i, static_cast<unsigned char>(i));
    c.protocols[0] = record(0, 1, 1, 1, 0);
    c.protocols[1] = record(1, 2, 1, 1, 0);
    c.selectProtocol(0);

    // masksA ORs 0x80 into every byte and ends by switching to protocol 0. masksB clears bit 0 of
    // every byte and ends on protocol 1. Each complete rebuild therefore pairs one byte pattern
    // with one protocol id.
    std::vector<CONF_MASK> masksA, masksB;
    for (uint32_t start = 0; start < size; start += 8) {
        masksA.push_back(orMask(0x8080808080808080ULL, start));
        masksB.push_back(andMask(0x0101010101010101ULL, start));
    }
    masksB.push_back(orMask(0, 0, 1));
    masksA.push_back(orMask(0, 0, 0));

    // A separate Config produces the expected complete results, so the checker needs no mask
    // arithmetic of its own.
    Config reference;
    reference.createConfBytes(size);
    for (int i = 0; i < size; ++i)
        reference.initConfByte(i, static_cast<unsigned char>(i));
    const Bytes base = reference.copyBaseBytes();
    reference.applyMask(masksA);
    const Bytes fullA = reference.copyWorkingBytes();
    reference.applyMask(masksB);
    const Bytes fullB = reference.copyWorkingBytes();

    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::atomic<int> copies{0};
    std::thread device([&] {
        while (!stop.load()) {
            ProtocolRecord active;
            // The bytes and the active record come from one call. A pattern paired with the other
            // protocol's id also counts as incomplete.
            const Bytes copy = c.copyWorkingBytes(&active);
            const bool complete = copy == base || (copy == fullA && active.id == 0) || (copy == fullB && active.id == 1);
            if (!complete)
                bad.fetch_add(1);
            copies.fetch_add(1);
        }
    });
    // 3000 alternating rebuilds race the copier; the loop that follows waits for at least 1000
    // checked copies before stopping it.
    for (int i = 0; i < 3000; ++i)
        c.applyMask(i % 2 ? masksB : masksA);
    while (copies.load() < 1000)
        std::this_thread::yield();
    stop = true;
    device.join();
    QCOMPARE(bad.load(), 0);
}

void TstConfig::newGroupDefaults()
{
    RadioGroupConfig g;
    g.resize(1);
    QCOMPARE(g.componentCount, 1);
    QCOMPARE(g.getValue(0), 0.0f);
    QVERIFY(g.componentNames.isEmpty());
    QCOMPARE(g.infoNumber, -1);
    QCOMPARE(int(g.rcTag), 0);
    // Both flag words start with only the top bit set.
    QCOMPARE(g.fastFlags, 0x80000000u);
    QCOMPARE(g.oversamplingInhibition, 0x80000000u);
    QCOMPARE(g.getType(), QString("radio"));
    // Every mask slot starts neutral: no OR bits, all AND bits, no protocol switch and length 0.
    for (const CONF_MASK &m : g.masks) {
        QCOMPARE(m.orMask, uint64_t(0));
        QCOMPARE(m.andMask, ~uint64_t(0));
        QCOMPARE(int(m.protocol), 0xFF);
        QCOMPARE(m.length, 0u);
        QVERIFY(!m.clearForm);
    }
    for (const CurrentRange_t &r : g.ranges) {
        QCOMPARE(r.max, 0.0f);
        QVERIFY(r.unit.isEmpty());
    }
    QCOMPARE(ButtonGroupConfig(ButtonGroupConfig::ZapButton).getType(), QString("button"));
    QCOMPARE(CheckGroupConfig().getType(), QString("check"));
    QCOMPARE(ValueGroupConfig().getType(), QString("value"));
    const ValueGroupConfig v;
    QCOMPARE(v.max, 10.0f);
    QCOMPARE(v.step, 1.0f);
    QCOMPARE(v.numBits, 10);
}

void TstConfig::checkAndButtonValues()
{
    CheckGroupConfig check;
    ButtonGroupConfig button;
    for (GroupConfig *g : std::initializer_list<GroupConfig *>{&check, &button}) {
        g->resize(3);
        g->setValue(1, 1.0f);
        QCOMPARE(g->getValue(1), 1.0f);
        // Check and button components hold only 0 or 1. Exactly 1.0 sets the component; 0.999, 2.0
        // and NaN all store 0, even over a previous 1.
        g->setValue(1, 0.999f);
        QCOMPARE(g->getValue(1), 0.0f);
        g->setValue(2, 1.0f);
        g->setValue(2, 2.0f);
        QCOMPARE(g->getValue(2), 0.0f);
        g->setValue(2, 1.0f);
        g->setValue(2, std::numeric_limits<float>::quiet_NaN());
        QCOMPARE(g->getValue(2), 0.0f);
    }
}

void TstConfig::radioRounding()
{
    RadioGroupConfig g;
    g.resize(1);
    // Radio values round half away from zero (2.5 → 3, −2.5 → −3) and saturate at the int maximum
    // for 1e20.
    const std::pair<float, float> cases[] = {{1.5f, 2}, {-0.4f, 0}, {2.5f, 3}, {-2.5f, -3}, {1e20f, 2147483647.0f}};
    for (const auto &c : cases) {
        g.setValue(0, c.first);
        QCOMPARE(g.getValue(0), c.second);
    }
}

void TstConfig::valueResize()
{
    ValueGroupConfig g;
    g.resize(1);
    g.setValue(0, 7.5f);
    // Resizing keeps existing values and zero-fills the new ones; shrinking drops only the tail.
    g.resize(3);
    QCOMPARE(g.getValue(0), 7.5f);
    QCOMPARE(g.getValue(1), 0.0f);
    QCOMPARE(g.getValue(2), 0.0f);
    g.resize(1);
    QCOMPARE(g.values.size(), 1);
    QCOMPARE(g.getValue(0), 7.5f);
}

void TstConfig::infoNumbers()
{
    CheckGroupConfig g;
    // Both entries for component 2 are kept, giving a size of 2. The lookup returns the first, 5,
    // and a component never set gives -1.
    g.setInfoNumber(5, 2);
    g.setInfoNumber(9, 2);
    QCOMPARE(g.getInfoNumber(2), 5);
    QCOMPARE(g.getInfoNumber(1), -1);
    QCOMPARE(g.componentInfoNumbers.size(), 2);
}

void TstConfig::vOffsetChannel()
{
    ValueGroupConfig g;
    QVERIFY(!g.isVOffsetSum());
    g.setVOffsetChannel(3);
    QVERIFY(g.isVOffsetSum());
    QCOMPARE(g.getVOffsetChannel(), 3);
}

void TstConfig::customProtocolSlots()
{
    HalvernCustomProtocolConfig t;
    ValueGroupConfig a, b;
    QCOMPARE(t.getValueIdx(&a), -1);
    QCOMPARE(t.getValueIdx(nullptr), -1);
    t.setValueGroup(7, &a);
    // The same group in two slots stays in both. getValueIdx reports the lower slot, 4, while slot
    // 7 still returns the group.
    t.setValueGroup(4, &a);
    QCOMPARE(t.getValueIdx(&a), 4);
    QCOMPARE(t.getValueGroup(7), &a);
    QCOMPARE(t.getValueGroup(0), nullptr);
    // Slots 40 and -1 are refused, so b is found in no slot.
    t.setValueGroup(40, &b);
    t.setValueGroup(-1, &b);
    QCOMPARE(t.getValueGroup(40), nullptr);
    QCOMPARE(t.getValueIdx(&b), -1);
    QCOMPARE(HalvernCustomProtocolF20Config::SlotCount, 76);
    QCOMPARE(HalvernCustomProtocolReduxConfig::SlotCount, 16);
}

void TstConfig::removeSpecialCharText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Each \s becomes a space and the ends are trimmed afterwards, which is why a trailing \s
    // vanishes while inner ones stay.
    QTest::newRow("escape between words") << " Holding\\sVoltage " << "Holding Voltage";
    QTest::newRow("two escapes") << "a\\s\\sb" << "a  b";
    QTest::newRow("no escape") << " plain " << "plain";
    QTest::newRow("trailing escape") << "name\\s" << "name";
}

void TstConfig::removeSpecialCharText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(removeSpecialChar(text), expected);
}

void TstConfig::trialConfigDefaults()
{
    TrialConfig t;
    QCOMPARE(t.mainTrialParam, nullptr);
    QCOMPARE(int(t.images.size()), 128);
    QCOMPARE(t.parameterFlags[127], 0);
    QCOMPARE(t.rules[0].count(), 0);
    QCOMPARE(t.applyMask.length, 0u);
    QCOMPARE(int(t.applyMask.protocol), 255);
}

// A core application without GUI gives QSignalSpy and the queued connection their event loop.
QTEST_GUILESS_MAIN(TstConfig)
#include "tst_config.moc"
