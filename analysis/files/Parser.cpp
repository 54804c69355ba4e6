/*
 * Turns one lab-book line into a marker object. GetMarkerType picks the kind from the line's third
 * field. Parse reads the two leading time fields, then builds that kind's marker from the channel,
 * note, measures and named value lists the helpers find. The helpers cut the quoted note out of
 * the fields first, so a note's words cannot pass for a channel or a value; only GetNote reads the
 * quoted part. Missing or unreadable parts become zero, empty or absent values rather than errors.
 */
#include "analysis/files/Parser.h"

#include "analysis/files/MarkerKinds.h"
#include "common/writers/LabBookFormat.h"

#include <QStringList>

#include <utility>

namespace {

const QChar NoteQuote('\'');

// The copy of the line without the span from its first to its last single
// quote, so that nothing inside a note is taken for a channel or a value.
QString withoutNote(const QString &line)
{
    // With a single quote, first equals last, so only that quote is dropped and the text after it
    // stays in the copy.
    const int first = line.indexOf(NoteQuote);
    if (first < 0)
        return line;
    const int last = line.lastIndexOf(NoteQuote);
    return line.left(first) + line.mid(last + 1);
}

QStringList valueFields(const QString &line)
{
    return LabBookFormat::fields(withoutNote(line));
}

// "name: value [prefix unit]": from the second character after the first ":"
// up to the first "[" (the end without one). A missing or misplaced
// delimiter gives the empty text.
QString valueText(const QString &field)
{
    const int colon = field.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return QString();
    // Skips the colon and the space written after it: in "Mean: 1.5 [mA]" the colon is at 4, the
    // text runs from 6 to the "[" at 10 and trims to "1.5".
    const int from = colon + 2;
    int to = field.indexOf(QLatin1Char('['));
    if (to < 0)
        to = field.size();
    if (from >= to)
        return QString();
    return field.mid(from, to - from).trimmed();
}

struct Value
{
    // False only for a field whose value is written as "-".
    bool present = true;
    double value = 0;
};

Value readValue(const QString &field)
{
    const QString text = valueText(field);
    if (text == QLatin1String("-"))
        return {false, 0};
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Text that does not read as a number, an empty value included, still counts as present, with
    // the value 0.
    return {true, ok ? v : 0};
}

// The text in brackets without its last character, the one-letter unit symbol.
QString bracketPrefix(const QString &field)
{
    const int open = field.indexOf(QLatin1Char('['));
    const int close = field.indexOf(QLatin1Char(']'));
    // Subtracting two from the bracket span drops the closing bracket's width and the unit letter.
    // "[mA]" at 10 to 13 gives length 1 and "m", and "[A]" gives 0 and no prefix. A missing "]"
    // makes the length negative and also gives no prefix.
    const int length = close - open - 2;
    if (open < 0 || length <= 0)
        return QString();
    return field.mid(open + 1, length);
}

// The one character after the first "[".
QString firstBracketCharacter(const QString &field)
{
    const int open = field.indexOf(QLatin1Char('['));
    return open < 0 ? QString() : field.mid(open + 1, 1);
}

// The acquisition program writes micro as the Greek letter mu, and as "u" in
// the amplifier's range units; both mean the micro sign.
int writtenExponent(QString prefix)
{
    // Both spellings are replaced by SI_PREFIXES_SMALL[2], so PrefixToExponent sees only one form.
    if (prefix == QLatin1String("u") || prefix == QStringLiteral("\u03BC"))
        prefix = SI_PREFIXES_SMALL[2];
    return PrefixToExponent(prefix);
}

template <typename Record, typename Kind>
QList<Kind *> *namedValues(const QString &line, QLatin1String kindWord, const QString &name, MeasureUnits unit)
{
    auto *list = new QList<Kind *>;
    for (const QString &field : valueFields(line)) {
        // A field is kept when it holds the kind word, or when it holds the given name and that
        // name is not empty; a name therefore adds fields and never narrows the kind-word matches.
        if (!field.contains(kindWord) && (name.isEmpty() || !field.contains(name)))
            continue;
        const int colon = field.indexOf(QLatin1Char(':'));
        const Value v = readValue(field);
        // The record's name is the text before the colon, or the whole field when there is none;
        // the field's bracket prefix sets the measure's exponent.
        list->append(new Record(colon < 0 ? field : field.left(colon),
                                new Measure(v.present, v.value, writtenExponent(bracketPrefix(field)), unit)));
    }
    return list;
}

// The channel of the first field holding the item; false when none does.
bool channelOf(const QStringList &fields, QLatin1String item, int *channel)
{
    for (const QString &field : fields) {
        if (!field.contains(item))
            continue;
        QString number = field;
        // Every occurrence of the item is removed, and the rest must read as an integer. A field
        // that holds the item but no readable number still ends the search, with channel 0.
        number.remove(item);
        bool ok = false;
        const int value = number.toInt(&ok);
        *channel = ok ? value : 0;
        return true;
    }
    return false;
}

} // namespace

namespace Parser {

MarkerType GetMarkerType(QString line)
{
    if (LabBookFormat::isHeadLine(line))
        return MARKER_NONE;
    const QStringList fields = LabBookFormat::fields(line);
    // The third field holds the entry's type word, so a shorter line cannot be an entry.
    if (fields.size() < 3)
        return MARKER_NONE;
    const QString &word = fields.at(2);
    // From seven fields on, a written note is read as one with values.
    if (word == LabBookFormat::WrittenNote)
        return fields.size() < 7 ? MARKER_WRITTEN_NOTE : MARKER_WRITTEN_NOTE_WITH_VALUES;
    static const std::pair<QLatin1String, MarkerType> words[] = {
        {LabBookFormat::DisplayFilter, MARKER_DISPLAY_FILTER},
        {LabBookFormat::MembraneMonitor, MARKER_MEMBRANE_MONITOR},
        {LabBookFormat::NoiseReport, MARKER_NOISE_REPORT},
        {LabBookFormat::RCEstimation, MARKER_RC_ESTIMATION},
        {LabBookFormat::IVGraph, MARKER_IV_GRAPH},
        {LabBookFormat::EventsDetection, MARKER_EVENTS_DETECTION},
        {LabBookFormat::Histogram, MARKER_HISTOGRAM},
    };
    for (const auto &w : words) {
        if (word == w.first)
            return w.second;
    }
    return MARKER_NONE;
}

int GetChannel(QString line)
{
    const QStringList fields = valueFields(line);
    int channel = 0;
    // A "Channel switched off" field is looked at only when no field holds the channel item; the
    // channel stays 0 when neither is found.
    if (!channelOf(fields, LabBookFormat::ChannelItem, &channel))
        channelOf(fields, LabBookFormat::ChannelSwitchedOffItem, &channel);
    return channel;
}

QString GetNote(QString line)
{
    const int first = line.indexOf(NoteQuote);
    if (first < 0)
        return line;
    const int last = line.lastIndexOf(NoteQuote);
    // With a single quote, first equals last: "ab 'note" gives "note".
    if (last == first)
        return line.mid(first + 1);
    return line.mid(first + 1, last - first - 1);
}

QList<IData_Voltage *> *GetVoltages(QString line, QString name)
{
    return namedValues<Data_Voltage, IData_Voltage>(line, QLatin1String("Voltage"), name, UNIT_VOLT);
}

QList<IData_Current *> *GetCurrents(QString line, QString name)
{
    return namedValues<Data_Current, IData_Current>(line, QLatin1String("Current"), name, UNIT_AMPERE);
}

Measure *GetMeasure(QString line, QString key, MeasureUnits unit)
{
    // Fields are matched by containing the key anywhere in their text, so the first such field
    // wins.
    for (const QString &field : valueFields(line)) {
        if (!field.contains(key))
            continue;
        const Value v = readValue(field);
        // Unlike the named lists, the prefix here is only the one character after "[", so "[mS]"
        // gives "m".
        return new Measure(v.present, v.value, writtenExponent(firstBracketCharacter(field)), unit);
    }
    return new Measure(false, 0, 0, NO_UNIT);
}

Marker *Parse(QString line, MarkerType type)
{
    const QStringList fields = LabBookFormat::fields(line);
    // A missing field is read from the empty text that QList::value gives past the end.
    const QTime abs = LabBookFormat::readTime(fields.value(0));
    const QTime rel = LabBookFormat::readTime(fields.value(1));
    switch (type) {
    case MARKER_WRITTEN_NOTE_WITH_VALUES:
        return new Marker_WrittenNoteWithValues(type, abs, rel, GetChannel(line), GetNote(line),
                                                GetVoltages(line, QString()), GetCurrents(line, QString()));
    case MARKER_WRITTEN_NOTE:
        // A written note is given channel 0 and no values.
        return new Marker_WrittenNote(type, abs, rel, 0, GetNote(line));
    case MARKER_IV_GRAPH:
        return new Marker_IVGraph(type, abs, rel, GetChannel(line),
                                  GetMeasure(line, QStringLiteral("Conductance"), UNIT_SIEMENS),
                                  GetVoltages(line, QString()), GetCurrents(line, QString()));
    case MARKER_RC_ESTIMATION:
        return new Marker_RCEstimation(type, abs, rel, GetChannel(line),
                                       GetMeasure(line, QStringLiteral("Resistance"), UNIT_OHM),
                                       GetMeasure(line, QStringLiteral("Capacitance"), UNIT_FARAD));
    case MARKER_EVENTS_DETECTION:
        return new Marker_EventsDetection(
            type, abs, rel, GetChannel(line),
            new Data_Second(QStringLiteral("Dwell Time"), GetMeasure(line, QStringLiteral("Dwell"), UNIT_SECONDS)),
            new Data_Second(QStringLiteral("Inter"), GetMeasure(line, QStringLiteral("Inter"), UNIT_SECONDS)),
            GetMeasure(line, QStringLiteral("Rate"), UNIT_EVENT_RATE));
    case MARKER_DISPLAY_FILTER:
        // The no-filter check looks at the whole line, the note included, and gives an absent
        // frequency with the filter marked off.
        if (line.contains(LabBookFormat::NoFilterItem))
            return new Marker_DisplayFilter(type, abs, rel, 0, false, new Measure(false, 0, 0, UNIT_FREQUENCY));
        return new Marker_DisplayFilter(type, abs, rel, 0, true,
                                        GetMeasure(line, QStringLiteral("Cut Frequency"), UNIT_FREQUENCY));
    case MARKER_MEMBRANE_MONITOR:
        return new Marker_MembraneMonitor(abs, rel, GetChannel(line));
    case MARKER_NOISE_REPORT:
        return new Marker_NoiseReport(type, abs, rel, GetChannel(line), GetCurrents(line, QString()));
    case MARKER_HISTOGRAM:
        // The name adds the peak fields to every field that holds "Current".
        return new Marker_Histogram(type, abs, rel, GetChannel(line),
                                    GetCurrents(line, QStringLiteral("Histogram Peak")));
    // Kinds without a marker fall through to the null result.
    case MARKER_NONE:
    case MARKER_ALL:
        break;
    }
    return nullptr;
}

// Each named parser fixes the kind and hands the line to Parse.
Marker *ParseWrittenNoteWithValues(QString line)
{
    return Parse(std::move(line), MARKER_WRITTEN_NOTE_WITH_VALUES);
}

Marker *ParseWrittenNote(QString line)
{
    return Parse(std::move(line), MARKER_WRITTEN_NOTE);
}

Marker *ParseIVGraph(QString line)
{
    return Parse(std::move(line), MARKER_IV_GRAPH);
}

Marker *ParseRCEstimation(QString line)
{
    return Parse(std::move(line), MARKER_RC_ESTIMATION);
}

Marker *ParseEventDetection(QString line)
{
    return Parse(std::move(line), MARKER_EVENTS_DETECTION);
}

Marker *ParseDisplayFilter(QString line)
{
    return Parse(std::move(line), MARKER_DISPLAY_FILTER);
}

Marker *ParseMembraneMonitor(QString line)
{
    return Parse(std::move(line), MARKER_MEMBRANE_MONITOR);
}

Marker *ParseNoiseReport(QString line)
{
    return Parse(std::move(line), MARKER_NOISE_REPORT);
}

Marker *ParseHistogram(QString line)
{
    return Parse(std::move(line), MARKER_HISTOGRAM);
}

} // namespace Parser
