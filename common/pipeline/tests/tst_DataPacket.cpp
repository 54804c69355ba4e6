/*
 * Checks how DataPacket holds its channel values: a default packet has 17 current channels and one
 * voltage channel, every default-built packet shares one zero array, and copies or assignments
 * share values until one side writes. It also checks that assignReusing gives the same result as
 * assignment but keeps the slot's own array when it can, and that only ControlledDataPacket keeps
 * flags.
 */
#include "common/pipeline/DataPacket.h"

#include <QtTest>

#include <vector>

class TestDataPacket : public QObject
{
    Q_OBJECT
private slots:
    void defaultShape()
    {
        const DataPacket p;
        QCOMPARE(p.getChannelsCount(), 18);
        // 17 current channels plus the one voltage channel make the 18 counted above.
        QCOMPARE(p.getCurrentChannelsCount(), 17);
        QCOMPARE(p.getVoltageChannelsCount(), 1);
        QCOMPARE(p.vc, 0.0f);
        for (int i = 0; i < 17; ++i)
            QCOMPARE(p.getValue(i), 0.0f);
    }

    void shape_data()
    {
        QTest::addColumn<int>("currents");
        QTest::addColumn<int>("voltages");
        QTest::newRow("four and one") << 4 << 1;
        QTest::newRow("no voltage") << 2 << 0;
        QTest::newRow("sixteen and no-dither") << 17 << 1;
        // A width far beyond the default shape's 17 current channels.
        QTest::newRow("wider than shared zeros") << 100 << 1;
    }
    void shape()
    {
        QFETCH(int, currents);
        QFETCH(int, voltages);
        DataPacket p(currents, voltages);
        QCOMPARE(p.getChannelsCount(), currents + voltages);
        QCOMPARE(p.getCurrentChannelsCount(), currents);
        QCOMPARE(p.getVoltageChannelsCount(), voltages);
        for (int i = 0; i < currents; ++i)
            QCOMPARE(p.getValue(i), 0.0f);
        // With four currents this writes index 3. A fresh packet of the same shape still reads 0
        // there, so the write went to this packet's own array.
        p.setValue(currents - 1, 2.5f);
        QCOMPARE(p.getValue(currents - 1), 2.5f);
        // The shared zeros are never written through.
        QCOMPARE(DataPacket(currents, voltages).getValue(currents - 1), 0.0f);
    }

    // A copy shares its values until either side writes; then the two differ
    // only in the written slot.
    void copySharesUntilWritten()
    {
        DataPacket a(4, 1);
        a.setValue(0, 1.0f);
        a.setValue(3, 4.0f);
        a.setVc(-20.0f);
        // The copy keeps vc and the channel counts, not only the values.
        DataPacket b = a;
        QVERIFY(b.sharesValuesWith(a));
        QCOMPARE(b.vc, -20.0f);
        QCOMPARE(b.getChannelsCount(), 5);

        // The write detaches b. Only slot 1 changes, and the test compares the other slots with
        // a's below.
        b.setValue(1, 7.0f);
        QVERIFY(!b.sharesValuesWith(a));
        QCOMPARE(a.getValue(1), 0.0f);
        QCOMPARE(b.getValue(1), 7.0f);
        for (int i : {0, 2, 3})
            QCOMPARE(b.getValue(i), a.getValue(i));

        DataPacket c;
        c = a;
        QVERIFY(c.sharesValuesWith(a));
        QCOMPARE(c.getCurrentChannelsCount(), 4);
        // c still reads the old 4.0, so a write after assignment also detaches, just as after copy
        // construction.
        a.setValue(3, 9.0f);
        QCOMPARE(c.getValue(3), 4.0f);
    }

    // Pre-built slots of the default shape hold no array of their own.
    void defaultPacketsShareOneArray()
    {
        // A thousand default-constructed elements all share with the first, and a later temporary
        // does too; a non-default shape does not.
        const std::vector<DataPacket> prebuilt(1000);
        for (const DataPacket &p : prebuilt)
            QVERIFY(p.sharesValuesWith(prebuilt.front()));
        QVERIFY(DataPacket().sharesValuesWith(prebuilt.back()));
        QVERIFY(!DataPacket(4, 1).sharesValuesWith(prebuilt.front()));
    }

    // Filling a slot gives what assignment gives; a slot that alone holds an
    // array of the right size keeps it, so the source stays private and can
    // be refilled without an allocation.
    void assignReusing_data()
    {
        QTest::addColumn<bool>("slotShared");
        QTest::addColumn<int>("slotChannels");
        QTest::addColumn<bool>("keepsOwnArray");
        QTest::newRow("sole holder") << false << 4 << true;
        QTest::newRow("shared slot") << true << 4 << false;
        QTest::newRow("other size") << false << 6 << false;
    }
    void assignReusing()
    {
        QFETCH(bool, slotShared);
        QFETCH(int, slotChannels);
        QFETCH(bool, keepsOwnArray);
        DataPacket slot(slotChannels, 1);
        // Writing index 0 gives slot an array of its own, which holder then shares. For unshared
        // rows a second write detaches slot again, so it is the sole holder.
        slot.setValue(0, -1.0f); // its own array
        const DataPacket holder = slot;
        if (!slotShared)
            slot.setValue(1, -2.0f); // detach from holder again

        DataPacket source(4, 0);
        for (int i = 0; i < 4; ++i)
            source.setValue(i, float(i + 1));
        source.setVc(30.0f);
        // The source has 4 currents, 0 voltages and vc 30. Only a sole holder with 4 currents
        // keeps its array; the shared slot and the 6-current slot take the source's values.
        slot.assignReusing(source);

        QCOMPARE(slot.getChannelsCount(), 4);
        QCOMPARE(slot.getCurrentChannelsCount(), 4);
        QCOMPARE(slot.getVoltageChannelsCount(), 0);
        QCOMPARE(slot.vc, 30.0f);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(slot.getValue(i), float(i + 1));
        QCOMPARE(slot.sharesValuesWith(source), !keepsOwnArray);
        QCOMPARE(holder.getValue(0), -1.0f);

        // Whichever array slot ended up with, a later write to source leaves slot reading 3.0 at
        // index 2.
        source.setValue(2, 99.0f);
        QCOMPARE(slot.getValue(2), 3.0f);
    }

    void plainPacketHasNoFlags_data()
    {
        QTest::addColumn<uint>("mask");
        QTest::newRow("one bit") << 0x1u;
        QTest::newRow("two bits") << 0x3u;
        QTest::newRow("all bits") << 0xFFFFFFFFu;
    }
    void plainPacketHasNoFlags()
    {
        QFETCH(uint, mask);
        DataPacket p;
        // A plain packet ignores setFlag for every mask tried and reports no flag.
        p.setFlag(mask, true);
        QVERIFY(!p.getFlag(mask));
        QVERIFY(!p.getFlag(0xFFFFFFFFu));
    }

    void controlledPacketFlags()
    {
        ControlledDataPacket p(4);
        QCOMPARE(p.getChannelsCount(), 5);
        QCOMPARE(p.getCurrentChannelsCount(), 4);
        QCOMPARE(p.getVoltageChannelsCount(), 1);
        QCOMPARE(p.getFlags(), 0u);
        // Sets bits 0x3 through the base reference, then clears 0x1, which leaves 0x2.
        // getFlag(0x3) is then true, so a mask reads true when any of its bits is set.
        DataPacket &base = p;
        base.setFlag(0x3, true);
        base.setFlag(0x1, false);
        QVERIFY(!base.getFlag(0x1));
        QVERIFY(base.getFlag(0x2));
        QVERIFY(base.getFlag(0x3));
        QCOMPARE(p.getFlags(), 0x2u);
    }
};

QTEST_GUILESS_MAIN(TestDataPacket)
#include "tst_DataPacket.moc"
