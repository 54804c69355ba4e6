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

// Reads the sample's source text from the build's sample folder and parses it; a file that cannot
// be opened gives null, so each test QVERIFYs the pointer before use, and the unique_ptr takes
// ownership of what parseText returns.
std::unique_ptr<Config> parseSample(const QString &name)
{
    QFile f(SAMPLE_FOLDER "/src/" + name + ".txt");
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    // Bytes are decoded as Latin-1, one character per byte, so no byte sequence is rejected or
    // merged.
    return std::unique_ptr<Config>(ConfigParser::parseText(QString::fromLatin1(f.readAll())));
}

// Flattens a tree's tabs into one list of their groups, in tab order; a null tree gives an empty
// list, so a tab tree that a configuration lacks adds nothing to the loops that use it.
QList<GroupConfig *> groupsOf(const GuiConfig *tree)
{
    QList<GroupConfig *> all;
    if (tree)
        for (const TabConfig *tab : tree->tabs)
            all += tab->groups;
    return all;
}

// A rate as the recording reader and the bit-rate meter read its name: the
// nominal values of the amplifiers' divided clock, then the unit.
double rateOfName(const QString &name)
{
    // The name is split on single spaces: the first word is the number, and the lowercased first
    // letter of the second word picks the multiplier. For "80 kHz", 80 is in the nominal table and
    // becomes 78.125, and times 1e3 that gives 78125. A number outside the table passes through
    // unchanged, a missing second word or an unknown letter multiplies by 1, and a first word that
    // is not a number reads as 0.
    const QStringList w = name.split(' ');
    double r = w.value(0).toDouble();
    const QMap<double, double> nominal{{80, 78.125}, {40, 39.0625}, {20, 19.53125},
                                       {10, 9.765625}, {5, 4.8828125}, {1.25, 1.220703125}};
    r = nominal.value(r, r);
    const QChar prefix = w.value(1).isEmpty() ? QChar() : w.value(1).at(0).toLower();
    return r * (prefix == 'k' ? 1e3 : prefix == 'm' ? 1e6 : prefix == 'g' ? 1e9 : 1);
}

// What the recording reader takes from a header written with this template:
// the lines it keys on, read by their first words.
QMap<QString, QString> readHeader(QString header, const QMap<int, QString> &infos)
{
    // Each $INFOn placeholder, matched without regard to case, takes the text given for slot n;
    // $DATE and $TIME take fixed text so the start time can be compared exactly.
    for (auto it = infos.cbegin(); it != infos.cend(); ++it)
        header.replace(QString("$INFO%1").arg(it.key()), it.value(), Qt::CaseInsensitive);
    header.replace("$DATE", "01/02/2024").replace("$TIME", "10:11:12.345");
    QMap<QString, QString> got;
    // Runs of whitespace are collapsed first, so words count from the line's start; a key appears
    // only if some line matches it, and a later matching line overwrites an earlier one.
    for (const QString &line : header.split('\n', Qt::SkipEmptyParts)) {
        const QStringList w = line.simplified().split(' ');
        // w.value() gives an empty string past the last word, so a short line fails the match
        // instead of reading out of range.
        auto starts = [&](int i, const char *text) { return w.value(i).startsWith(text, Qt::CaseInsensitive); };
        // Values are the words that follow: "sampling frequency (sr) 78.125 kHz" gives rate
        // "78.125 kHz"; on an oversampling line whose third word starts with "enabled", the second
        // word loses its first and last characters, so "x4:" gives "4".
        if (starts(0, "corvida"))
            got["model"] = w.value(1);
        else if (starts(0, "channels"))
            got["channels"] = w.value(1);
        else if (starts(0, "range"))
            got["range"] = w.value(1) + " " + w.value(2);
        else if (starts(0, "sampling") && starts(1, "frequency") && starts(2, "(sr)"))
            got["rate"] = w.value(3) + " " + w.value(4);
        else if (starts(0, "oversampling") && w.value(2).startsWith("enabled"))
            got["oversampling"] = w.value(1).mid(1).chopped(1);
        else if (starts(0, "acquisition") && starts(1, "start") && starts(2, "time"))
            got["time"] = w.value(3) + " " + w.value(4);
    }
    // Keys with no matching line are absent, and QMap::value then returns an empty string, which
    // is what a row expecting no oversampling compares with.
    return got;
}

// The protocol parameters (value groups of the protocol tab, the selector aside).
QList<GroupConfig *> parametersOf(const Config &c)
{
    // Kept in the protocol tab's group order, the same order defaultsPassRules builds its default
    // values in; rcSetUps uses each parameter's position here as its bit in parameterFlags.
    QList<GroupConfig *> out;
    for (GroupConfig *g : groupsOf(c.getTrialConfig()))
        if (g != c.getTrialConfig()->mainTrialParam && dynamic_cast<ValueGroupConfig *>(g))
            out << g;
    return out;
}

} // namespace

// Each private slot is one test; a slot named X_data supplies the rows for X, whose QFETCH and
// QTEST read the current row's columns.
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
    // Runs after each test function even when that test fails or skips partway, because QVERIFY,
    // QCOMPARE and QSKIP return from the test function; this keeps deviceTable's setCurrent from
    // leaking into later tests.
    void cleanup() { QDir::setCurrent(savedCwd); }

    // The frame layouts the simulated amplifiers stream.
    void frameLayouts_data()
    {
        // Column types must match what each row inserts and what QTEST compares against, hence the
        // u suffix on sync words and the f suffix on scales: a plain 0.015625 would be a double
        // and would not match the float column.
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
        // The four-channel sample's two protocols share one frame layout and differ only in
        // vcScale, which doubles from 0.015625 to 0.03125 between the 0.5 V row and the 1 V row.
        QTest::newRow("tessa 0.5 V") << "tessa_4ch" << 0 << 6 << 4 << 0x5AA5F00Fu << 8 << 4
                                     << 0.015625f << 5 << 100;
        QTest::newRow("tessa 1 V") << "tessa_4ch" << 1 << 6 << 4 << 0x5AA5F00Fu << 8 << 4
                                   << 0.03125f << 5 << 100;
        QTest::newRow("fallback") << "notfound" << 0 << 2 << 2 << 0xFFFFA55Au << 16 << 1
                                  << 0.015625f << -2 << 66;
    }
    // Picks the row's protocol by its position and checks that its id equals that position, then
    // checks the facts every row shares (two bytes per channel, the full 0 to 65535 range for
    // values and holding voltage) and the row's own columns.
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
        QCOMPARE(tessa->getNoDitheringChannelsCount(), 1);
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
        // maxRangeIndex 0 means a single range, since calibrationFiles counts ranges as
        // maxRangeIndex + 1.
        QCOMPARE(fallback->maxRangeIndex, 0);
    }

    // Every stream stays within 200 kHz, oversampling included.
    void ratesBounded_data()
    {
        // The three samples that every per-sample test runs on; the other _data slots reuse these
        // rows.
        QTest::addColumn<QString>("name");
        QTest::newRow("mira") << "mira_1ch";
        QTest::newRow("tessa") << "tessa_4ch";
        QTest::newRow("fallback") << "notfound";
    }
    // Takes the largest oversampling factor across all controls, starting from 1 so that a sample
    // with none leaves its rates unscaled. A choice of 78125 Hz with a factor of 4 gives 312500,
    // which is over the bound, so that choice must have its bit set in oversamplingInhibition to
    // be checked at its plain rate.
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
            // Only controls with fast flags given are rate selectors, and their choices line up
            // one to one with samplingRates.
            if (g->fastFlags == GroupConfig::FlagsNotGiven)
                continue;
            QCOMPARE(g->componentCount, config->samplingRates.size());
            for (int i = 0; i < g->componentCount; ++i) {
                // Bit i of the inhibition mask belongs to choice i: a mask of 0b100 inhibits
                // choice 2 only, and an absent mask inhibits nothing.
                const bool inhibited = g->oversamplingInhibition != GroupConfig::FlagsNotGiven &&
                                       ((g->oversamplingInhibition >> i) & 1);
                QVERIFY(config->samplingRates[i] * (inhibited ? 1 : factor) <= 200000);
            }
        }
        // Checked again over the whole list, so the bound also holds for a sample without a rate
        // control.
        QVERIFY(*std::max_element(config->samplingRates.begin(), config->samplingRates.end()) <=
                200000);
    }

    // Every register bit of every control reaches a configuration byte that exists.
    void masksInsideBytes_data() { ratesBounded_data(); }
    // Walks the masks that each control of all three tab trees uses: numBits masks for a value
    // group, one per choice for any other group. Each used mask's OR and AND start offsets must
    // lie below confBytesLength.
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
    // Collects the default (getValue(0)) of each non-selector value parameter in protocol tab
    // order, with the names alongside. For every selector value from 0 to its max, the slot must
    // have an image, its parameterFlags must set no bit at or above the parameter count (with five
    // parameters, bits 5 and up stay clear), and its rules must accept the defaults.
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
            // A rule that throws fails the test with its message instead of escaping into the test
            // runner.
            try {
                QVERIFY(trial->rules[size_t(slot)].check(values, names));
            } catch (const TrialRuleException &e) {
                QFAIL(qPrintable(e.message));
            }
        }
    }

    // The rates the amplifiers run at, as their choices name them.
    void ratesAsNamed_data() { ratesBounded_data(); }
    // samplingRates.value() gives 0 past the list's end, so a control with more choices than rates
    // fails the comparison instead of reading out of range.
    void ratesAsNamed()
    {
        QFETCH(QString, name);
        auto config = parseSample(name);
        QVERIFY(config);
        for (const GroupConfig *g : groupsOf(config->getGuiConfig())) {
            if (g->fastFlags == GroupConfig::FlagsNotGiven)
                continue;
            for (int i = 0; i < g->componentCount; ++i)
                QCOMPARE(config->samplingRates.value(i), rateOfName(g->componentNames[i]));
        }
    }

    // A recording's header carries what the reader keys on: model, channels,
    // range and rate from the controls' information slots, oversampling, start time.
    void headerForTheReader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("oversampling");
        QTest::newRow("mira") << "mira_1ch" << "Mira" << "4";
        QTest::newRow("tessa") << "tessa_4ch" << "Tessa" << "";
    }
    // Builds the text the program would put in each information slot: the range control's last
    // choice, the rate control's choice 1, and for an oversampling button its choice's name
    // followed by ": enabled". The filled header is then read back and each key is compared with
    // what went in.
    void headerForTheReader()
    {
        QFETCH(QString, name);
        auto config = parseSample(name);
        QVERIFY(config);
        QMap<int, QString> infos;
        QString rangeName, rateName;
        // Stays 0 unless some control oversamples, which skips the numeric comparison at the end
        // for samples without oversampling.
        double factor = 0;
        for (const GroupConfig *g : groupsOf(config->getGuiConfig())) {
            const auto *radio = dynamic_cast<const RadioGroupConfig *>(g);
            if (radio && radio->isRange) {
                rangeName = g->componentNames.last();
                infos[g->infoNumber] = rangeName;
            } else if (radio && g->fastFlags != GroupConfig::FlagsNotGiven) {
                // value(1) gives an empty name when the control has fewer than two choices.
                rateName = g->componentNames.value(1);
                infos[g->infoNumber] = rateName;
            }
            // An oversampling switch shows in the header as its button's state.
            for (const GcfOversamplingItem_t &o : g->oversamplingItems) {
                QVERIFY2(dynamic_cast<const ButtonGroupConfig *>(g), qPrintable(g->name));
                infos[g->getInfoNumber(o.component)] = g->componentNames[o.component] + ": enabled";
                factor = o.factor;
            }
        }
        QVERIFY(!infos.contains(-1));
        const QMap<QString, QString> got = readHeader(config->header, infos);
        QTEST(got.value("model"), "model");
        QCOMPARE(got.value("channels"), QString::number(config->getCurrentChannelsCount()));
        QCOMPARE(got.value("range"), rangeName);
        QCOMPARE(got.value("rate"), rateName);
        QTEST(got.value("oversampling"), "oversampling");
        // For the one-channel row, which expects "4", the text must also equal the button's
        // oversampling factor as a number.
        if (factor > 0)
            QCOMPARE(got.value("oversampling").toDouble(), factor);
        QCOMPARE(got.value("time"), QString("01/02/2024 10:11:12.345"));
    }

    // RC estimation writes its parameters by their tags and applies protocol
    // 1 (triangle) and 2 (seal test): each tag sits on a parameter of its
    // kind, and each protocol uses the parameters it is given.
    void rcSetUps_data() { ratesBounded_data(); }
    // Checks each tagged protocol parameter: no tag appears twice, the holding tag sits on a
    // voltage-clamp parameter, periods and the pulse are in ms and amplitudes in mV on the others.
    // A tag's position among the parameters is its bit in parameterFlags, so a pulse parameter at
    // index 3 must have bit 3 set in parameterFlags[2] for protocol 2 to use it.
    void rcSetUps()
    {
        QFETCH(QString, name);
        if (name == "notfound")
            QSKIP("the fallback has no RC protocols");
        auto config = parseSample(name);
        QVERIFY(config);
        const TrialConfig *trial = config->getTrialConfig();
        const QList<GroupConfig *> parameters = parametersOf(*config);
        QMap<GcfRcTag_t, int> tagged;
        for (int i = 0; i < parameters.size(); ++i) {
            const GroupConfig *g = parameters[i];
            if (g->rcTag == GCF_RC_NONE)
                continue;
            QVERIFY2(!tagged.contains(g->rcTag), qPrintable(g->name));
            tagged[g->rcTag] = i;
            const QString unit = g->componentNames.value(0);
            switch (g->rcTag) {
            case GCF_RC_EST_HOLD:
                QVERIFY2(g->isVc, qPrintable(g->name));
                break;
            case GCF_RC_EST_PERIOD:
            case GCF_C_EST_PERIOD:
            case GCF_R_EST_PERIOD:
            case GCF_R_EST_PULSE:
                QVERIFY2(!g->isVc && unit == "ms", qPrintable(g->name));
                break;
            case GCF_C_EST_AMP:
            case GCF_R_EST_AMP:
                QVERIFY2(!g->isVc && unit == "mV", qPrintable(g->name));
                break;
            default:
                QFAIL(qPrintable("unexpected tag on " + g->name));
            }
        }
        QVERIFY(tagged.contains(GCF_RC_EST_HOLD));
        auto uses = [&](int slot, GcfRcTag_t tag) {
            return tagged.contains(tag) && ((trial->parameterFlags[size_t(slot)] >> tagged[tag]) & 1);
        };
        // A sample may share one period parameter between both estimates; each protocol must then
        // use that one instead of its own.
        const bool sharedPeriod = tagged.contains(GCF_RC_EST_PERIOD);
        QVERIFY(uses(1, GCF_RC_EST_HOLD) && uses(2, GCF_RC_EST_HOLD));
        if (config->noTriangular)
            QVERIFY(uses(1, GCF_C_EST_AMP) && uses(1, sharedPeriod ? GCF_RC_EST_PERIOD : GCF_C_EST_PERIOD));
        QVERIFY(uses(2, GCF_R_EST_AMP) && uses(2, GCF_R_EST_PULSE)
                && uses(2, sharedPeriod ? GCF_RC_EST_PERIOD : GCF_R_EST_PERIOD));
    }

    // Moves to the sample folder's parent so that the configuration lookup finds configs/ there,
    // and skips when the lookup resolves elsewhere. It then checks lookups by device version and
    // by serial (the serial lookup also reports the version), and that an unknown serial gives
    // notfound.ccf2.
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
        // Blank rows, such as the one after a final newline, are skipped; the base name of the
        // fourth field must have a source text, so "x.ccf2" needs src/x.txt.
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
    // After the SERIAL line come 2 × channels lines with a gain and an offset per range, then one
    // line of per-channel voltage offsets. For the four-channel sample, maxRangeIndex 1 means 2
    // ranges: 9 lines, the first 8 with 4 fields each and the last with 4.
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
        // Blank lines are dropped before counting, so a trailing newline adds no line.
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

// Generates main() with a QCoreApplication and no GUI; the moc include supplies the meta-object
// code for the Q_OBJECT class defined in this file.
QTEST_GUILESS_MAIN(TestSampleConfigs)
#include "tst_sampleconfigs.moc"
