/*
 * Turns the lines of a device configuration file into a Config object using a grammar in which
 * each line starts with a keyword. parse loads the lines unless parseText preset them, primes the
 * first line with getNextLine and runs parseLines. parseLines dispatches on the keyword and hands
 * whole blocks to parseProtocol, parseIoffset and the GUI reader. Each block reader returns with
 * currentLine, keyword and lineNumber on the first line it does not handle, so its caller examines
 * that line next. Errors are thrown as MessageException with the line number appended, and parse
 * catches them and stores the message as the config's status. The check helpers enforce argument
 * counts, numeric intervals and usable sampling rates.
 */
#include "acquisition/config/ConfigParser.h"

#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/Converters.h"
#include "acquisition/config/GuiConfig.h"
#include "acquisition/config/TrialRules.h"
#include "common/pipeline/SamplingRate.h"

#include <QDebug>
#include <QLocale>

#include <functional>

namespace {

// Sentinel that getNextLine stores in currentLine once no lines remain. Every reading loop stops
// on it.
const QString kEnd = QStringLiteral("END");

// The rates a recording may have, as the errors name them.
QString rateInterval()
{
    return QStringLiteral("in interval ") + samplingrate::intervalText();
}

// Build a register assignment from "value start [0 [protocol]]" starting at tokens[first].
CONF_MASK parseMaskArguments(const QStringList &tokens, int first, int args,
                             const std::function<void(const QString &)> &zeroError)
{
    // args counts the tokens from tokens[first] to the end of the line. Fewer than three form an
    // OR assignment; three or more form an AND assignment whose third token must be 0. Example:
    // "confmask 2 15 8 0 1" is read from index 2 with args 4, giving andMask ~15 at start 8, empty
    // OR fields and protocol 1. With only "15 8 0" the protocol is 255, and tokens past the fourth
    // are ignored and also leave 255.
    CONF_MASK mask;
    const QString value = tokens.at(first);
    const QString start = tokens.at(first + 1);
    if (args < 3) {
        mask.orMask = utils::stringToULong(value);
        mask.orStart = utils::stringToUInt(start);
    } else {
        const QString zero = tokens.at(first + 2);
        // Both callers pass a lambda that throws with the current line number, so a third token
        // other than 0 ends parsing here.
        if (zero.trimmed() != QLatin1String("0"))
            zeroError(zero);
        mask.andMask = ~utils::stringToULong(value);
        mask.andStart = utils::stringToUInt(start);
        mask.orMask = 0;
        mask.orStart = 0;
        // Only the low byte of the protocol number is kept, so 257 becomes 1.
        mask.protocol = args == 4 ? static_cast<uint8_t>(utils::stringToInt(tokens.at(first + 3)) & 0xFF) : 255;
    }
    // Every assignment built here has length 8 and clearForm false, whichever form it takes.
    mask.length = 8;
    mask.clearForm = false;
    return mask;
}

} // namespace

const QStringList &ConfigParser::keywords()
{
    // Built on the first call and shared after that. It lists the top-level keywords together with
    // those read inside protocol, offset-correction and GUI blocks.
    static const QStringList all = {
        // top level
        "confbytes", "confinit", "driver", "triangular", "calibrationfile", "fs", "tab", "trialtab",
        "halverncustomprotocoltab", "halverncustomprotocolf20tab", "halverncustomprotocolreduxtab", "trials",
        "resttrial", "protocol", "ioffset", "applytrial", "trialimage", "trialrule", "header", "tcontrol",
        "autocalibration", "vholdsignabs", "frontendresetdenoiser", "debugprint", "noisereportshowvc",
        // protocol blocks
        "channels", "channelbytes", "channelendian", "minval", "maxval", "syncbytes", "syncword", "syncevery",
        "vchannel", "nodithchannel",
        // the offset-correction block
        "numbits", "confmask",
        // GUI blocks and their groups
        "invisible", "param", "type", "maintrialparam", "number", "names", "disabledwrite", "disabledsave",
        "isvc", "isconstant", "info", "fastflag", "oversamplinginhibition", "rcesthold", "rcestperiod", "cestamp",
        "cestperiod", "restamp", "restpulse", "restperiod", "restne", "constantcontrol", "delegate",
        "vccapcontrol", "oversampling", "compensation", "resetcompensation", "reset", "halverncustomprotocolparam",
        "halverncustomprotocolf20param", "halverncustomprotocolreduxparam", "insertionpulse", "range", "default",
        "minparam", "maxparam", "step", "decimals", "trialparam", "voffsum"};
    return all;
}

// The parser owns a fresh ParsedConfig until parse releases it to the caller.
ConfigParser::ConfigParser(QString path)
    : path(std::move(path)), config(std::make_unique<ParsedConfig>())
{
}

ConfigParser::~ConfigParser() = default;

Config *ConfigParser::parseText(const QString &text)
{
    // A parser with no path. fromText makes parse skip loadFile and use the lines set here.
    ConfigParser parser{QString()};
    parser.lines = utils::splitConfigLines(text);
    parser.fromText = true;
    return parser.parse();
}

Config *ConfigParser::parse()
{
    // The caller owns the returned config in every outcome. Its status is "SUCCESS" only when
    // loading and parsing both finish; otherwise it holds the error message. Because config is
    // released, each parser yields a single result.
    if (!fromText) {
        try {
            loadFile();
        } catch (const utils::MessageException &e) {
            config->status = e.message;
            qDebug().noquote() << "Config file load error:" << path;
            return config.release();
        }
    }
    // Primes currentLine and keyword with the first non-empty line, which parseLines expects on
    // entry.
    getNextLine();
    try {
        parseLines();
    } catch (const utils::MessageException &e) {
        config->status = e.message;
        qDebug().noquote() << "Config file parsing error:" << e.message;
        return config.release();
    }
    // Packet size and the first protocol are set only after every line has been read, because
    // protocol blocks may come anywhere among the top-level lines.
    config->calculatePacketSize();
    config->selectProtocol(0);
    config->status = QStringLiteral("SUCCESS");
    return config.release();
}

void ConfigParser::loadFile()
{
    lines = utils::readConfigLines(path);
}

void ConfigParser::getNextLine()
{
    while (!lines.isEmpty()) {
        // Entries are taken from the front. lineNumber counts every entry, including those that
        // clean to nothing, so errors give the entry's position in the list.
        const QString entry = lines.takeFirst();
        ++lineNumber;
        currentLine = utils::cleanConfigLine(entry);
        if (currentLine.isEmpty())
            continue;
        // The keyword is the first space-separated word, lowercased, so keywords match in any
        // case: "FS 1000" gives "fs".
        keyword = currentLine.section(QLatin1Char(' '), 0, 0).toLower().trimmed();
        return;
    }
    currentLine = kEnd;
}

void ConfigParser::throwStdError(QString message)
{
    // Reports the line of the entry currently being read. The two-argument form lets a check point
    // at an earlier line.
    throwStdError(std::move(message), lineNumber);
}

void ConfigParser::throwStdError(QString message, int line)
{
    throw utils::MessageException(message + QStringLiteral(" on line: ") + QString::number(line));
}

void ConfigParser::checkOversampledRate(const NumberRead &factor, const NumberRead &rate)
{
    // Example: factor 4 with fs 10000 checks 40000 Hz. The error points at the oversampling line,
    // not the fs line, and shows both numbers as they were written.
    if (!samplingrate::isUsable(factor.value * rate.value))
        throwStdError(QStringLiteral("Expected an oversampling factor that keeps the sampling rate ") + rateInterval()
                          + QStringLiteral(" for keyword oversampling; found: ") + factor.written
                          + QStringLiteral(" for fs ") + rate.written,
                      factor.line);
}

void ConfigParser::checkOversampledStartingRate(const NumberRead &factor)
{
    // The same test, but against StartingRateHz in place of a rate read from fs.
    if (!samplingrate::isUsable(factor.value * StartingRateHz))
        throwStdError(QStringLiteral("Expected an oversampling factor that keeps the sampling rate ") + rateInterval()
                          + QStringLiteral(" for keyword oversampling; found: ") + factor.written
                          + QStringLiteral(" for the starting rate of ")
                          + QString::number(StartingRateHz, 'g', QLocale::FloatingPointShortest)
                          + QStringLiteral(" Hz"),
                      factor.line);
}

void ConfigParser::checkArgumentsNumber(QString keyword, int tokenCount, int expected)
{
    // tokenCount includes the keyword itself, so the parameter count is one less: "confinit 3 7"
    // gives 2.
    const int found = tokenCount - 1;
    if (found != expected)
        throwStdError(keyword + QStringLiteral(" keyword expects exactly ") + QString::number(expected)
                      + QStringLiteral(" parameter") + (expected == 1 ? QString() : QStringLiteral("s"))
                      + QStringLiteral(": ") + QString::number(found) + QStringLiteral(" found"));
}

void ConfigParser::checkArgumentsNumber(QString keyword, int tokenCount, int min, int max)
{
    const int found = tokenCount - 1;
    if (found >= min && found <= max)
        return;
    // Names each allowed count, so min 1 and max 3 give "1, 2 or 3 parameters".
    QString list = QString::number(min);
    for (int n = min + 1; n < max; ++n)
        list += QStringLiteral(", ") + QString::number(n);
    list += QStringLiteral(" or ") + QString::number(max);
    throwStdError(keyword + QStringLiteral(" keyword expects ") + list + QStringLiteral(" parameters: ")
                  + QString::number(found) + QStringLiteral(" found"));
}

void ConfigParser::checkArgumentsAtLeast(const QString &keyword, int tokenCount, int min)
{
    const int found = tokenCount - 1;
    if (found < min)
        throwStdError(keyword + QStringLiteral(" keyword expects at least ") + QString::number(min)
                      + QStringLiteral(" parameter") + (min == 1 ? QString() : QStringLiteral("s"))
                      + QStringLiteral(": ") + QString::number(found) + QStringLiteral(" found"));
}

void ConfigParser::checkInterval(const QString &keyword, long long value, long long low, long long high,
                                 const QString &written)
{
    // Both bounds are inclusive. The message always speaks of the first argument, whichever value
    // was checked.
    if (value < low || value > high)
        throwStdError(QStringLiteral("Expected 1st argument in interval [") + QString::number(low) + QStringLiteral(", ")
                      + QString::number(high) + QStringLiteral("] for keyword ") + keyword
                      + QStringLiteral("; found: ") + written);
}

double ConfigParser::doubleWithLine(const QString &text)
{
    // A conversion failure is rethrown as MessageException with the current line, which parse
    // catches. throwStdError always throws, so control never reaches the end of the function.
    try {
        return utils::stringToDouble(text);
    } catch (const utils::ConversionException &e) {
        throwStdError(e.message);
    }
}

int ConfigParser::intWithLine(const QString &text)
{
    // The integer counterpart of doubleWithLine, adding the line number in the same way.
    try {
        return utils::stringToInt(text);
    } catch (const utils::ConversionException &e) {
        throwStdError(e.message);
    }
}

void ConfigParser::parseLines()
{
    while (currentLine != kEnd) {
        // The line is split on single spaces. tokens[0] is the keyword as written, with its
        // original case.
        const QStringList tokens = currentLine.split(QLatin1Char(' '));
        const int n = tokens.size();

        if (keyword == QLatin1String("confbytes")) {
            checkArgumentsNumber(keyword, n, 1);
            const long long size = utils::stringToLong(tokens[1]);
            // The size must lie in [0, MaxConfBytes] before the byte buffer is created.
            checkInterval(keyword, size, 0, MaxConfBytes, tokens[1]);
            config->createConfBytes(static_cast<int>(size));
        } else if (keyword == QLatin1String("confinit")) {
            checkArgumentsNumber(keyword, n, 2);
            const long long position = utils::stringToLong(tokens[1]);
            const int value = utils::stringToInt(tokens[2]);
            // Only the value's low byte is kept, so 300 becomes 44. A position outside [0,
            // MaxConfBytes], or one that initConfByte refuses, throws an error that carries no
            // line number.
            if (position < 0 || position > MaxConfBytes
                || !config->initConfByte(static_cast<int>(position), static_cast<unsigned char>(value & 0xFF)))
                throw utils::MessageException(QStringLiteral("Out of bounds exception"));
        } else if (keyword == QLatin1String("driver")) {
            checkArgumentsNumber(keyword, n, 1, 3);
            DriverInfo driver;
            driver.name = tokens[1];
            if (n > 2) {
                // The interface must be written exactly as 0 or 1, so "01" or "true" is refused.
                if (tokens[2] != QLatin1String("0") && tokens[2] != QLatin1String("1"))
                    throwStdError(QStringLiteral("0 or 1 expected but ") + tokens[2] + QStringLiteral(" found"));
                driver.ftdiInterface = tokens[2].toInt();
            }
            if (n > 3)
                driver.extra = intWithLine(tokens[3]);
            config->driver = driver;
        } else if (keyword == QLatin1String("triangular")) {
            checkArgumentsNumber(keyword, n, 2);
            config->triangularA = doubleWithLine(tokens[1]);
            config->triangularB = doubleWithLine(tokens[2]);
            // noTriangular is cleared only after both coefficients have converted.
            config->noTriangular = false;
        } else if (keyword == QLatin1String("calibrationfile")) {
            checkArgumentsNumber(keyword, n, 0);
            config->calibrationFile = true;
        } else if (keyword == QLatin1String("fs")) {
            checkArgumentsAtLeast(keyword, n, 1);
            const double rate = utils::stringToDouble(tokens[1]);
            // Refused here, before any recording sizes its batches or times by it.
            if (!samplingrate::isUsable(rate))
                throwStdError(QStringLiteral("Expected a sampling rate ") + rateInterval()
                              + QStringLiteral(" for keyword fs; found: ") + tokens[1]);
            // Each rate keeps its written text and its line, so oversampling factors read later
            // can be checked against it and can name it.
            const NumberRead read{rate, tokens[1], lineNumber};
            // Factors already read are checked against this rate too, so the check holds whichever
            // of the two appears first.
            for (const NumberRead &factor : qAsConst(factorsRead))
                checkOversampledRate(factor, read);
            ratesRead.append(read);
            config->samplingRates.append(rate);
        } else if (keyword == QLatin1String("tab") || keyword == QLatin1String("trialtab")) {
            // The block reader consumes its own lines. continue skips the getNextLine below, so
            // the line the reader stopped on is dispatched next instead of being lost.
            parseGui();
            continue;
        } else if (keyword == QLatin1String("halverncustomprotocoltab")) {
            config->hasCustomProtocolTab = true;
            parseGui();
            continue;
        } else if (keyword == QLatin1String("halverncustomprotocolf20tab")) {
            config->hasCustomProtocolF20Tab = true;
            parseGui();
            continue;
        } else if (keyword == QLatin1String("halverncustomprotocolreduxtab")) {
            config->hasCustomProtocolReduxTab = true;
            parseGui();
            continue;
        } else if (keyword == QLatin1String("trials")) {
            // ignored
        } else if (keyword == QLatin1String("resttrial")) {
            // Only the argument count is checked; the value is not stored.
            checkArgumentsNumber(keyword, n, 1);
        } else if (keyword == QLatin1String("protocol")) {
            parseProtocol();
            continue;
        } else if (keyword == QLatin1String("ioffset")) {
            parseIoffset();
            continue;
        } else if (keyword == QLatin1String("applytrial")) {
            parseApplyTrial(tokens);
        } else if (keyword == QLatin1String("trialimage")) {
            checkArgumentsNumber(keyword, n, 3);
            const int slot = utils::stringToInt(tokens[1]);
            // The slot must lie in [0, SlotCount - 1]. The image name is stored as written, and
            // the flags replace any earlier ones for that slot.
            checkInterval(keyword, slot, 0, TrialConfig::SlotCount - 1, tokens[1]);
            const int flags = utils::stringToInt(tokens[3]);
            config->trialConfig->images[static_cast<size_t>(slot)] = tokens[2];
            config->trialConfig->parameterFlags[static_cast<size_t>(slot)] = flags;
        } else if (keyword == QLatin1String("trialrule")) {
            parseTrialRule(tokens);
        } else if (keyword == QLatin1String("header")) {
            // mid(7) drops the six-letter keyword and its space, so "header Lab A" adds "Lab A"
            // and a newline. Repeated header lines accumulate.
            config->header += currentLine.mid(7) + QLatin1Char('\n');
        } else if (keyword == QLatin1String("tcontrol")) {
            config->hasTemperatureControl = true;
            // Exactly two parameters set the range. Any other count, including one or three, gives
            // the default range -10 to 50.
            if (n == 3) {
                config->temperatureMin = utils::stringToInt(tokens[1]);
                config->temperatureMax = utils::stringToInt(tokens[2]);
            } else {
                config->temperatureMin = -10;
                config->temperatureMax = 50;
            }
        } else if (keyword == QLatin1String("autocalibration")) {
            config->autoCalibration = true;
        } else if (keyword == QLatin1String("vholdsignabs")) {
            config->vholdSignAbs = true;
        } else if (keyword == QLatin1String("frontendresetdenoiser")) {
            config->frontEndResetDenoiser = true;
        } else if (keyword == QLatin1String("debugprint")) {
            config->debugPrint = true;
        } else if (keyword == QLatin1String("noisereportshowvc")) {
            config->noiseReportShowVc = true;
        } else {
            // Unknown keywords are skipped without a message (the tool's check reports them).
            skipped.append({lineNumber, keyword});
        }
        // Every single-line keyword advances here, while the block keywords above continue
        // instead.
        getNextLine();
    }
}

void ConfigParser::parseProtocol()
{
    // Consecutive "protocol k" blocks; the end of the text ends the last one.
    while (currentLine != kEnd && keyword == QLatin1String("protocol")) {
        QStringList tokens = currentLine.split(QLatin1Char(' '));
        checkArgumentsNumber(keyword, tokens.size(), 1);
        const int k = utils::stringToInt(tokens[1]);
        // k selects one of ProtocolCount records. Repeating a protocol number writes into the same
        // record again.
        checkInterval(keyword, k, 0, Config::ProtocolCount - 1, tokens[1]);
        ProtocolRecord &record = config->protocols[static_cast<size_t>(k)];
        record.id = k;

        getNextLine();
        // The inner loop reads record keywords until it meets one it does not know. The outer loop
        // then either starts the next protocol block or returns with that line current for
        // parseLines.
        while (currentLine != kEnd) {
            tokens = currentLine.split(QLatin1Char(' '));
            const int n = tokens.size();
            if (keyword == QLatin1String("channels")) {
                checkArgumentsNumber(keyword, n, 1);
                record.channels = utils::stringToInt(tokens[1]);
            } else if (keyword == QLatin1String("channelbytes")) {
                checkArgumentsNumber(keyword, n, 1);
                record.channelBytes = utils::stringToInt(tokens[1]);
            } else if (keyword == QLatin1String("channelendian")) {
                checkArgumentsNumber(keyword, n, 1);
                record.channelEndian = tokens[1];
            } else if (keyword == QLatin1String("minval")) {
                checkArgumentsNumber(keyword, n, 1);
                record.minVal = utils::stringToInt(tokens[1]);
            } else if (keyword == QLatin1String("maxval")) {
                checkArgumentsNumber(keyword, n, 1);
                record.maxVal = utils::stringToInt(tokens[1]);
            } else if (keyword == QLatin1String("syncbytes")) {
                checkArgumentsNumber(keyword, n, 1);
                record.syncBytes = utils::stringToInt(tokens[1]);
            } else if (keyword == QLatin1String("syncword")) {
                checkArgumentsNumber(keyword, n, 1);
                // Kept to 32 bits, so 4294967297 is stored as 1.
                record.syncWord = static_cast<uint32_t>(utils::stringToULong(tokens[1]) & 0xFFFFFFFFULL);
            } else if (keyword == QLatin1String("syncevery")) {
                checkArgumentsNumber(keyword, n, 1);
                record.syncEvery = utils::stringToInt(tokens[1]);
            } else if (keyword == QLatin1String("vchannel")) {
                checkArgumentsNumber(keyword, n, 4);
                record.vcPosition = utils::stringToInt(tokens[1]);
                record.vcLow = utils::stringToInt(tokens[2]);
                record.vcHigh = utils::stringToInt(tokens[3]);
                record.vcScale = static_cast<float>(utils::stringToDouble(tokens[4]));
                // Each vchannel line adds one to the channel count but replaces the single stored
                // position, limits and scale; nodithchannel below works the same way.
                ++record.vcChannels;
            } else if (keyword == QLatin1String("nodithchannel")) {
                checkArgumentsNumber(keyword, n, 1);
                record.noDitherPosition = utils::stringToInt(tokens[1]);
                ++record.noDitherChannels;
            } else {
                break;
            }
            getNextLine();
        }
    }
}

void ConfigParser::parseIoffset()
{
    getNextLine();
    if (currentLine == kEnd)
        return; // an empty block at the end of the text
    // The block must open with numbits; any other keyword is an error.
    if (keyword != QLatin1String("numbits"))
        throwStdError(QStringLiteral("ioffset num bits are required"));
    QStringList tokens = currentLine.split(QLatin1Char(' '));
    checkArgumentsAtLeast(keyword, tokens.size(), 1);
    // QString::toInt gives 0 for text that is not a number, so such text is checked as 0 rather
    // than refused.
    const int bits = tokens[1].toInt();
    checkInterval(keyword, bits, 0, MaxOffsetBits, tokens[1]);
    QList<CONF_MASK> masks;
    masks.reserve(bits);
    // Every bit starts with a default-constructed mask, so bits that get no confmask line keep it.
    for (int i = 0; i < bits; ++i)
        masks.append(CONF_MASK());

    getNextLine();
    while (currentLine != kEnd && keyword == QLatin1String("confmask")) {
        tokens = currentLine.split(QLatin1Char(' '));
        checkArgumentsAtLeast(keyword, tokens.size(), 3);
        const int index = tokens[1].toInt();
        // The index must lie in [0, bits - 1], so with numbits 0 every confmask line is refused. A
        // later line for the same index replaces the earlier one.
        checkInterval(keyword, index, 0, bits - 1, tokens[1]);
        masks[index] = parseMaskArguments(tokens, 2, tokens.size() - 2, [this](const QString &zero) {
            throwStdError(QStringLiteral("0 expected but ") + zero + QStringLiteral(" found"));
        });
        getNextLine();
    }
    // The masks reach the config only after the whole block has been read.
    config->setIoffsetMasks(masks);
}

void ConfigParser::parseApplyTrial(const QStringList &tokens)
{
    // Arguments start at tokens[1]. So "applytrial 15 3" is an OR assignment of 15 at start 3, and
    // "applytrial 15 3 0 2" is an AND assignment with protocol 2.
    checkArgumentsAtLeast(keyword, tokens.size(), 2);
    config->trialConfig->applyMask = parseMaskArguments(tokens, 1, tokens.size() - 1, [this](const QString &zero) {
        throwStdError(QStringLiteral("0 expected but ") + zero + QStringLiteral(" found"));
    });
}

void ConfigParser::parseTrialRule(const QStringList &tokens)
{
    checkArgumentsAtLeast(keyword, tokens.size(), 1);
    const int slot = utils::stringToInt(tokens[1]);
    checkInterval(keyword, slot, 0, TrialConfig::SlotCount - 1, tokens[1]);
    // The rule is every token after the slot, joined without spaces: "trialrule 2 a > 3" gives
    // "a>3". With no tokens after the slot the text is empty, and Rule's own validity check
    // decides.
    const QString text = tokens.mid(2).join(QString());
    auto rule = std::make_unique<Rule>(text);
    if (!rule->isValid())
        throwStdError(QStringLiteral("trial rule \"") + text + QStringLiteral("\" has an incorrect syntax"));
    // Rules accumulate per slot, so several trialrule lines for one slot are all kept, in order.
    config->trialConfig->rules[static_cast<size_t>(slot)].append(std::move(rule));
}
