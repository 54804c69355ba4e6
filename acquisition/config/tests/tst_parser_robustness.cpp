/*
 * Feeds the configuration parser with inputs built from a fixture file: truncated plain text,
 * truncated scrambled bytes, random bytes, random keyword lines and lightly edited copies of the
 * fixture. Each result goes through exercise. It requires a Config with a non-empty status, and a
 * successful one must survive the calls the dock and the link make. The fixture text, the keyword
 * vocabulary and one seeded generator are shared by all slots. QtTest runs initTestCase first, so
 * these are ready before any case uses them.
 */
#include "helper_parse.h"

#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"

#include <QRandomGenerator>
#include <QtTest>

// Random, truncated and mangled files: every parse must end in a status,
// without a crash or a hang, and a successful result must be usable.
class TstParserRobustness : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void truncatedPlain();
    void truncatedScrambled();
    void randomBytes();
    void keywordSoup();
    void mangledLines();

private:
    void exercise(const std::unique_ptr<Config> &c, const QString &what);
    QString sample;
    QStringList vocabulary;
    // A fixed seed makes every run produce the same cuts, files and edits, so a failure can be
    // replayed from the label it prints.
    QRandomGenerator rng{20240611};
};

void TstParserRobustness::initTestCase()
{
    // The tests print a debug line for every failed parse; keep the log readable.
    QLoggingCategory::setFilterRules("*.debug=false");
    sample = readFixture("sample_config.txt");
    QVERIFY(!sample.isEmpty());
    // The keywords that keywordSoup combines at random, including the END and # markers.
    vocabulary = QStringList{
        "confbytes", "confinit", "driver", "triangular", "calibrationfile", "fs", "tab", "trialtab",
        "halverncustomprotocoltab", "halverncustomprotocolf20tab", "halverncustomprotocolreduxtab", "trials",
        "resttrial", "protocol", "ioffset", "applytrial", "trialimage", "trialrule", "header", "tcontrol",
        "autocalibration", "channels", "channelbytes", "syncbytes", "syncevery", "syncword", "vchannel",
        "nodithchannel", "numbits", "confmask", "invisible", "param", "type", "number", "names", "info",
        "fastflag", "range", "default", "minparam", "trialparam", "voffsum", "delegate", "constantcontrol",
        "vccapcontrol", "oversampling", "compensation", "reset", "resetcompensation", "insertionpulse",
        "halverncustomprotocolparam", "halverncustomprotocolf20param", "halverncustomprotocolreduxparam",
        "maintrialparam", "isvc", "isconstant", "rcesthold", "END", "#"};
}

void TstParserRobustness::exercise(const std::unique_ptr<Config> &c, const QString &what)
{
    // A failed QVERIFY2 returns from exercise, and the label names the input that caused it.
    QVERIFY2(c, qPrintable(what));
    QVERIFY2(!c->status.isEmpty(), qPrintable(what));
    // A parse that reports an error has done its job here; only a SUCCESS result has to be usable
    // afterwards.
    if (c->status != QLatin1String("SUCCESS"))
        return;
    // What the dock and the link do with a parsed configuration.
    std::vector<CONF_MASK> masks;
    for (GuiConfig *tree : std::initializer_list<GuiConfig *>{c->getGuiConfig(), c->getTrialConfig(),
                                                              c->getCustomProtocolConfig()}) {
        for (TabConfig *tab : tree->tabs)
            for (GroupConfig *group : tab->groups)
                for (int i = 0; i < group->componentCount && i < GroupConfig::MaskCount; ++i)
                    masks.push_back(group->masks[size_t(i)]);
    }
    // The trial apply mask goes in last, and the whole list is applied in one call; the ioffset
    // masks are then applied one at a time.
    masks.push_back(c->getTrialConfig()->applyMask);
    c->applyMask(masks);
    for (const CONF_MASK &m : c->getIoffsetMasks())
        c->applySingleMask(m);
    // Applying masks must not change the length of the working bytes relative to the base bytes.
    QCOMPARE(c->copyWorkingBytes().size(), c->copyBaseBytes().size());
    for (int k = 0; k < Config::ProtocolCount; ++k)
        c->selectProtocol(k);
    (void)c->getCurrentChannelsCount();
    // Every rule is checked against three values named a, b and c; a TrialRuleException is an
    // accepted outcome, but any other exception escapes and fails the test.
    for (const TrialRules &rules : c->getTrialConfig()->rules) {
        try {
            rules.check(std::vector<double>(3, 1.0), {"a", "b", "c"});
        } catch (const TrialRuleException &) {
        }
    }
}

void TstParserRobustness::truncatedPlain()
{
    // At every line end and at random characters.
    QList<int> cuts;
    // Cuts just before and just after each newline: for "ab\ncd" this gives 2 and 3.
    for (int i = 0; i < sample.size(); ++i)
        if (sample.at(i) == QLatin1Char('\n'))
            cuts << i << i + 1;
    for (int i = 0; i < 200; ++i)
        cuts << rng.bounded(sample.size() + 1);
    for (int cut : cuts)
        exercise(parsePlain(sample.left(cut)), QString("cut at %1").arg(cut));
}

void TstParserRobustness::truncatedScrambled()
{
    // The scrambled form is written to a temporary .ccf2 file and read through ConfigParser from
    // its path, not through parsePlain.
    const QByteArray bytes = utils::encrypt(sample);
    for (int i = 0; i < 60; ++i) {
        const int cut = rng.bounded(bytes.size() + 1);
        QTemporaryDir dir;
        QFile f(dir.filePath("t.ccf2"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes.left(cut));
        f.close();
        ConfigParser parser(f.fileName());
        exercise(std::unique_ptr<Config>(parser.parse()), QString("scrambled cut at %1").arg(cut));
    }
}

void TstParserRobustness::randomBytes()
{
    for (int i = 0; i < 60; ++i) {
        // The length runs from 0 to 3999 bytes, so an empty file is among the possible inputs.
        QByteArray bytes(rng.bounded(4000), Qt::Uninitialized);
        for (char &b : bytes)
            b = char(rng.bounded(256));
        QTemporaryDir dir;
        QFile f(dir.filePath("r.ccf2"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        ConfigParser parser(f.fileName());
        exercise(std::unique_ptr<Config>(parser.parse()), QString("random file %1").arg(i));
    }
}

void TstParserRobustness::keywordSoup()
{
    const QStringList arguments{"0", "1", "2", "7", "15", "16", "255", "256", "-1", "65536", "0x", "0xFFFFFFFF",
                                "0b101", "1e9", "2147483648", "18446744073709551615", "abc", "0", "ch_sel",
                                "zap", "invisible", "radio", "value", "check", "button", "zapbutton", "p0<p1",
                                "p0in{1,2}", "(((p0", "nA", "\\s", "1.5", "-0"};
    for (int file = 0; file < 300; ++file) {
        QStringList lines;
        // Odd-numbered files open with three fixed lines, so the random lines are also tried after
        // a header that sets bytes, protocol and channels.
        if (file % 2)
            lines << "confbytes 16" << "protocol 0" << "channels 3";
        const int count = rng.bounded(60);
        for (int l = 0; l < count; ++l) {
            QStringList words{vocabulary.at(rng.bounded(vocabulary.size()))};
            const int args = rng.bounded(7);
            for (int a = 0; a < args; ++a)
                words << arguments.at(rng.bounded(arguments.size()));
            lines << words.join(' ');
        }
        // The lines are joined with " | " in the label, so a failing file reads on a single log
        // line.
        exercise(parsePlain(lines.join('\n')), lines.join(" | "));
    }
}

void TstParserRobustness::mangledLines()
{
    const QStringList lines = sample.split('\n');
    for (int i = 0; i < 200; ++i) {
        QStringList copy = lines;
        // Makes one to four edits, and stops early if the removals empty the list.
        const int edits = 1 + rng.bounded(4);
        for (int e = 0; e < edits && !copy.isEmpty(); ++e) {
            const int at = rng.bounded(copy.size());
            switch (rng.bounded(4)) {
            case 0: copy.removeAt(at); break;
            case 1: copy.insert(at, copy.at(rng.bounded(copy.size()))); break;
            case 2: copy.swapItemsAt(at, rng.bounded(copy.size())); break;
            // Keeps the first one to three space-separated words, e.g. section(' ', 0, 1) turns
            // "fs 10 20" into "fs 10".
            default: copy[at] = copy.at(at).section(' ', 0, rng.bounded(3)); break;
            }
        }
        exercise(parsePlain(copy.join('\n')), copy.join(" | "));
    }
}

QTEST_GUILESS_MAIN(TstParserRobustness)
#include "tst_parser_robustness.moc"
