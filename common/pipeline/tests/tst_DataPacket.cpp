#include "common/pipeline/DataPacket.h"

#include <QtTest>

class TestDataPacket : public QObject
{
    Q_OBJECT
private slots:
    void defaultShape()
    {
        const DataPacket p;
        QCOMPARE(p.getChannelsCount(), 18);
        QCOMPARE(p.getCurrentChannelsCount(), 17);
        QCOMPARE(p.getVoltageChannelsCount(), 1);
        QCOMPARE(p.vc, 0.0f);
        for (int i = 0; i < 17; ++i)
            QCOMPARE(p.getValue(i), 0.0f);
    }
};

QTEST_GUILESS_MAIN(TestDataPacket)
#include "tst_DataPacket.moc"
