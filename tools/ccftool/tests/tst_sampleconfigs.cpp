// The sample configuration folder is what the simulated amplifiers, the detector
// and the run command use: these tests pin the facts they rely on and check
// that every file is consistent with the others.
#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFolder.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <memory>

namespace {

std::unique_ptr<Config> parseSample(const QString &name)
{
    QFile f(SAMPLE_FOLDER "/src/" + name + ".txt");
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    return std::unique_ptr<Config>(ConfigParser::parseText(QString::fromLatin1(f.readAll())));
}

QList<GroupConfig *> groupsOf(const GuiConfig *tree)
{
    QList<GroupConfig *> all;
    if (tree)
        for (const TabConfig *tab : tree->tabs)
            all += tab->groups;
    return all;
}

} // namespace

class TestSampleConfigs : public QObject
{
    Q_OBJECT

    QString savedCwd;

private slots:
    void initTestCase()
    {
        savedCwd = QDir::currentPath();
        qunsetenv("CORVIDA_INSTALL");
    }
    void cleanup() { QDir::setCurrent(savedCwd); }

    // The frame layouts the simulated amplifiers stream.
    void frameLayouts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("syncBytes");
        QTest::addColumn<uint>("syncWord");
        QTest::addColumn<int>("syncEvery");
        QTest::addColumn<int>("vcPosition");
        QTest::addColumn<float>("vcScale");
        QTest::addColumn<int>("noDither");
        QTest::addColumn<int>("packetSize");
        QTest::newRow("mira") << "mira_1ch" << 0 << 3 << 2 << 0xFFFFA55Au << 16 << 1 << 0.015625f
                              << 2 << 98;
        QTest::newRow("tessa 0.5 V") << "tessa_4ch" << 0 << 5 << 4 << 0x5AA5F00Fu << 8 << 4
                                     << 0.015625f << -2 << 84;
        QTest::newRow("tessa 1 V") << "tessa_4ch" << 1 << 5 << 4 << 0x5AA5F00Fu << 8 << 4
                                   << 0.03125f << -2 << 84;
        QTest::newRow("fallback") << "notfound" << 0 << 2 << 2 << 0xFFFFA55Au << 16 << 1
                                  << 0.015625f << -2 << 66;
    }
    void frameLayouts()
    {
        QFETCH(QString, name);
        QFETCH(int, protocol);
        auto config = parseSample(name);
        QVERIFY(config);
        QCOMPARE(config->status, QString("SUCCESS"));
        const ProtocolRecord &p = config->protocols[size_t(protocol)];
        QCOMPARE(p.id, protocol);
        QTEST(p.channels, "channels");
        QCOMPARE(p.channelBytes, 2);
        QCOMPARE(p.minVal, 0);
        QCOMPARE(p.maxVal, 65535);
        QTEST(p.syncBytes, "syncBytes");
        QTEST(uint(p.syncWord), "syncWord");
        QTEST(p.syncEvery, "syncEvery");
        QTEST(p.vcPosition, "vcPosition");
        QCOMPARE(p.vcLow, 0);
        QCOMPARE(p.vcHigh, 65535);
        QTEST(p.vcScale, "vcScale");
        QTEST(p.noDitherPosition, "noDither");
        QTEST(p.framePacketSize(), "packetSize");
        // A sync field shorter than the word compares its low bytes only.
        if (p.syncBytes < 4)
            QCOMPARE(p.syncWord >> (8 * p.syncBytes), 0xFFFFFFFFu >> (8 * p.syncBytes));
    }

    void deviceFacts()
    {
        auto mira = parseSample("mira_1ch");
        QVERIFY(mira);
        QCOMPARE(mira->getCurrentChannelsCount(), 1);
        QCOMPARE(mira->getNoDitheringChannelsCount(), 1);
        QCOMPARE(mira->maxRangeIndex, 2);
        QVERIFY(mira->calibrationFile);
        QVERIFY(mira->hasTemperatureControl);
        QCOMPARE(mira->temperatureMin, 10);
        QCOMPARE(mira->temperatureMax, 40);
        QVERIFY(!mira->vholdSignAbs);  // holding voltage in offset binary
        QVERIFY(!mira->noTriangular);
        QCOMPARE(mira->getDriver().ftdiInterface, 0);
        QCOMPARE(mira->getIoffsetMasks().size(), 8);
        QCOMPARE(mira->copyBaseBytes()[15], (unsigned char)0xC3);
        QVERIFY(mira->header.contains("$INFO1") && mira->header.contains("$INFO3"));

        auto tessa = parseSample("tessa_4ch");
        QVERIFY(tessa);
        QCOMPARE(tessa->getCurrentChannelsCount(), 4);
        QCOMPARE(tessa->maxRangeIndex, 1);
        QVERIFY(tessa->calibrationFile);
        QVERIFY(!tessa->hasTemperatureControl);
        QVERIFY(tessa->vholdSignAbs);  // holding voltage in sign and magnitude
        QVERIFY(tessa->frontEndResetDenoiser);
        QCOMPARE(tessa->getDriver().ftdiInterface, 1);
        QVERIFY(tessa->hasCustomProtocolReduxTab);
        for (int slot = 0; slot < 16; ++slot)
            QVERIFY(tessa->getCustomProtocolReduxConfig()->getValueGroup(slot));
        QVERIFY(tessa->header.contains("$INFO4"));

        auto fallback = parseSample("notfound");
        QVERIFY(fallback);
        QVERIFY(fallback->autoCalibration);
        QCOMPARE(fallback->maxRangeIndex, 0);
    }

    // Every stream stays within 200 kHz, oversampling included.
    void ratesBounded_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("mira") << "mira_1ch";
        QTest::newRow("tessa") << "tessa_4ch";
        QTest::newRow("fallback") << "notfound";
    }
    void ratesBounded()
    {
        QFETCH(QString, name);
        auto config = parseSample(name);
        QVERIFY(config);
        double factor = 1;
        for (const GroupConfig *g : groupsOf(config->getGuiConfig()))
            for (const GcfOversamplingItem_t &o : g->oversamplingItems)
                factor = qMax(factor, o.factor);
        for (const GroupConfig *g : groupsOf(config->getGuiConfig())) {
            if (g->fastFlags == GroupConfig::FlagsNotGiven)
                continue;
            QCOMPARE(g->componentCount, config->samplingRates.size());
            for (int i = 0; i < g->componentCount; ++i) {
                const bool inhibited = g->oversamplingInhibition != GroupConfig::FlagsNotGiven &&
                                       ((g->oversamplingInhibition >> i) & 1);
                QVERIFY(config->samplingRates[i] * (inhibited ? 1 : factor) <= 200000);
            }
        }
        QVERIFY(*std::max_element(config->samplingRates.begin(), config->samplingRates.end()) <=
                200000);
    }

    // Every register bit of every control reaches a configuration byte that exists.
    void masksInsideBytes_data() { ratesBounded_data(); }
    void masksInsideBytes()
    {
        QFETCH(QString, name);
        auto config = parseSample(name);
        QVERIFY(config);
        const uint length = uint(config->confBytesLength());
        QList<GroupConfig *> groups = groupsOf(config->getGuiConfig()) +
                                      groupsOf(config->getTrialConfig()) +
                                      groupsOf(config->getCustomProtocolReduxConfig());
        for (const GroupConfig *g : groups) {
            const auto *value = dynamic_cast<const ValueGroupConfig *>(g);
            const int used = value ? value->numBits : g->componentCount;
            for (int i = 0; i < used; ++i) {
                const CONF_MASK &m = g->masks[size_t(i)];
                if (m.length == 0) {
                    // Only radio choice 0 may leave its register at the base value.
                    QVERIFY2(!value && i == 0 && g->getType() == "radio", qPrintable(g->name));
                    continue;
                }
                QVERIFY2(m.orStart < length && m.andStart < length, qPrintable(g->name));
            }
            QCOMPARE(g->componentNames.size(), g->componentCount);
        }
        for (const CONF_MASK &m : config->getIoffsetMasks())
            QVERIFY(m.length == 8 && m.orStart < length && m.andStart < length);
    }

    // The protocols' default parameters pass their own rules, so the first
    // application at connect is accepted.
    void defaultsPassRules_data() { ratesBounded_data(); }
    void defaultsPassRules()
    {
        QFETCH(QString, name);
        auto config = parseSample(name);
        QVERIFY(config);
        const TrialConfig *trial = config->getTrialConfig();
        QVERIFY(trial->mainTrialParam);
        std::vector<double> values;
        QVector<QString> names;
        for (const GroupConfig *g : groupsOf(trial)) {
            if (g == trial->mainTrialParam || !dynamic_cast<const ValueGroupConfig *>(g))
                continue;
            values.push_back(g->getValue(0));
            names << g->name;
        }
        const auto *selector = static_cast<const ValueGroupConfig *>(trial->mainTrialParam);
        for (int slot = 0; slot <= int(selector->max); ++slot) {
            QVERIFY2(!trial->images[size_t(slot)].isEmpty(), qPrintable(QString::number(slot)));
            QVERIFY((trial->parameterFlags[size_t(slot)] >> values.size()) == 0);
            try {
                QVERIFY(trial->rules[size_t(slot)].check(values, names));
            } catch (const TrialRuleException &e) {
                QFAIL(qPrintable(e.message));
            }
        }
    }

    void deviceTable()
    {
        QVERIFY(QDir::setCurrent(SAMPLE_FOLDER "/.."));
        const QString dir = QDir::currentPath() + "/configs/";
        if (utils::getConfigDir() != dir)
            QSKIP("another configuration folder takes precedence on this machine");
        QVERIFY(utils::checkValidConfigsCsv());
        QCOMPARE(utils::selectConfig(DviMira, DviDeviceSubversion_t(1), 1), dir + "mira_1ch.ccf2");
        QCOMPARE(utils::selectConfig(DviTessa, DviDeviceSubversion_t(1), 1), dir + "tessa_4ch.ccf2");
        DviDeviceVersion_t v;
        DviDeviceSubversion_t s;
        QCOMPARE(utils::selectConfig("CMira0042", "b", v, s), dir + "mira_1ch.ccf2");
        QCOMPARE(v, DviMira);
        QCOMPARE(utils::selectConfig("CTessa0107", "b", v, s), dir + "tessa_4ch.ccf2");
        QCOMPARE(v, DviTessa);
        QCOMPARE(utils::selectConfig("notfound", "notfound", v, s), dir + "notfound.ccf2");

        // Every row names a configuration that the build produces.
        QFile table(dir + "configs.csv");
        QVERIFY(table.open(QIODevice::ReadOnly));
        for (const QByteArray &row : table.readAll().split('\n')) {
            if (row.isEmpty())
                continue;
            const QString file = QString::fromLatin1(row).split(',').value(3);
            QVERIFY2(QFile::exists(dir + "src/" + QFileInfo(file).completeBaseName() + ".txt"),
                     row.constData());
        }
    }

    // Calibration files: two groups (normal and fast modality) of one line per
    // channel with a gain and an offset per range, then the voltage offsets.
    void calibrationFiles_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("channels");
        QTest::newRow("mira") << "CMira0042" << "mira_1ch" << 1;
        QTest::newRow("tessa") << "CTessa0107" << "tessa_4ch" << 4;
    }
    void calibrationFiles()
    {
        QFETCH(QString, serial);
        QFETCH(QString, config);
        QFETCH(int, channels);
        QVERIFY(utils::hasSerialFamilyLetter(serial));
        auto parsed = parseSample(config);
        QVERIFY(parsed);
        QCOMPARE(parsed->getCurrentChannelsCount(), channels);
        const int ranges = parsed->maxRangeIndex + 1;

        QFile f(SAMPLE_FOLDER "/" + serial + ".csv");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList lines = QString::fromLatin1(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QVERIFY(lines.takeFirst().startsWith("SERIAL"));
        QCOMPARE(lines.size(), 2 * channels + 1);
        for (int i = 0; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(',');
            QCOMPARE(fields.size(), i < 2 * channels ? 2 * ranges : channels);
            for (const QString &field : fields) {
                bool ok = false;
                field.toDouble(&ok);
                QVERIFY2(ok, qPrintable(field));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestSampleConfigs)
#include "tst_sampleconfigs.moc"
