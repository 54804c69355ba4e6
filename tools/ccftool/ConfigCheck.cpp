/*
 * Checks a scrambled configuration file beyond what the parser reports. checkFile runs
 * ConfigParser for the status and summary, then reads and descrambles the same bytes itself and
 * numbers their lines the way the parser counts them, so every finding can name both the file line
 * and the parser line. A file that is empty or does not descramble to text gets a single warning
 * and no further checks. A parsed file then goes through skipped-line grouping, the END check and
 * the LineChecks walk over its protocol, ioffset and GUI blocks, whose results are merged and
 * stably sorted by file line. CheckResult turns the errors and warnings into the printed report
 * and the exit status.
 */
#include "tools/ccftool/ConfigCheck.h"

#include "common/pipeline/BoundedRead.h"
#include "acquisition/config/Config.h"
#include "acquisition/config/ConfigFile.h"
#include "acquisition/config/ConfigParser.h"
#include "acquisition/config/Converters.h"
#include "acquisition/config/FrameLayout.h"
#include "acquisition/config/GuiConfig.h"
#include "tools/ccftool/ConfigSummary.h"

#include <QSet>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <memory>
#include <optional>

namespace ccftool {

namespace {

// One non-empty line of the file: the lines the parser counts.
struct Line {
    // 1-based position in the text split at '\n', blank lines included.
    int fileLine = 0;
    int parserLine = 0;
    QString clean;                   // as the parser sees it: no comment, single spaces
    QString keyword;
    QStringList args;
};

QVector<Line> countedLines(const QString &text)
{
    QVector<Line> out;
    const QStringList parts = text.split(QLatin1Char('\n'));
    for (int i = 0; i < parts.size(); ++i) {
        // Only a line with no characters at all is dropped; a line holding just '\r' or a comment
        // is counted, as the parser counts it.
        if (parts[i].isEmpty())
            continue;
        Line l;
        l.fileLine = i + 1;
        l.parserLine = out.size() + 1;
        l.clean = utils::cleanConfigLine(parts[i]);
        const QStringList words = l.clean.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (!words.isEmpty()) {
            // Keywords are compared lower-cased everywhere below; the arguments keep their case.
            l.keyword = words.first().toLower();
            l.args = words.mid(1);
        }
        out.append(l);
    }
    return out;
}

// Levenshtein distance kept in one row: row[j] is the cost for the first j characters of b, and
// diagonal carries the previous row's value at j-1. For example, "drivr" against "driver" gives 1
// and "fs" against "ts" gives 1.
int editDistance(const QString &a, const QString &b)
{
    QVector<int> row(b.size() + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::optional<quint64> unsignedValue(const QString &text)
{
    // The utils converters throw on text they cannot read; this turns that into an empty optional,
    // so a bad argument skips its check instead of ending the whole check.
    try {
        return utils::stringToULong(text);
    } catch (const utils::MessageException &) {
        return std::nullopt;
    }
}

std::optional<long long> signedValue(const QString &text)
{
    try {
        return utils::stringToLong(text);
    } catch (const utils::MessageException &) {
        return std::nullopt;
    }
}

QString plural(long long n, const QString &one, const QString &many)
{
    // Picks the singular only for exactly 1, so 0 gives "0 bits".
    return QString::number(n) + QLatin1Char(' ') + (n == 1 ? one : many);
}

QString joinNumbers(const QList<int> &numbers)
{
    QStringList out;
    for (int n : numbers)
        out << QString::number(n);
    return out.join(QStringLiteral(", "));
}

const QStringList &topLevelKeywords()
{
    // Keywords that end a GUI block when met inside one; a function-local static, built once.
    static const QStringList all = {
        "confbytes", "confinit", "driver", "triangular", "calibrationfile", "fs", "tab", "trialtab",
        "halverncustomprotocoltab", "halverncustomprotocolf20tab", "halverncustomprotocolreduxtab", "trials",
        "resttrial", "protocol", "ioffset", "applytrial", "trialimage", "trialrule", "header", "tcontrol",
        "autocalibration", "vholdsignabs", "frontendresetdenoiser", "debugprint", "noisereportshowvc"};
    return all;
}

bool isProtocolKeyword(const QString &k)
{
    static const QStringList all = {"channels", "channelbytes", "channelendian", "minval", "maxval",
                                    "syncbytes", "syncword", "syncevery", "vchannel", "nodithchannel"};
    return all.contains(k);
}

bool isBlockKeyword(const QString &k)
{
    // Matches "tab", "trialtab" and each "halverncustomprotocol...tab" keyword, all of which open
    // a GUI block.
    return k == QLatin1String("tab") || k == QLatin1String("trialtab")
        || (k.startsWith(QLatin1String("halverncustomprotocol")) && k.endsWith(QLatin1String("tab")));
}

// The lines of the file walked with the blocks they belong to, for what the
// parsed configuration keeps without its lines.
class LineChecks
{
public:
    // Requires at least one protocol in config. When protocol 0 cannot be decoded, currentChannels
    // stays -1 and channelCheck skips its test, since it has no channel count to compare against.
    LineChecks(const Config &config, QList<Finding> *warnings) : config(config), warnings(warnings)
    {
        const ProtocolRecord &p0 = config.protocols[0];
        currentChannels = framelayout::undecodableReason(p0).isEmpty() ? p0.currentChannels() : -1;
    }

    // Walks only up to lastParsed, the parser line where the parser stopped, so lines it never
    // read raise no findings. Comment-only lines are skipped without touching the block state. The
    // Line pointers kept in members point into lines, which must outlive this object.
    void run(const QVector<Line> &lines, int lastParsed)
    {
        for (const Line &l : lines) {
            if (l.parserLine > lastParsed)
                break;
            if (l.keyword.isEmpty())
                continue;
            last = &l;
            take(l);
        }
        // With no keyword line there is no block to close or report.
        if (!last)
            return;
        if (context == Context::Protocol)
            warn(*blockLine, QString("the file ends inside the protocol %1 block of this line: was it cut short?")
                                 .arg(protocolNumber));
        if (context == Context::Ioffset)
            warn(*blockLine, "the file ends inside the ioffset block of this line: was it cut short?");
        // Flushes the pending ioffset and group checks, which otherwise run only when the next
        // block begins.
        endBlock();
    }

    const Line *protocolLine(int k) const { return k >= 0 && k < 10 ? protocolLines[k] : nullptr; }

private:
    enum class Context { Top, Protocol, Ioffset, Gui };

    void warn(const Line &l, const QString &text) { warnings->append({l.fileLine, l.parserLine, text}); }

    // First closes the current block when this keyword cannot continue it. A protocol block takes
    // only protocol keywords and ioffset takes only numbits and confmask. A GUI block runs until a
    // top-level keyword, so param, type and the like stay inside it. Then it opens a block or
    // group for this line, runs the context's per-line checks, and checks mask byte ranges on
    // every confmask and applytrial line whatever the context.
    void take(const Line &l)
    {
        if (context == Context::Protocol && !isProtocolKeyword(l.keyword))
            endBlock();
        if (context == Context::Ioffset && l.keyword != QLatin1String("numbits")
            && l.keyword != QLatin1String("confmask"))
            endBlock();
        if (context == Context::Gui && topLevelKeywords().contains(l.keyword))
            endBlock();

        if (l.keyword == QLatin1String("protocol")) {
            context = Context::Protocol;
            blockLine = &l;
            protocolNumber = -1;
            // Only protocol numbers 0 to 9 are tracked; for any other number or unreadable text,
            // protocolNumber stays -1 and the block's lines are not checked. The first line for
            // each number is kept, which is the one the protocol 0 decode warning points to.
            if (const auto k = signedValue(l.args.value(0)); k && *k >= 0 && *k < 10) {
                protocolNumber = int(*k);
                if (!protocolLines[protocolNumber])
                    protocolLines[protocolNumber] = &l;
            }
        } else if (l.keyword == QLatin1String("ioffset")) {
            context = Context::Ioffset;
            blockLine = &l;
            offsetBits = -1;
            // A new ioffset block starts its bit count and mask set afresh, so masks of an earlier
            // block do not satisfy this one.
            offsetMasks.clear();
        } else if (isBlockKeyword(l.keyword)) {
            context = Context::Gui;
        } else if (context == Context::Gui && l.keyword == QLatin1String("param")) {
            // A param line inside a GUI block finishes the previous group's checks before starting
            // a new one named by its first argument.
            endGroup();
            group = Group{};
            group->line = &l;
            group->name = removeSpecialChar(l.args.value(0));
        }

        if (context == Context::Protocol)
            protocolLineChecks(l);
        else if (context == Context::Ioffset)
            offsetLineChecks(l);
        else if (context == Context::Gui && group)
            groupLineChecks(l);

        if (l.keyword == QLatin1String("confmask"))
            maskBytes(l, l.args.value(1), l.args.value(2));
        else if (l.keyword == QLatin1String("applytrial"))
            maskBytes(l, l.args.value(0), l.args.value(1));
    }

    void endBlock()
    {
        // Lists every bit below the declared count that has no confmask line. For example, numbits
        // 3 with masks for 0 and 2 gives "ioffset declares 3 bits but has no mask for bit 1". With
        // no numbits line, offsetBits stays -1 and nothing is checked.
        if (context == Context::Ioffset && offsetBits > 0) {
            QList<int> missing;
            for (int i = 0; i < offsetBits; ++i)
                if (!offsetMasks.contains(i))
                    missing << i;
            if (!missing.isEmpty())
                warn(*offsetBitsLine, QString("ioffset declares %1 but has no mask for %2 %3")
                                          .arg(plural(offsetBits, "bit", "bits"),
                                               missing.size() == 1 ? "bit" : "bits", joinNumbers(missing)));
        }
        // Closing any block also closes an open group.
        endGroup();
        context = Context::Top;
    }

    void endGroup()
    {
        if (!group)
            return;
        if (!group->hasNames)
            warn(*group->line, QString("group \"%1\" has no names line").arg(group->name));
        // The mask check applies only to groups whose type is "value" and whose numbits came after
        // that type line, because groupLineChecks ignores numbits otherwise.
        if (group->kind == QLatin1String("value") && group->numBits > 0) {
            QList<int> missing;
            for (int i = 0; i < group->numBits; ++i)
                if (!group->masks.contains(i))
                    missing << i;
            if (!missing.isEmpty())
                warn(*group->numBitsLine, QString("value group \"%1\" has %2 but no mask for %3 %4")
                                              .arg(group->name, plural(group->numBits, "bit", "bits"),
                                                   missing.size() == 1 ? "bit" : "bits", joinNumbers(missing)));
        }
        group.reset();
    }

    void protocolLineChecks(const Line &l)
    {
        if (protocolNumber < 0)
            return;
        const bool voltage = l.keyword == QLatin1String("vchannel");
        if (!voltage && l.keyword != QLatin1String("nodithchannel"))
            return;
        const auto position = signedValue(l.args.value(0));
        // Positions are checked against this protocol's own channel count from the parsed
        // configuration. For example, with 4 channels, "vchannel 4" warns "positions 0 to 3".
        const int channels = config.protocols[size_t(protocolNumber)].channels;
        if (position && (*position < 0 || *position >= channels))
            warn(l, QString("%1 position %2 is outside the frame's %3 (positions 0 to %4)")
                        .arg(voltage ? "voltage" : "no-dither")
                        .arg(*position)
                        .arg(plural(channels, "value", "values"))
                        .arg(channels - 1));
    }

    void offsetLineChecks(const Line &l)
    {
        if (l.keyword == QLatin1String("numbits")) {
            // toInt gives 0 for unreadable text, so a bad numbits line disables the missing-mask
            // check for the block.
            offsetBits = l.args.value(0).toInt();
            offsetBitsLine = &l;
        } else if (l.keyword == QLatin1String("confmask")) {
            offsetMasks.insert(l.args.value(0).toInt());
        }
    }

    void groupLineChecks(const Line &l)
    {
        const QString &k = l.keyword;
        if (k == QLatin1String("type")) {
            group->kind = l.args.value(0).toLower();
        } else if (k == QLatin1String("number")) {
            if (const auto n = signedValue(l.args.value(0)))
                group->components = int(*n);
        } else if (k == QLatin1String("names")) {
            group->hasNames = true;
        } else if (k == QLatin1String("numbits") && group->kind == QLatin1String("value")) {
            if (const auto n = signedValue(l.args.value(0))) {
                // Clamped to 0 to 256 so that a huge or negative count cannot make endGroup's
                // missing-mask loop long or negative.
                group->numBits = int(std::clamp<long long>(*n, 0, 256));
                group->numBitsLine = &l;
            }
        } else if (k == QLatin1String("confmask")) {
            if (const auto i = signedValue(l.args.value(0)))
                group->masks.insert(int(*i));
        } else if (k == QLatin1String("delegate")) {
            const auto component = unsignedValue(l.args.value(1));
            const auto channel = unsignedValue(l.args.value(2));
            // A negative component count is taken as 0, so any component number then warns.
            if (component && *component >= quint64(std::max(group->components, 0)))
                warn(l, QString("delegate component %1 is beyond the group's %2")
                            .arg(*component)
                            .arg(plural(group->components, "component", "components")));
            if (channel)
                channelCheck(l, "delegate channel", *channel);
        } else if (k == QLatin1String("voffsum")) {
            // A negative channel adds no voltage offset.
            if (const auto channel = signedValue(l.args.value(0)); channel && *channel >= 0)
                channelCheck(l, "voffsum channel", quint64(*channel));
        }
    }

    // Delegate and voffsum channels index protocol 0's current channels, not those of any other
    // protocol.
    void channelCheck(const Line &l, const QString &what, quint64 channel)
    {
        if (currentChannels < 0 || channel < quint64(currentChannels))
            return;
        warn(l, QString("%1 %2 is beyond the %3 of protocol 0 (channels 0 to %4)")
                    .arg(what)
                    .arg(channel)
                    .arg(plural(currentChannels, "current channel", "current channels"))
                    .arg(currentChannels - 1));
    }

    // The bytes a mask changes are those where its value has bits.
    void maskBytes(const Line &l, const QString &valueText, const QString &startText)
    {
        // Without confbytes there is no length to compare against; that case gets its own
        // file-wide warning in checkFile.
        if (!config.hasConfBytes())
            return;
        const auto value = unsignedValue(valueText);
        const auto start = unsignedValue(startText);
        if (!value || !start)
            return;
        const quint64 length = quint64(config.confBytesLength());
        const quint64 first = quint32(*start);  // the parser keeps the low 32 bits
        // Scans the eight bytes of the value from the highest down and checks only the highest
        // non-zero one, since it lands furthest from the start. For example, value 0x0100 at start
        // 3 reaches byte 4, which warns when confbytes is 4. A value of 0 writes nothing and never
        // warns.
        for (int k = 7; k >= 0; --k) {
            if (((*value >> (8 * k)) & 0xFF) == 0)
                continue;
            if (first + quint64(k) >= length)
                warn(l, QString("mask writes byte %1, beyond the %2 (confbytes %3)")
                            .arg(first + quint64(k))
                            .arg(plural(qint64(length), "configuration byte", "configuration bytes"))
                            .arg(length));
            break;
        }
    }

    struct Group {
        const Line *line = nullptr;
        QString name;
        QString kind;
        // One component until a number line says otherwise.
        int components = 1;
        bool hasNames = false;
        int numBits = 0;
        const Line *numBitsLine = nullptr;
        QSet<int> masks;
    };

    const Config &config;
    QList<Finding> *warnings;
    int currentChannels = -1;
    Context context = Context::Top;
    const Line *blockLine = nullptr;
    const Line *last = nullptr;
    int protocolNumber = -1;
    // First line seen for each protocol number 0 to 9, or null; read through protocolLine.
    const Line *protocolLines[10] = {};
    int offsetBits = -1;
    const Line *offsetBitsLine = nullptr;
    QSet<int> offsetMasks;
    // Present only between a param line and the end of its group or block.
    std::optional<Group> group;
};

// Lines the parser skipped, one warning per run of consecutive skipped lines.
void skippedLineWarnings(const QList<ConfigParser::SkippedLine> &skipped, const QVector<Line> &lines,
                         QList<Finding> *warnings)
{
    // Each pass takes the skipped line at i and extends j while the lines between consecutive
    // skipped lines have no keyword, so a run broken only by comments gives one warning.
    for (int i = 0; i < skipped.size();) {
        const ConfigParser::SkippedLine &first = skipped[i];
        // Following skipped lines with nothing but comments between them.
        int j = i + 1;
        while (j < skipped.size()) {
            bool adjacent = true;
            // skipped[].line is a parser line number, so n - 1 indexes lines directly.
            for (int n = skipped[j - 1].line + 1; n < skipped[j].line; ++n)
                if (n - 1 < lines.size() && !lines[n - 1].keyword.isEmpty())
                    adjacent = false;
            if (!adjacent)
                break;
            ++j;
        }
        const Line &l = lines.value(first.line - 1);
        QString text;
        // A tab keeps the words joined into one keyword, so this gets its own message, with the
        // tab shown as \t.
        if (first.keyword.contains(QLatin1Char('\t'))) {
            text = QString("words separated by a tab (\"%1\"): the language separates them by spaces")
                       .arg(QString(first.keyword).replace(QLatin1Char('\t'), QLatin1String("\\t")));
        } else if (ConfigParser::keywords().contains(first.keyword)) {
            text = QString("keyword \"%1\" does not belong here and is skipped (a block ends before it)")
                       .arg(first.keyword);
        } else {
            text = QString("unknown keyword \"%1\", line skipped").arg(first.keyword);
            const QString nearest = nearestKeyword(first.keyword);
            if (!nearest.isEmpty())
                text += QString(" (nearest known keyword: \"%1\")").arg(nearest);
        }
        if (j - i > 1) {
            const Line &end = lines.value(skipped[j - 1].line - 1);
            // For example, three adjacent skipped lines give one warning ending "so are the 2
            // lines after it, to line N", where N is the file line of the last one.
            text += QString("; so are the %1 after it, to line %2")
                        .arg(plural(j - i - 1, "line", "lines"))
                        .arg(end.fileLine);
        }
        warnings->append({l.fileLine, l.parserLine, text});
        i = j;
    }
}

} // namespace

bool isTextCharacter(ushort c)
{
    // Accepts tab, LF, CR and every code from 0x20 up except DEL (0x7F), so Latin-1 letters above
    // 0x7F count as text.
    return c == '\t' || c == '\n' || c == '\r' || (c >= 0x20 && c != 0x7F);
}

TextShape shapeOf(const QByteArray &bytes)
{
    TextShape s;
    s.empty = bytes.isEmpty();
    s.oddLength = bytes.size() % 2 != 0;
    // An empty file is never plain text and never scrambled text, so the empty flag decides its
    // case alone.
    s.plainIsText = !s.empty && std::all_of(bytes.cbegin(), bytes.cend(), [](char c) {
        return isTextCharacter(static_cast<unsigned char>(c));
    });
    // Descrambles even bytes that are plain text, so the caller can see both readings of the same
    // bytes.
    const QString text = utils::decrypt(bytes);
    for (int i = 0; i < text.size(); ++i)
        if (!isTextCharacter(text.at(i).unicode())) {
            s.firstForeign = i;
            break;
        }
    // firstForeign stays at its negative default only when every descrambled character is text.
    s.scrambledIsText = !text.isEmpty() && s.firstForeign < 0;
    return s;
}

QString nearestKeyword(const QString &keyword)
{
    const QString k = keyword.toLower();
    QString best;
    // The allowed distance grows with keyword length: 1 up to 5 characters, then 2 from 6
    // characters on. For example, "drivr" allows 1 and "trialtabb" allows 2.
    int bestDistance = std::max(1, std::min(2, int(k.size()) / 3));
    for (const QString &known : ConfigParser::keywords()) {
        const int d = editDistance(k, known);
        // The first keyword within the limit is taken; a later one replaces it only when strictly
        // closer, so ties keep the earlier keyword in ConfigParser::keywords order.
        if (d <= bestDistance && (best.isEmpty() || d < bestDistance)) {
            best = known;
            bestDistance = d;
        }
    }
    return best;
}

QString Finding::where() const
{
    // A line of 0 or less marks a finding about the whole file, printed with no position.
    if (fileLine <= 0)
        return QString();
    if (parserLine <= 0 || parserLine == fileLine)
        return QString("line %1: ").arg(fileLine);
    return QString("line %1 (parser line %2): ").arg(fileLine).arg(parserLine);
}

int CheckResult::exitStatus() const
{
    // An unparsed file gives 1 whatever the warnings; otherwise any warning gives 2.
    if (!parsed)
        return 1;
    return warnings.isEmpty() ? 0 : 2;
}

QString CheckResult::report() const
{
    QString out = status + QLatin1Char('\n') + summary;
    for (const Finding &f : errors)
        out += QStringLiteral("error: ") + f.where() + f.text + QLatin1Char('\n');
    for (const Finding &f : warnings)
        out += QStringLiteral("warning: ") + f.where() + f.text + QLatin1Char('\n');
    return out;
}

CheckResult checkFile(const QString &path)
{
    CheckResult r;
    ConfigParser parser(path);
    // parse returns an owned Config whose status is read even when parsing failed; only "SUCCESS"
    // counts as parsed.
    const std::unique_ptr<Config> config(parser.parse());
    r.status = config->status;
    r.parsed = r.status == QLatin1String("SUCCESS");
    if (r.parsed)
        r.summary = summary(*config);

    QByteArray bytes;
    // The file is read again, under the same size limit as the tool, to get the text whose lines
    // the parser numbered.
    if (utils::readBounded(path, utils::MaxConfigFileBytes, &bytes) != utils::BoundedRead::Ok)
        return r;                    // the status says why
    const QString text = utils::decrypt(bytes);
    const QVector<Line> lines = countedLines(text);
    auto lineAt = [&](int parserLine) { return lines.value(parserLine - 1); };
    const Line lastLine = lines.isEmpty() ? Line() : lines.last();

    if (!r.parsed) {
        const Line stop = lineAt(parser.stoppedAtLine());
        // A stop past the last counted line has no Line to show, so it is reported like a stop at
        // the end.
        if (parser.stoppedAtEnd() || stop.fileLine == 0)
            r.errors.append({stop.fileLine, stop.parserLine,
                             "parsing stopped at the end of the file, after this line"});
        else
            r.errors.append({stop.fileLine, stop.parserLine, "parsing stopped here: " + stop.clean});
    }

    // A file that is not a scrambled configuration: one warning says so, and
    // the keyword checks are left out (they would only list its noise).
    const TextShape shape = shapeOf(bytes);
    if (shape.empty) {
        r.warnings.append({0, 0, "the file is empty"});
        return r;
    }
    if (!shape.scrambledIsText) {
        if (shape.plainIsText) {
            r.warnings.append({1, 0, "this is a plain text file, not a scrambled configuration: "
                                     "scramble it with \"ccftool encode\" first"});
        } else {
            // Counts the line breaks before the first foreign character to name its file line.
            const int fileLine = text.left(shape.firstForeign).count(QLatin1Char('\n')) + 1;
            r.warnings.append({fileLine, 0, "characters that no configuration text has: "
                                            "this does not look like a configuration file"});
        }
        return r;
    }
    // Only one of these two endings is reported; an odd byte count takes precedence.
    if (shape.oddLength)
        r.warnings.append({lastLine.fileLine, lastLine.parserLine,
                           "the file ends inside a character (an odd number of bytes): was it cut short?"});
    else if (!text.endsWith(QLatin1Char('\n')))
        r.warnings.append({lastLine.fileLine, lastLine.parserLine,
                           "the last line has no line break: was the file cut short?"});
    // Keyword checks need the parsed configuration, so an unparsed file stops at the error and the
    // shape warnings.
    if (!r.parsed)
        return r;

    skippedLineWarnings(parser.skippedLines(), lines, &r.warnings);
    const Line end = lineAt(parser.stoppedAtLine());
    if (end.clean == QLatin1String("END")) {
        // Because parserLine is 1-based, begin() + parserLine is the line after END. Only lines
        // with a keyword count, so trailing comments raise nothing.
        const int unread = int(std::count_if(lines.begin() + end.parserLine, lines.end(),
                                             [](const Line &l) { return !l.keyword.isEmpty(); }));
        if (unread > 0)
            r.warnings.append({end.fileLine, end.parserLine,
                               unread == 1 ? QString("\"END\" ends the parse: the line after it is not read")
                                           : QString("\"END\" ends the parse: the %1 lines after it are not read")
                                                 .arg(unread)});
    }

    if (!config->hasConfBytes())
        r.warnings.append({0, 0, "no confbytes line: nothing can be written to the amplifier"});
    // Runs after the skipped-line warnings; both append to the same list, which is sorted once at
    // the end.
    LineChecks checks(*config, &r.warnings);
    checks.run(lines, parser.stoppedAtLine());
    const QString why = framelayout::undecodableReason(config->protocols[0]);
    if (!why.isEmpty()) {
        // The warning points to the first protocol 0 line, or to the whole file when there is
        // none.
        const Line *at = checks.protocolLine(0);
        r.warnings.append({at ? at->fileLine : 0, at ? at->parserLine : 0,
                           "Configuration cannot be decoded: " + why});
    }
    std::stable_sort(r.warnings.begin(), r.warnings.end(),
                     [](const Finding &a, const Finding &b) { return a.fileLine < b.fileLine; });
    return r;
}

} // namespace ccftool
