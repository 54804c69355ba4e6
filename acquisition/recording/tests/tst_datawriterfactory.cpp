/*
 * Tests the writer factory. For each file type, a writer is built from a Config whose selected
 * protocol sets the channel counts. Each writer is checked for its extension, active channels,
 * voltage channel count and batch size, and each test expects the writer's info message when it is
 * deleted. The ABF case checks that the scale is drawn from the range in force, the active
 * protocol's value width and the first protocol's voltage codes, and that the ABF writer receives
 * these values.
 */
#include "acquisition/recording/DataWriterFactory.h"

#include "acquisition/config/Config.h"
#include "common/writers/AbfDataWriter.h"
#include "helper_recordingconfig.h"

#include <QtTest>

#include <memory>

class TestDataWriterFactory : public QObject
{
    Q_OBJECT

private slots:
    // The file type picks the writer; the channel counts come from the
    // configuration's active protocol (no-dither channels are no currents).
    void create_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("vcChannels");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("name");
        QTest::newRow("raw") << 0 << 1 << ".dat" << "Binary Data Writer";
        QTest::newRow("csv") << 1 << 1 << ".csv" << "Data Writer";
        QTest::newRow("csv without voltage") << 1 << 0 << ".csv" << "Data Writer";
        QTest::newRow("abf") << 2 << 1 << ".abf" << "Abf Data Writer";
        // Type 7 matches no writer and is expected to fall back to the binary writer.
        QTest::newRow("unknown type") << 7 << 1 << ".dat" << "Binary Data Writer";
    }
    void create()
    {
        QFETCH(int, type);
        QFETCH(int, vcChannels);
        QFETCH(QString, extension);
        QFETCH(QString, name);
        Config config;
        ProtocolRecord protocol;
        protocol.id = 0;
        // Five channels plus the voltage ones, so the total changes with vcChannels while the
        // other counts stay fixed.
        protocol.channels = 5 + vcChannels;
        protocol.vcChannels = vcChannels;
        protocol.noDitherChannels = 1;
        config.protocols[0] = protocol;
        config.selectProtocol(0);

        // Every row passes the same rate and flags, so only the type and voltage count differ
        // between rows.
        std::unique_ptr<DataWriter> writer(DataWriterFactory::create(type, &config, 20000.0, {false, true}));
        QCOMPARE(writer->getExtension(), extension);
        QCOMPARE(writer->getActiveChannels(), (QVector<int>{0, 2, 3}));
        QCOMPARE(writer->getVoltageChannelsCount(), vcChannels);
        // 2000 is one tenth of the 20000.0 rate given to create.
        QCOMPARE(writer->getBatchSize(), 2000u);
        // A writer comes out of the factory disabled.
        QVERIFY(!writer->enabled.load());
        // Registered before reset so the destructor's message is expected; the test fails if it is
        // not logged.
        QTest::ignoreMessage(QtInfoMsg, qPrintable(name + ": Buffered consumer deleted"));
        writer.reset();
    }

    // An ABF recording reads the range in force, the active protocol's value
    // width and the first protocol's voltage codes.
    void abfScale()
    {
        Config config;
        config.protocols[0] = voltageProtocol(0, 2, 2, 1000, 3000, 0.5f);
        // Protocol 1 is the active one, with 3-byte values but zero voltage codes, so the expected
        // codes can only come from protocol 0.
        config.protocols[1] = voltageProtocol(1, 2, 3, 0, 0, 0.5f);
        config.selectProtocol(1);
        config.setRange({2.0f, "nA", 3});

        const AbfScale_t scale = DataWriterFactory::abfScale(&config);
        QCOMPARE(scale.rangeMax, 2.0f);
        QCOMPARE(scale.rangeUnit, QString("nA"));
        QCOMPARE(scale.channelBytes, 3);
        QCOMPARE(scale.vcLowest, 1000);
        QCOMPARE(scale.vcHighest, 3000);
        QCOMPARE(scale.vcMvPerCode, 0.5f);

        // An empty flag list here; only the scale handed to the ABF writer is checked.
        std::unique_ptr<DataWriter> writer(DataWriterFactory::create(DataWriterFactory::Abf, &config, 10000.0, {}));
        auto *abf = dynamic_cast<AbfDataWriter *>(writer.get());
        QVERIFY(abf);
        QCOMPARE(abf->getVoltageRange(), 500.0f);
        // The value width reaches the writer from the active protocol, not from protocol 0's 2
        // bytes.
        QCOMPARE(abf->getChannelBytes(), 3);
        QTest::ignoreMessage(QtInfoMsg, "Abf Data Writer: Buffered consumer deleted");
        writer.reset();
    }
};

// No widgets are needed, so the test runs without a GUI.
QTEST_GUILESS_MAIN(TestDataWriterFactory)
#include "tst_datawriterfactory.moc"
