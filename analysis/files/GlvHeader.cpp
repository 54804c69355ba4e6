/*
 * Reads a recording header text into an MfrHeader_t by one of two grammars and writes the values
 * back as version 2.0 lines. parse picks the grammar: loadGlvV10 walks a flat word list where
 * keywords consume the words after them, while loadGlvV20 classifies each line through lineWords
 * and reads fixed word positions. Both parsers end in postProcessSamplingRate, which applies
 * oversampling, maps written rates to nominal ones and derives the rate in Hz. frequencyAt,
 * startDate and startClock read values in the same way the parsers do, so that code rewriting a
 * header edits exactly what a later parse reads.
 */
#include "analysis/files/GlvHeader.h"

#include "common/pipeline/SamplingRate.h"

#include <QLocale>
#include <QRegularExpression>

namespace glv {

namespace {

// Base-10 integer of a word, or 0 when it does not read, so a missing value (an empty word from
// next()) also gives 0.
int toInt(const QString &word)
{
    bool ok = false;
    const int value = word.toInt(&ok, 10);
    return ok ? value : 0;
}

double toNumber(const QString &word)
{
    bool ok = false;
    const double value = word.toDouble(&ok);
    return ok ? value : 0;
}

// Whitespace-separated words of text, and where each starts and ends.
QStringList wordsOf(const QString &text, QVector<int> *ends = nullptr, QVector<int> *starts = nullptr)
{
    QStringList words;
    const int n = text.size();
    for (int i = 0; i < n;) {
        while (i < n && text.at(i).isSpace())
            ++i;
        const int start = i;
        while (i < n && !text.at(i).isSpace())
            ++i;
        // A run of trailing spaces leaves i equal to start, so no empty word is added; each end is
        // one past the word's last character, e.g. "GLV x 2.0" gives ends 3, 5 and 9.
        if (i > start) {
            words << text.mid(start, i - start);
            if (ends)
                ends->append(i);
            if (starts)
                starts->append(start);
        }
    }
    return words;
}

bool begins(const QStringList &w, int i, const char *text)
{
    // Case-insensitive prefix test that is false past the last word, so rules may test words a
    // line lacks.
    return i < w.size() && w.at(i).startsWith(QLatin1String(text), Qt::CaseInsensitive);
}

// A channels value or an active list beyond any device is a damaged header.
bool plausibleChannels(int n)
{
    // Only the upper bound is tested: zero and negative counts pass.
    return n <= mfr::MaxChannels;
}

// A one-based channel number as written: 0 (or a word) stands for no channel;
// a number below 0 or beyond any device is damage.
bool channelNumber(const QString &word, int *number)
{
    // Clamping to -1 .. MaxChannels + 1 keeps a huge number from overflowing int while still
    // failing the range test below; "-5" becomes -1 and fails, "3" passes, and an unreadable word
    // becomes 0 and passes.
    bool ok = false;
    const qlonglong n = word.toLongLong(&ok, 10);
    *number = ok ? int(qBound<qlonglong>(-1, n, mfr::MaxChannels + 1)) : 0;
    return *number >= 0 && *number <= mfr::MaxChannels;
}

// "GLV", any word, "2.0".
bool isVersion20(const QStringList &words)
{
    // Case-sensitive, whole-word matches; the second word may be anything.
    return words.size() >= 3 && words.first() == QLatin1String("GLV") && words.at(2) == QLatin1String("2.0");
}

} // namespace

MfrHeader_t parse(const QString &text)
{
    MfrHeader_t header;
    QVector<int> ends;
    const QStringList words = wordsOf(text, &ends);
    // An empty text or one not starting with "GLV" is read entirely as version 1.0.
    if (words.isEmpty() || words.first() != QLatin1String("GLV")) {
        loadGlvV10(words, header);
        return header;
    }
    if (isVersion20(words)) {
        header.version = 1;
        // ends.at(2) is just past "2.0", so the rest of that line and every later line reach the
        // line reader with their line breaks; loadGlvV20 does not touch version, which is why it
        // is set first.
        loadGlvV20(text.mid(ends.at(2)), header);
        return header;
    }
    // Any other "GLV" header drops its first three words and reads the rest as version 1.0.
    loadGlvV10(words.mid(3), header);
    return header;
}

int versionOf(const QString &text)
{
    // Same test as parse, so the two never disagree.
    return isVersion20(wordsOf(text)) ? 1 : 0;
}

void loadGlvV10(const QStringList &words, MfrHeader_t &header)
{
    // -1 marks the channel count and rate as not yet read.
    header.version = 0;
    header.channelsNumber = -1;
    header.samplingRate = -1;
    double oversampling = 1;
    bool ratePending = false;
    bool oversamplingPending = false;
    int i = 0;
    // The word after the current one; empty past the end.
    const auto next = [&]() { return i < words.size() ? words.at(i++) : QString(); };
    QString word;
    // A new word is taken only when no pending flag is set; the bandwidth branch sets one when it
    // meets "(SR:" or "Oversampling" and leaves that word in `word`, so the matching branch
    // handles it on the next pass. "(SR:" differs from the "(SR):" keyword and is reached only
    // through the flag.
    for (;;) {
        if (!ratePending && !oversamplingPending) {
            if (i >= words.size())
                break;
            word = words.at(i++);
        }
        if (word == QLatin1String("Corvida")) {
            header.model = next();
        } else if (word == QLatin1String("Channels:")) {
            // An implausible count is dropped, leaving -1 so the model default below applies.
            const int n = toInt(next());
            if (plausibleChannels(n))
                header.channelsNumber = n;
        } else if (word == QLatin1String("Range:")) {
            header.range = toInt(next());
            header.rangeUnit = next();
        } else if (word == QLatin1String("(SR):") || ratePending) {
            header.samplingRate = toNumber(next());
            QString unit = next();
            // Strips the parenthesis closing "(SR: 10 kHz)", leaving "kHz".
            if (unit.endsWith(QLatin1Char(')')))
                unit.chop(1);
            header.samplingRateUnit = unit;
            ratePending = false;
        } else if (word == QLatin1String("Bandwidth:")) {
            QString bandwidth;
            // Words are gathered, each with a trailing space, until a stop word; "Acquisition" and
            // "P/N" are consumed, but "time:" after them is still found later.
            while (i < words.size()) {
                const QString w = words.at(i++);
                if (w == QLatin1String("Acquisition") || w == QLatin1String("P/N"))
                    break;
                // These two are handled next, as the current word.
                if (w == QLatin1String("(SR:")) {
                    ratePending = true;
                    word = w;
                    break;
                }
                if (w == QLatin1String("Oversampling")) {
                    oversamplingPending = true;
                    word = w;
                    break;
                }
                bandwidth += w + QLatin1Char(' ');
            }
            header.bandwidth = bandwidth;
        } else if (word == QLatin1String("Oversampling") || oversamplingPending) {
            // The factor word loses its first character ("x2" gives "2") and counts only when the
            // next word is exactly "enabled"; both words are consumed either way.
            const QString factor = next().mid(1);
            if (next() == QLatin1String("enabled"))
                oversampling = toNumber(factor);
            oversamplingPending = false;
        } else if (word == QLatin1String("time:")) {
            const QString date = next();
            header.acquisitionTime = date + QLatin1Char(' ') + next();
        }
    }
    // Example: a rate of 40 with factor 2 becomes 80, then nominal 78.125.
    postProcessSamplingRate(header, oversampling);
    // No plausible Channels value: the count comes from the model, and is 1 for any other.
    if (header.channelsNumber < 0) {
        if (header.model == QLatin1String("Zenob"))
            header.channelsNumber = 16;
        else if (header.model == QLatin1String("Tessa") || header.model == QLatin1String("Quil"))
            header.channelsNumber = 4;
        else
            header.channelsNumber = 1;
    }
    // Every channel of a version 1.0 recording was recorded.
    header.activeChannels.clear();
    // Channels 0 .. channelsNumber - 1, none switched off.
    for (int c = 0; c < header.channelsNumber; ++c)
        header.activeChannels.append(c);
    header.switchedOff = QVector<bool>(header.channelsNumber, false);
    header.activeChannelsNumber = header.channelsNumber;
}

LineWords lineWords(const QString &line)
{
    LineWords l;
    l.words = wordsOf(line, &l.ends, &l.starts);
    const QStringList &w = l.words;
    // Rules are tested in order and the first that fits wins; prefix matching lets "Channels:" and
    // "CHANNELS" both fit.
    if (begins(w, 0, "corvida"))
        l.kind = Line::Model;
    else if (begins(w, 0, "channels"))
        l.kind = Line::Channels;
    else if (begins(w, 0, "range"))
        l.kind = Line::Range;
    else if (begins(w, 0, "sampling") && begins(w, 1, "frequency") && begins(w, 2, "(sr)"))
        l.kind = Line::Rate;
    else if (begins(w, 0, "final") && begins(w, 1, "bandwidth"))
        l.kind = Line::Bandwidth;
    else if (begins(w, 0, "oversampling"))
        l.kind = Line::Oversampling;
    else if (begins(w, 0, "acquisition") && begins(w, 1, "start") && begins(w, 2, "time"))
        l.kind = Line::Start;
    else if (begins(w, 0, "active") && begins(w, 1, "channels"))
        l.kind = Line::Active;
    else if (begins(w, 0, "not") && begins(w, 1, "loadable") && begins(w, 2, "in") && begins(w, 3, "pnq"))
        l.kind = Line::NotLoadable;
    return l;
}

FrequencyWords frequencyAt(const QStringList &words, int first)
{
    // A number, and a unit that may stick to it; a unit is a word ending in "Hz".
    static const QRegularExpression number(
        QStringLiteral("^([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)(\\S*hz)?$"),
        QRegularExpression::CaseInsensitiveOption);
    // Both patterns are compiled once; a unit is any word ending in "hz" in any case.
    static const QRegularExpression unit(QStringLiteral("^\\S*hz$"), QRegularExpression::CaseInsensitiveOption);
    FrequencyWords f;
    if (first < 0 || first >= words.size())
        return f;
    // Traces: "10kHz" gives "10", "kHz" with count 1; "10" before "kHz" gives count 2; "10" before
    // "ms" gives count 1 with no unit; "Off" gives count 0.
    const QRegularExpressionMatch m = number.match(words.at(first));
    if (!m.hasMatch())
        return f;
    f.number = m.captured(1);
    f.unit = m.captured(2);
    f.count = 1;
    // The next word is taken as unit only when the number had none attached.
    if (f.unit.isEmpty() && first + 1 < words.size() && unit.match(words.at(first + 1)).hasMatch()) {
        f.unit = words.at(first + 1);
        f.count = 2;
    }
    return f;
}

// Fields not reset here (model, units, bandwidth, start time, the active lists, loadable) keep
// whatever the header already held; a later line of a kind overwrites an earlier one, except
// Active lines, which append.
void loadGlvV20(const QString &text, MfrHeader_t &header)
{
    // Values no line sets read 0; no channels line leaves -1.
    header.range = 0;
    header.samplingRate = 0;
    header.samplingRateHz = 0;
    header.channelsNumber = -1;
    header.activeChannelsNumber = 0;
    double oversampling = 1;
    // Skipping empty parts and the trimmed test below drop blank lines and lines of spaces alone.
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const LineWords words = lineWords(line);
        const QStringList &w = words.words;
        const int n = w.size();
        // A recognised line with fewer words than its rule reads is ignored;
        // only a range's unit may be missing (a version 1.0 range without
        // one is copied so).
        switch (words.kind) {
        case Line::Model:
            if (n >= 2)
                header.model = w.at(1);
            break;
        case Line::Channels:
            if (n >= 2) {
                const int channels = toInt(w.at(1));
                if (plausibleChannels(channels))
                    header.channelsNumber = channels;
            }
            break;
        case Line::Range:
            if (n >= 2) {
                header.range = toInt(w.at(1));
                // value(2) gives an empty unit when the line has none.
                header.rangeUnit = w.value(2);
            }
            break;
        case Line::Rate:
            if (n >= 5) {
                // "Sampling frequency (SR): 10 kHz" has its number and unit as words 3 and 4.
                header.samplingRate = toNumber(w.at(3));
                header.samplingRateUnit = w.at(4);
            }
            break;
        case Line::Bandwidth:
            if (n >= 3)
                header.bandwidth = w.at(2);
            break;
        case Line::Oversampling:
            if (n >= 3 && w.at(2).startsWith(QLatin1String("enabled"))) {
                // "(2)" becomes "2)" and then "2"; the third word need only begin with "enabled",
                // so "enabled," counts too.
                QString factor = w.at(1).mid(1); // "(2)" or "x2," less its first and last character
                factor.chop(1);
                oversampling = toNumber(factor);
            }
            break;
        case Line::Start:
            if (n >= 5)
                header.acquisitionTime = w.at(3) + QLatin1Char(' ') + w.at(4);
            break;
        case Line::Active: {
            // The line fits only with two words, so n - 2 is never negative; a line that would
            // push the list past MaxChannels is skipped whole and does not mark damage.
            if (header.activeChannels.size() + (n - 2) > mfr::MaxChannels)
                break;
            QVector<int> numbers(n - 2);
            bool inRange = true;
            for (int k = 2; k < n; ++k)
                inRange = channelNumber(w.at(k), &numbers[k - 2]) && inRange;
            if (!inRange) {
                header.damaged = true;
                break;
            }
            for (int number : qAsConst(numbers))
                header.activeChannels.append(number - 1);
            header.activeChannelsNumber = header.activeChannels.size();
            // The rows are resized only when a Channels line came earlier; otherwise they keep
            // their size. All are set to true and the active ones cleared below.
            if (header.channelsNumber >= 0)
                header.switchedOff.resize(header.channelsNumber);
            header.switchedOff.fill(true);
            // A number outside the device's channels sizes the rows but marks nothing.
            for (int c : qAsConst(header.activeChannels)) {
                if (c >= 0 && c < header.switchedOff.size())
                    header.switchedOff[c] = false;
            }
            break;
        }
        case Line::NotLoadable:
            header.loadable = false;
            // The reason is the trimmed line past the fixed prefix length.
            header.notLoadableReason = line.mid(NotLoadablePrefixLength);
            break;
        case Line::Other:
            break;
        }
    }
    postProcessSamplingRate(header, oversampling);
}

void postProcessSamplingRate(MfrHeader_t &header, double oversampling)
{
    // Oversampling is applied before the lookup, so the mapping sees the sampling rate.
    double rate = header.samplingRate * oversampling;
    static const struct {
        double written, nominal;
    } nominal[] = {{80, 78.125}, {40, 39.0625}, {20, 19.53125}, {10, 9.765625}, {5, 4.8828125}, {1.25, 1.220703125}};
    for (const auto &m : nominal) {
        // Exact comparison: only a product of exactly 80 becomes 78.125.
        if (rate == m.written) {
            rate = m.nominal;
            break;
        }
    }
    header.samplingRate = rate;
    // Example: 78.125 with "kHz" gives 78125 Hz.
    header.samplingRateHz = rate * unitMultiplier(header.samplingRateUnit);
}

double unitMultiplier(const QString &unit)
{
    if (unit.isEmpty())
        return 1;
    // Only the first letter counts, in either case: "MHz" and "mHz" both give 1e6, "Hz" gives 1.
    switch (unit.at(0).toLower().unicode()) {
    case 'g':
        return 1e9;
    case 'm':
        return 1e6;
    case 'k':
        return 1e3;
    default:
        return 1;
    }
}

QString v20Lines(const MfrHeader_t &header)
{
    QString lines;
    const auto line = [&lines](const QString &text) { lines += text + QLatin1Char('\n'); };
    if (!header.model.isEmpty())
        line(QStringLiteral("Corvida ") + header.model);
    // Written unconditionally, even when the count was never read.
    line(QStringLiteral("Channels: %1").arg(header.channelsNumber));
    if (!header.rangeUnit.isEmpty())
        line(QStringLiteral("Range: %1 %2").arg(header.range).arg(header.rangeUnit));
    else if (header.range != 0)
        line(QStringLiteral("Range: %1").arg(header.range));
    // The shortest digits that read back as the same number; a rate without
    // unit is in Hz, as it was read.
    line(QStringLiteral("Sampling frequency (SR): ")
         + QString::number(header.samplingRate, 'g', QLocale::FloatingPointShortest) + QLatin1Char(' ')
         + (header.samplingRateUnit.isEmpty() ? QStringLiteral("Hz") : header.samplingRateUnit));
    // Its value only: the words after it in a version 1.0 text ("10 kHz
    // final") stay on that text's own lines.
    const QStringList bandwidth = wordsOf(header.bandwidth);
    if (!bandwidth.isEmpty()) {
        // qMax keeps one word for a non-number such as "Off"; "10 kHz final" gives count 2 and
        // writes "10 kHz".
        const int count = qMax(1, frequencyAt(bandwidth, 0).count);
        line(QStringLiteral("Final bandwidth: ") + QStringList(bandwidth.mid(0, count)).join(QLatin1Char(' ')));
    }
    if (!header.acquisitionTime.trimmed().isEmpty())
        line(QStringLiteral("Acquisition start time: ") + header.acquisitionTime);
    return lines;
}

QString rateRefusal(const MfrHeader_t &header)
{
    // Every line that gives a rate gives it with a unit. The shortest digits
    // that read back as the same number: a rate just past a bound never reads
    // as the bound itself.
    const QString found = header.samplingRateUnit.isEmpty()
                              ? QStringLiteral("none")
                              : QString::number(header.samplingRate, 'g', QLocale::FloatingPointShortest)
                                    + QLatin1Char(' ') + header.samplingRateUnit;
    return QLatin1String(NoValidSamplingRate) + QStringLiteral(": expected a sampling rate in interval ")
           + samplingrate::intervalText() + QStringLiteral("; found: ") + found;
}

QDate startDate(const QString &acquisitionTime)
{
    static const QRegularExpression date(QStringLiteral("^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"));
    // The date is the first space-separated field, day first, then month, then a four-digit year;
    // QDate is invalid for a day the month lacks.
    const QRegularExpressionMatch m = date.match(acquisitionTime.split(QLatin1Char(' ')).value(0));
    if (!m.hasMatch())
        return QDate();
    return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
}

QTime startClock(const QString &acquisitionTime)
{
    static const QRegularExpression clock(
        QStringLiteral("^(\\d{1,2}):(\\d{1,2}):(\\d{1,2})(?:\\.(\\d{1,3}))?$"));
    // The clock is the second field; a text without one gives an empty field, no match and an
    // invalid QTime, as do hours or minutes out of range.
    const QRegularExpressionMatch m = clock.match(acquisitionTime.split(QLatin1Char(' ')).value(1));
    if (!m.hasMatch())
        return QTime();
    // A fraction of a second: ".5" is 500 ms.
    const int ms = m.captured(4).leftJustified(3, QLatin1Char('0')).toInt();
    return QTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), ms);
}

} // namespace glv
