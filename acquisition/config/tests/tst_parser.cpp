/*
 * Feeds configuration text to ConfigParser and checks the Config it produces. The status string is
 * "SUCCESS" or a single error message, alongside the configuration bytes, protocols, masks, trial
 * rules and settings it fills in. Text is parsed through parsePlain or parseScrambled from
 * helper_parse.h, and fixtures are read with readFixture. The error rows pin the exact wording of
 * each message, including its "on line: N" suffix, because the status is compared whole. Other
 * tests cover how blocks, repeated keywords, case, END and the end of the text affect what is
 * kept, and that separate parses can run on several threads at once.
 */
#include "helper_parse.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

#include <QtTest>

#include <thread>

using Bytes = std::vector<unsigned char>;

// Each slot is one test, and each _data slot supplies rows to the test of the same name.
class TstParser : public QObject
{
    Q_OBJECT

private slots:
    void scrambledFileParsesFully();
    void minimalBytes();
    void emptyFileSucceeds();
    void errors_data();
    void errors();
    void missingFileStatusAndLog();
    void parsingErrorIsLogged();
    void protocolArithmetic();
    void twoVchannelLines();
    void noProtocolZero();
    void protocolsBackToBack();
    void keywordCase();
    void tabSeparatedWordsAreOneKeyword();
    void header();
    void tcontrol_data();
    void tcontrol();
    void driverForms();
    void ioffsetMasks();
    void applyTrialForms();
    void trialRules();
    void endOfFileClosesBlocks_data();
    void endOfFileClosesBlocks();
    void endLineEndsParse();
    void laterConfbytesReplaces();
    void parallelParses();
};

void TstParser::scrambledFileParsesFully()
{
    const auto c = parseScrambled(readFixture("sample_config.txt"));
    QVERIFY(c);
    QCOMPARE(c->status, QString("SUCCESS"));

    QCOMPARE(c->driver.name, QString("TestAmp"));
    QCOMPARE(c->driver.ftdiInterface, 0);
    QCOMPARE(c->driver.extra, 3);
    // Sixteen configuration bytes, where only byte 0 = 0x80 and byte 15 = 0x03 are set; right
    // after a parse the base and working copies are equal.
    Bytes expected(16, 0);
    expected[0] = 0x80;
    expected[15] = 0x03;
    QCOMPARE(c->copyBaseBytes(), expected);
    QCOMPARE(c->copyWorkingBytes(), expected);
    QCOMPARE(c->samplingRates, QList<double>({1250, 5000}));
    QCOMPARE(c->triangularA, 0.5);
    QCOMPARE(c->triangularB, -0.002);
    QVERIFY(!c->noTriangular);
    QVERIFY(c->hasTemperatureControl);
    QCOMPARE(c->temperatureMin, 10);
    QCOMPARE(c->temperatureMax, 40);
    QVERIFY(c->calibrationFile && c->vholdSignAbs && c->debugPrint);
    QVERIFY(!c->autoCalibration && !c->frontEndResetDenoiser && !c->noiseReportShowVc);

    // Protocol 0 is active after the parse.
    const ProtocolRecord p0 = c->getActiveProtocol();
    QCOMPARE(p0.id, 0);
    QCOMPARE(p0.channelEndian, QString("big"));
    QCOMPARE(p0.syncWord, 0xAAAA5555u);
    QCOMPARE(p0.maxVal, 65535);
    QCOMPARE(p0.vcPosition, 5);
    QCOMPARE(p0.vcScale, 0.0625f);
    // The packet size follows the same product as in protocolArithmetic, here 2 × 6 × 8 + 4 = 100.
    QCOMPARE(c->getPacketSize(), 2 * 6 * 8 + 4);
    QCOMPARE(c->getCurrentChannelsCount(), 5);
    QCOMPARE(c->protocols[1].noDitherPosition, 17);
    QCOMPARE(c->protocols[1].noDitherChannels, 1);

    QCOMPARE(c->getIoffsetMasks().size(), 2);
    QCOMPARE(c->header, QString("Device: TestAmp\nChannels: $INFO1\n"));

    // The protocol tab's apply mask, pictures and rules.
    const TrialConfig *t = c->getTrialConfig();
    // A clearing-form apply mask: its and-mask clears 0x40 starting at byte 1, for protocol 0.
    QCOMPARE(t->applyMask.andMask, ~uint64_t(0x40));
    QCOMPARE(t->applyMask.andStart, 1u);
    QCOMPARE(int(t->applyMask.protocol), 0);
    QCOMPARE(t->images[1], QString("step.png"));
    QCOMPARE(t->parameterFlags[1], 3);
    QCOMPARE(t->rules[1].count(), 2);
    QCOMPARE(t->rules[1].at(0)->leftText, QString("p1-p0"));
    // Slot 1 holds two rules; values {0, 100} pass, while {0, 500} break a rule, and check throws
    // TrialRuleException instead of returning false.
    QVERIFY(t->rules[1].check({0, 100}, {"vhold", "vstep"}));
    QVERIFY_EXCEPTION_THROWN(t->rules[1].check({0, 500}, {"vhold", "vstep"}), TrialRuleException);

    // The GUI trees are there (their keywords have their own test).
    QCOMPARE(c->getGuiConfig()->tabs.size(), 1);
    QCOMPARE(c->getGuiConfig()->tabs[0]->groups.size(), 4);
    QCOMPARE(t->tabs.size(), 1);
    QVERIFY(t->mainTrialParam);
    QCOMPARE(c->maxRangeIndex, 1);

    // The plain text parses to the same status.
    QCOMPARE(parsePlain(readFixture("sample_config.txt"))->status, QString("SUCCESS"));
}

void TstParser::minimalBytes()
{
    // confbytes 4 creates four zero bytes, confinit 2 0x1F sets byte 2, and with no protocol the
    // packet size stays 0.
    const auto c = parseScrambled("confbytes 4\nconfinit 2 0x1F\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->copyBaseBytes(), (Bytes{0, 0, 0x1F, 0}));
    QCOMPARE(c->copyWorkingBytes(), (Bytes{0, 0, 0x1F, 0}));
    QCOMPARE(c->getPacketSize(), 0);
}

void TstParser::emptyFileSucceeds()
{
    // Empty text is a valid configuration with no bytes and no packets.
    const auto c = parseScrambled("");
    QCOMPARE(c->status, QString("SUCCESS"));
    QVERIFY(!c->hasConfBytes());
    QCOMPARE(c->getPacketSize(), 0);
}

void TstParser::errors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");

    // Argument counts.
    QTest::newRow("confbytes exact") << "confbytes 2 3" << "confbytes keyword expects exactly 1 parameter: 2 found on line: 1";
    QTest::newRow("calibrationfile exact 0") << "calibrationfile x" << "calibrationfile keyword expects exactly 0 parameters: 1 found on line: 1";
    QTest::newRow("resttrial") << "resttrial" << "resttrial keyword expects exactly 1 parameter: 0 found on line: 1";
    QTest::newRow("triangular") << "triangular 1" << "triangular keyword expects exactly 2 parameters: 1 found on line: 1";
    // driver accepts one to three arguments, so both zero and four are refused.
    QTest::newRow("driver none") << "driver" << "driver keyword expects 1, 2 or 3 parameters: 0 found on line: 1";
    QTest::newRow("driver four") << "driver a 1 2 3" << "driver keyword expects 1, 2 or 3 parameters: 4 found on line: 1";
    QTest::newRow("trialimage") << "trialimage 1 a" << "trialimage keyword expects exactly 3 parameters: 2 found on line: 1";
    QTest::newRow("protocol") << "protocol 0 1" << "protocol keyword expects exactly 1 parameter: 2 found on line: 1";
    QTest::newRow("channels") << "protocol 0\nchannels 1 2" << "channels keyword expects exactly 1 parameter: 2 found on line: 2";
    QTest::newRow("vchannel") << "protocol 0\nvchannel 0 0 1" << "vchannel keyword expects exactly 4 parameters: 3 found on line: 2";
    QTest::newRow("nodithchannel") << "protocol 0\nnodithchannel" << "nodithchannel keyword expects exactly 1 parameter: 0 found on line: 2";
    // The message gives the keyword in lower case, since keywords match regardless of case (see
    // keywordCase).
    QTest::newRow("keyword in lower case") << "ConfBytes" << "confbytes keyword expects exactly 1 parameter: 0 found on line: 1";

    // Argument values.
    QTest::newRow("driver interface") << "driver x 2" << "0 or 1 expected but 2 found on line: 1";
    QTest::newRow("driver interface not a number") << "driver x 0x1" << "0 or 1 expected but 0x1 found on line: 1";
    // confmask needs numbits earlier in the ioffset block.
    QTest::newRow("ioffset without numbits") << "ioffset\nconfmask 0 1 2" << "ioffset num bits are required on line: 2";
    // A fourth confmask argument, when present, must be 0; the third applytrial argument follows
    // the same rule.
    QTest::newRow("ioffset zero") << "ioffset\nnumbits 1\nconfmask 0 1 2 3" << "0 expected but 3 found on line: 3";
    QTest::newRow("applytrial zero") << "applytrial 1 2 5" << "0 expected but 5 found on line: 1";
    // The message shows the rule with its spaces removed, "x1<2" from "x1 < 2".
    QTest::newRow("rule syntax") << "trialrule 3 x1 < 2" << "trial rule \"x1<2\" has an incorrect syntax on line: 1";
    QTest::newRow("rule with two bounds") << "trialrule 3 0<p0<10" << "trial rule \"0<p0<10\" has an incorrect syntax on line: 1";
    QTest::newRow("empty rule") << "trialrule 3" << "trial rule \"\" has an incorrect syntax on line: 1";
    // confbytes 4 allows indices 0 to 3, so 4 and -1 fall outside; with no confbytes no index is
    // valid.
    QTest::newRow("confinit past the end") << "confbytes 4\nconfinit 4 1" << "Out of bounds exception";
    QTest::newRow("confinit negative") << "confbytes 4\nconfinit -1 1" << "Out of bounds exception";
    QTest::newRow("confinit without bytes") << "confinit 0 1" << "Out of bounds exception";
    // 4294967297 = 2^32 + 1 is refused rather than being cut to 32 bits and read as index 1.
    QTest::newRow("confinit beyond 32 bits") << "confbytes 4\nconfinit 4294967297 1" << "Out of bounds exception";

    // Conversions: with the line suffix only for triangular and the driver's third argument.
    QTest::newRow("triangular real") << "triangular 1.5 abc" << "double expected but \"abc\" found on line: 1";
    QTest::newRow("driver extra") << "driver a 1 x" << "int expected but \"x\" found on line: 1";
    QTest::newRow("fs real") << "fs abc" << "double expected but \"abc\" found";
    QTest::newRow("channels int") << "protocol 0\nchannels x" << "int expected but \"x\" found";
    // syncword is unsigned, so -1 fails the conversion.
    QTest::newRow("syncword unsigned") << "protocol 0\nsyncword -1" << "Unsigned Long Long expected but \"-1\" found";
    // confbytes takes only decimal, so "0X10" is refused, while the driver's third argument
    // accepts "0x10".
    QTest::newRow("confbytes int") << "confbytes 0X10" << "int expected but \"0X10\" found";
    QTest::newRow("trialimage flags") << "trialimage 1 a.png b" << "int expected but \"b\" found";

    // Line numbers count comment and blank-only lines, never empty ones.
    QTest::newRow("line counting") << "# comment\n\n   \n\nconfbytes 2 3" << "confbytes keyword expects exactly 1 parameter: 2 found on line: 3";
    // CRLF endings add no lines and add nothing to the argument count.
    QTest::newRow("CRLF lines") << "# c\r\nfs 1\r\nconfbytes 2 3\r\n" << "confbytes keyword expects exactly 1 parameter: 2 found on line: 3";

    // Values from the file that would reach outside their tables.
    QTest::newRow("protocol 10") << "protocol 10" << "Expected 1st argument in interval [0, 9] for keyword protocol; found: 10 on line: 1";
    QTest::newRow("protocol -1") << "protocol -1" << "Expected 1st argument in interval [0, 9] for keyword protocol; found: -1 on line: 1";
    QTest::newRow("huge confbytes") << "confbytes 100000" << "Expected 1st argument in interval [0, 65536] for keyword confbytes; found: 100000 on line: 1";
    QTest::newRow("negative confbytes") << "confbytes -4" << "Expected 1st argument in interval [0, 65536] for keyword confbytes; found: -4 on line: 1";
    QTest::newRow("numbits too many") << "ioffset\nnumbits 65" << "Expected 1st argument in interval [0, 64] for keyword numbits; found: 65 on line: 2";
    QTest::newRow("numbits negative") << "ioffset\nnumbits -1" << "Expected 1st argument in interval [0, 64] for keyword numbits; found: -1 on line: 2";
    // The confmask index runs from 0 to numbits − 1: two bits allow 0 and 1, and numbits 0 gives
    // [0, -1], so every index fails.
    QTest::newRow("confmask index") << "ioffset\nnumbits 2\nconfmask 2 1 0" << "Expected 1st argument in interval [0, 1] for keyword confmask; found: 2 on line: 3";
    QTest::newRow("confmask without bits") << "ioffset\nnumbits 0\nconfmask 0 1 0" << "Expected 1st argument in interval [0, -1] for keyword confmask; found: 0 on line: 3";
    // Trial image and rule slots run from 0 to 127.
    QTest::newRow("trialimage slot") << "trialimage 128 a.png 1" << "Expected 1st argument in interval [0, 127] for keyword trialimage; found: 128 on line: 1";
    QTest::newRow("trialrule slot") << "trialrule -1 p0<1" << "Expected 1st argument in interval [0, 127] for keyword trialrule; found: -1 on line: 1";
    // A rate no amplifier has, that recordings could not size or time by.
    const QString rate = "Expected a sampling rate in interval [1, 100000000] Hz for keyword fs; found: %1 on line: 2";
    QTest::newRow("fs 1e-300") << "fs 10000\nfs 1e-300" << rate.arg("1e-300");
    QTest::newRow("fs 0") << "fs 10000\nfs 0" << rate.arg("0");
    QTest::newRow("fs negative") << "fs 10000\nfs -10000" << rate.arg("-10000");
    QTest::newRow("fs below 1 Hz") << "fs 10000\nfs 0.999" << rate.arg("0.999");
    QTest::newRow("fs above 100 MHz") << "fs 10000\nfs 100000001" << rate.arg("100000001");
    QTest::newRow("fs 2e28") << "fs 10000\nfs 2e28" << rate.arg("2e28");
    QTest::newRow("fs 1e300") << "fs 10000\nfs 1e300" << rate.arg("1e300");
    // inf and nan fail as conversions, before any range check.
    QTest::newRow("fs inf") << "fs 10000\nfs inf" << "double expected but \"inf\" found";
    QTest::newRow("fs nan") << "fs 10000\nfs nan" << "double expected but \"nan\" found";
    // A recording runs at a rate times the oversampling factor in force, whichever
    // the user chooses: the factor is refused on its line, whether fs comes first or after.
    const QString group = "tab Main\nparam Oversampling\ntype check\noversampling 0 %1\n";
    const QString factor = "Expected an oversampling factor that keeps the sampling rate in interval [1, 100000000] Hz "
                           "for keyword oversampling; found: %1 for fs %2 on line: %3";
    QTest::newRow("oversampling above 100 MHz") << "fs 100000000\n" + group.arg("4") << factor.arg("4", "100000000", "5");
    QTest::newRow("oversampling 1e30") << "fs 10000\n" + group.arg("1e30") << factor.arg("1e30", "10000", "5");
    // 1 Hz × 0.5 = 0.5 Hz, which is below 1 Hz.
    QTest::newRow("oversampling below 1 Hz") << "fs 1\n" + group.arg("0.5") << factor.arg("0.5", "1", "5");
    QTest::newRow("oversampling 0") << "fs 10000\n" + group.arg("0") << factor.arg("0", "10000", "5");
    QTest::newRow("oversampling negative") << "fs 10000\n" + group.arg("-4") << factor.arg("-4", "10000", "5");
    QTest::newRow("fs after oversampling") << group.arg("4") + "fs 10000\nfs 50000000" << factor.arg("4", "50000000", "4");
    // 25000000 × 4 = 1e8 sits exactly on the inclusive upper bound, and 1 × 4 = 4 Hz is also in
    // range, so the parse succeeds.
    QTest::newRow("oversampling to 100 MHz") << "fs 1\nfs 25000000\n" + group.arg("4") + "fs 10000" << "SUCCESS";
    // Until a rate is chosen the meter's starting rate is in force, fs lines or none.
    const QString starting = "Expected an oversampling factor that keeps the sampling rate in interval [1, 100000000] Hz "
                             "for keyword oversampling; found: %1 for the starting rate of 1000 Hz on line: 4";
    QTest::newRow("oversampling 1e30 without fs") << group.arg("1e30") << starting.arg("1e30");
    QTest::newRow("oversampling 0 without fs") << group.arg("0") << starting.arg("0");
    // 0.0005 × 1000 = 0.5 Hz is refused at the start, even though the later fs 10000000 would give
    // 5000 Hz.
    QTest::newRow("oversampling below 1 Hz at the start") << group.arg("0.0005") + "fs 10000000" << starting.arg("0.0005");

    // Lines too short to use.
    QTest::newRow("fs without rate") << "fs" << "fs keyword expects at least 1 parameter: 0 found on line: 1";
    QTest::newRow("applytrial short") << "applytrial 1" << "applytrial keyword expects at least 2 parameters: 1 found on line: 1";
    QTest::newRow("trialrule without slot") << "trialrule" << "trialrule keyword expects at least 1 parameter: 0 found on line: 1";
    QTest::newRow("numbits without value") << "ioffset\nnumbits" << "numbits keyword expects at least 1 parameter: 0 found on line: 2";
    QTest::newRow("confmask short") << "ioffset\nnumbits 1\nconfmask 0 1" << "confmask keyword expects at least 3 parameters: 2 found on line: 3";
}

void TstParser::errors()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    QCOMPARE(parseScrambled(text)->status, status);
}

void TstParser::missingFileStatusAndLog()
{
    // A missing file gives a debug log line and a status that names the configs folder.
    QTest::ignoreMessage(QtDebugMsg, "Config file load error: /nonexistent/dir/a.ccf2");
    ConfigParser parser("/nonexistent/dir/a.ccf2");
    // parse() returns a pointer that the test wraps in unique_ptr so the Config is freed.
    const std::unique_ptr<Config> c(parser.parse());
    QCOMPARE(c->status, QString("Config file /nonexistent/dir/a.ccf2 not found in Corvida/configs folder"));
}

void TstParser::parsingErrorIsLogged()
{
    // A parse error is logged at debug level with a prefix, using the same text as the status.
    QTest::ignoreMessage(QtDebugMsg, "Config file parsing error: resttrial keyword expects exactly 1 parameter: 0 found on line: 1");
    QCOMPARE(parsePlain("resttrial")->status, QString("resttrial keyword expects exactly 1 parameter: 0 found on line: 1"));
}

void TstParser::protocolArithmetic()
{
    // 18 channels × 2 bytes × 16 samples + 4 sync bytes = 580; one vchannel leaves 17 current
    // channels, and header adds "x\n".
    const auto c = parseScrambled("protocol 0\nchannels 18\nchannelbytes 2\nsyncbytes 4\nsyncevery 16\n"
                                  "vchannel 0 0 65535 0.25\nheader x\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->getPacketSize(), 580);
    QCOMPARE(c->getVcChannelsCount(), 1);
    QCOMPARE(c->getCurrentChannelsCount(), 17);
    QCOMPARE(c->getNoDitheringChannelsCount(), 0);
    QCOMPARE(c->header, QString("x\n"));
}

void TstParser::twoVchannelLines()
{
    // A second vchannel line raises the count to 2 and overwrites position, bounds and scale; 18 −
    // 2 − 1 nodith channel = 15 current channels.
    const auto c = parsePlain("protocol 0\nchannels 18\nvchannel 0 0 10 1\nvchannel 3 5 20 0.5\nnodithchannel 17\n");
    const ProtocolRecord p = c->getActiveProtocol();
    QCOMPARE(p.vcChannels, 2);
    QCOMPARE(p.vcPosition, 3);
    QCOMPARE(p.vcLow, 5);
    QCOMPARE(p.vcHigh, 20);
    QCOMPARE(p.vcScale, 0.5f);
    QCOMPARE(c->getCurrentChannelsCount(), 15);
}

void TstParser::noProtocolZero()
{
    // Accepted here; the link refuses to decode such a layout.
    const auto c = parsePlain("protocol 2\nchannels 4\nchannelbytes 2\nsyncevery 1\n");
    // Only protocol 2 is defined, while the counts read protocol 0, which stays empty, so every
    // count is 0.
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->getPacketSize(), 0);
    QCOMPARE(c->getChannelsCount(), 0);
    QCOMPARE(c->getCurrentChannelsCount(), 0);
    QCOMPARE(c->protocols[2].id, 2);
}

void TstParser::protocolsBackToBack()
{
    // A protocol line starts a new block; fs after protocol 0 still goes into samplingRates, and
    // the channel count comes from protocol 0.
    const auto c = parsePlain("protocol 1\nchannels 3\nprotocol 0\nchannels 2\nfs 10\n");
    QCOMPARE(c->protocols[1].channels, 3);
    QCOMPARE(c->protocols[0].channels, 2);
    QCOMPARE(c->samplingRates.size(), 1);
    QCOMPARE(c->getChannelsCount(), 2);
}

void TstParser::keywordCase()
{
    // Keyword matching ignores case, but the header text keeps its own case.
    const auto c = parsePlain("ConfBytes 4\nCONFINIT 0 1\nPROTOCOL 0\nChannels 3\nHeader Mixed Case\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->confBytesLength(), 4);
    QCOMPARE(c->getChannelsCount(), 3);
    QCOMPARE(c->header, QString("Mixed Case\n"));
}

void TstParser::tabSeparatedWordsAreOneKeyword()
{
    // Only spaces split words, so "confbytes\t4" is one unknown keyword; like "mystery" it is
    // ignored, no bytes are set, and the parse still succeeds.
    const auto c = parsePlain("confbytes\t4\nmystery 1 2\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QVERIFY(!c->hasConfBytes());
}

void TstParser::header()
{
    // Header words are rejoined with single spaces, text after '#' is dropped, a bare header adds
    // an empty line, and each header line ends with "\n".
    const auto c = parsePlain("header Channel: 1\nheader a    b # note\nheader\n");
    QCOMPARE(c->header, QString("Channel: 1\na b\n\n"));
}

void TstParser::tcontrol_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    // Only exactly two arguments set the bounds; any other count gives -10 and 50, and a later
    // bare tcontrol resets them to those values.
    QTest::newRow("none") << "tcontrol" << -10 << 50;
    QTest::newRow("one") << "tcontrol 5" << -10 << 50;
    QTest::newRow("two") << "tcontrol 10 40" << 10 << 40;
    QTest::newRow("three") << "tcontrol 10 40 5" << -10 << 50;
    QTest::newRow("reset by a later line") << "tcontrol 10 40\ntcontrol" << -10 << 50;
}

void TstParser::tcontrol()
{
    QFETCH(QString, line);
    QFETCH(int, min);
    QFETCH(int, max);
    const auto c = parsePlain(line);
    QCOMPARE(c->status, QString("SUCCESS"));
    QVERIFY(c->hasTemperatureControl);
    QCOMPARE(c->temperatureMin, min);
    QCOMPARE(c->temperatureMax, max);
}

void TstParser::driverForms()
{
    // A later driver line replaces the whole record, and the one-argument form gives interface 1
    // and extra 2.
    auto c = parsePlain("driver first 0 7\ndriver second\n");
    QCOMPARE(c->getDriver().name, QString("second"));
    QCOMPARE(c->getDriver().ftdiInterface, 1);
    QCOMPARE(c->getDriver().extra, 2);
    // The third argument accepts hex: 0x10 becomes 16.
    c = parsePlain("driver dev 1 0x10\n");
    QCOMPARE(c->getDriver().extra, 16);
}

void TstParser::ioffsetMasks()
{
    // numbits 3 yields three masks even though there are only two confmask lines; the fs line
    // after the block is still parsed.
    const auto c = parsePlain("confbytes 8\nioffset\nnumbits 3\nconfmask 0 0x10 5\nconfmask 1 0x10 5 0 3\nfs 1\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->samplingRates.size(), 1);
    const QList<CONF_MASK> masks = c->getIoffsetMasks();
    QCOMPARE(masks.size(), 3);
    QCOMPARE(masks[0].orMask, uint64_t(0x10));
    QCOMPARE(masks[0].orStart, 5u);
    QCOMPARE(masks[0].andMask, ~uint64_t(0));
    QCOMPARE(int(masks[0].protocol), 255);
    QCOMPARE(masks[1].orMask, uint64_t(0));
    QCOMPARE(masks[1].andMask, ~uint64_t(0x10));
    QCOMPARE(masks[1].andStart, 5u);
    QCOMPARE(int(masks[1].protocol), 3);
    QVERIFY(!masks[1].clearForm);
    QCOMPARE(masks[2].length, 0u);  // a bit without a line stays neutral
    for (int i = 0; i < 2; ++i)
        QCOMPARE(masks[i].length, 8u);

    // Applied: the first sets bit 4 of byte 5, the second clears it.
    c->applySingleMask(masks[0]);
    QCOMPARE(c->copyWorkingBytes()[5], 0x10);
    c->applySingleMask(masks[1]);
    QCOMPARE(c->copyWorkingBytes()[5], 0x00);

    // Clearing form with four arguments: no protocol; indices are plain decimal.
    const auto d = parsePlain("ioffset\nnumbits 1\nconfmask 0x0 0xFF 2 0\n");
    QCOMPARE(int(d->getIoffsetMasks()[0].protocol), 255);
    QCOMPARE(d->getIoffsetMasks()[0].andMask, ~uint64_t(0xFF));
}

void TstParser::applyTrialForms()
{
    // The two-argument form sets bits at byte 3 and has no protocol (255).
    auto c = parsePlain("applytrial 0x0100 3");
    CONF_MASK m = c->getTrialConfig()->applyMask;
    QCOMPARE(m.orMask, uint64_t(0x100));
    QCOMPARE(m.orStart, 3u);
    QCOMPARE(m.andMask, ~uint64_t(0));
    QCOMPARE(m.length, 8u);
    // With a third argument of 0 and a fourth, the mask becomes a clearing mask tied to protocol
    // 2.
    c = parsePlain("applytrial 0x0100 3 0 2");
    m = c->getTrialConfig()->applyMask;
    QCOMPARE(m.orMask, uint64_t(0));
    QCOMPARE(m.andMask, ~uint64_t(0x100));
    QCOMPARE(m.andStart, 3u);
    QCOMPARE(int(m.protocol), 2);
    // A three-argument form has no protocol.
    c = parsePlain("applytrial 1 3 0");
    QCOMPARE(int(c->getTrialConfig()->applyMask.protocol), 255);
}

void TstParser::trialRules()
{
    // Rules are stored without spaces and in order per slot, and the "in{...}" form is accepted;
    // trialimage reads the flags 0b111 as 7.
    const auto c = parsePlain("trialrule 2 p0 < 5\ntrialrule 3 p0 + p1 < 100\ntrialrule 3 p2in{1,2}\n"
                              "trialimage 3 step.png 0b111\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    const TrialConfig *t = c->getTrialConfig();
    QCOMPARE(t->rules[2].count(), 1);
    QCOMPARE(t->rules[2].at(0)->leftText + t->rules[2].at(0)->op + t->rules[2].at(0)->rightText, QString("p0<5"));
    QCOMPARE(t->rules[3].count(), 2);
    QCOMPARE(t->rules[3].at(0)->leftText, QString("p0+p1"));
    QCOMPARE(t->images[3], QString("step.png"));
    QCOMPARE(t->parameterFlags[3], 7);
}

void TstParser::endOfFileClosesBlocks_data()
{
    QTest::addColumn<QString>("text");
    // Each text ends inside an open block with no closing line; 4 channels × 2 bytes × 2 samples
    // with no sync bytes = 16.
    QTest::newRow("protocol block") << "protocol 0\nchannels 4\nchannelbytes 2\nsyncevery 2";
    QTest::newRow("protocol line last") << "confbytes 2\nprotocol 0";
    QTest::newRow("ioffset masks") << "ioffset\nnumbits 2\nconfmask 0 1 0";
    // numbits 2 gives two masks whether or not confmask lines follow.
    QTest::newRow("numbits last") << "ioffset\nnumbits 2";
    QTest::newRow("ioffset last") << "ioffset";
}

void TstParser::endOfFileClosesBlocks()
{
    QFETCH(QString, text);
    const auto c = parseScrambled(text);
    QCOMPARE(c->status, QString("SUCCESS"));
    if (text.startsWith("protocol 0\nchannels")) {
        QCOMPARE(c->getPacketSize(), 16);
        QCOMPARE(c->getChannelsCount(), 4);
    }
    if (text.contains("numbits"))
        QCOMPARE(c->getIoffsetMasks().size(), 2);
}

void TstParser::endLineEndsParse()
{
    // Lines after END are never parsed, so the bad confbytes line causes no error and only one
    // rate is kept.
    const auto c = parsePlain("fs 1\nEND\nconfbytes 2 3\n");
    QCOMPARE(c->status, QString("SUCCESS"));
    QCOMPARE(c->samplingRates.size(), 1);
}

void TstParser::laterConfbytesReplaces()
{
    // The second confbytes replaces both arrays with two zero bytes, dropping the 9 set by
    // confinit.
    const auto c = parsePlain("confbytes 4\nconfinit 0 9\nconfbytes 2\n");
    QCOMPARE(c->copyBaseBytes(), (Bytes{0, 0}));
    QCOMPARE(c->copyWorkingBytes(), (Bytes{0, 0}));
}

void TstParser::parallelParses()
{
    // The fixture is read once and only read by the threads; each thread writes only its own slot
    // of results, and joining before the checks makes the writes visible.
    const QString text = readFixture("sample_config.txt");
    std::vector<std::thread> threads;
    std::vector<QString> results(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n) {
                const auto c = parsePlain(text);
                results[size_t(i)] = c->status + QString::number(c->getPacketSize());
            }
        });
    for (auto &t : threads)
        t.join();
    for (const QString &r : results)
        QCOMPARE(r, QString("SUCCESS100"));
}

QTEST_GUILESS_MAIN(TstParser)
#include "tst_parser.moc"
