/*
 * Holds the composed protocol and maps the editor's flat box numbering onto it: two boxes per
 * segment (voltage, duration in ms) and three per pulse (voltage, wait time in ms, duration in
 * µs). set stores millisecond boxes multiplied by 1000. t1 and t2 add up the two waveforms'
 * lengths in those units. fileText and readFile turn box values into comma-separated text and
 * back. linkTargets turns one box change into the values sent to linked controls.
 */
#include "acquisition/controls/protocols/CustomProtocolRecord.h"

#include <QIODevice>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <limits>

namespace {
const char Separator = ',';

// Clamps to the int32 range. For example, 3,000,000 ms × 1000 = 3e9 becomes 2147483647 instead of
// wrapping.
int32_t saturate(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                       std::numeric_limits<int32_t>::max()));
}

// A decimal integer, or 0 when the text is not one.
int fieldValue(const QString &field)
{
    bool ok = false;
    const int v = field.toInt(&ok, 10);
    return ok ? v : 0;
}

// Joins fields with commas and no trailing comma. For example, {"1","-80","200"} gives
// "1,-80,200\n".
QByteArray row(std::initializer_list<QByteArray> fields)
{
    QByteArray line;
    for (const QByteArray &f : fields) {
        if (!line.isEmpty())
            line += Separator;
        line += f;
    }
    return line + '\n';
}
}

// Negative counts become 0. Initial durations are multiplied by 1000, as set does, so the starting
// record matches the boxes' initial values.
CustomProtocolRecord::CustomProtocolRecord(int segmentCount, int pulseCount)
    : segments(std::max(0, segmentCount))
    , pulses(std::max(0, pulseCount))
{
    for (int k = 0; k < segments; ++k)
        record.segments.append({box(2 * k).initial, box(2 * k + 1).initial * 1000});
    for (int j = 0; j < pulses; ++j) {
        const int b = firstPulseBox() + 3 * j;
        record.pulses.append({box(b).initial, box(b + 1).initial * 1000, box(b + 2).initial});
    }
}

// Segment boxes alternate voltage and duration; pulse boxes cycle through voltage, wait time and
// duration. For example, if pulse box c = 7, then 7 / 3 = pulse row 2 and 7 % 3 = 1, a wait time
// with range 0 to 10000.
CustomProtocolRecord::Box CustomProtocolRecord::box(int index) const
{
    if (index < firstPulseBox()) {
        if (index % 2 == 0)
            return {Segments, index / 2, Voltage, -500, 500, 0};
        return {Segments, index / 2, Milliseconds, 0, 10000, 0};
    }
    const int c = index - firstPulseBox();
    switch (c % 3) {
    case 0:
        return {Pulses, c / 3, Voltage, -1200, 1200, 0};
    case 1:
        return {Pulses, c / 3, Milliseconds, 0, 10000, 0};
    default:
        return {Pulses, c / 3, Microseconds, 1, 10000, 1};
    }
}

// A row outside the waveform is ignored. Pulse durations are stored as given, while wait times and
// segment durations are multiplied by 1000.
void CustomProtocolRecord::set(CustomWaveform_t waveform, int row, CtrlType_t ctrl, int value)
{
    if (waveform == Segments) {
        if (row < 0 || row >= record.segments.size())
            return;
        CustomWaveform::Segment_t &s = record.segments[row];
        if (ctrl == Voltage)
            s.voltage = value;
        else
            s.duration = saturate(int64_t(value) * 1000);
        return;
    }
    if (row < 0 || row >= record.pulses.size())
        return;
    CustomWaveform::Pulse_t &p = record.pulses[row];
    if (ctrl == Voltage)
        p.voltage = value;
    else if (ctrl == Milliseconds)
        p.waitTime = saturate(int64_t(value) * 1000);
    else
        p.duration = value;
}

int32_t CustomProtocolRecord::t1() const
{
    int64_t sum = 0;
    for (const auto &s : record.segments)
        sum += s.duration;
    return saturate(sum);
}

// Only pulses with a wait time above 0 count. For example, (wait 2000, duration 50) and (wait 0,
// duration 80) give 2050.
int32_t CustomProtocolRecord::t2() const
{
    int64_t sum = 0;
    for (const auto &p : record.pulses)
        if (p.waitTime > 0)
            sum += int64_t(p.waitTime) + p.duration;
    return saturate(sum);
}

QByteArray CustomProtocolRecord::fileText(const QVector<int> &boxValues) const
{
    // Missing box values are written as 0, so the file always has one row per segment and pulse.
    auto value = [&](int i) { return QByteArray::number(i < boxValues.size() ? boxValues[i] : 0); };
    QByteArray text;
    text += hasPulses() ? "Waveform 1\n" : "Waveform\n";
    text += row({"Segment #", "Voltage [mV]", "Duration [ms]"});
    for (int k = 0; k < segments; ++k)
        text += row({QByteArray::number(k + 1), value(2 * k), value(2 * k + 1)});
    if (!hasPulses())
        return text;
    text += "Waveform 2\n";
    text += row({"Pulse #", "Voltage [mV]", "Wait time [ms]", "Duration [us]"});
    for (int j = 0; j < pulses; ++j) {
        const int b = firstPulseBox() + 3 * j;
        text += row({QByteArray::number(j + 1), value(b), value(b + 1), value(b + 2)});
    }
    return text;
}

CustomProtocolRecord::Assignments CustomProtocolRecord::readFile(QIODevice &file) const
{
    // Text stream lines: "\r\n" reads like "\n"; past the end a line is empty,
    // whose one field ends the rows.
    QTextStream in(&file);
    // A line from a file written by fileText has exactly 3 fields for a segment or 4 for a pulse.
    // Any other count stops reading that waveform.
    auto fields = [&in] { return in.readLine().split(QLatin1Char(Separator), Qt::KeepEmptyParts); };
    Assignments out;
    // Skips the waveform title line and the column header line.
    in.readLine();
    in.readLine();
    for (int k = 0; k < segments; ++k) {
        const QStringList f = fields();
        if (f.size() != 3)
            break;
        // The row number in field 0 is not used; the position in the file decides the box.
        out.append({2 * k, fieldValue(f[1])});
        out.append({2 * k + 1, fieldValue(f[2])});
    }
    if (!hasPulses())
        return out;
    in.readLine();
    in.readLine();
    for (int j = 0; j < pulses; ++j) {
        const QStringList f = fields();
        if (f.size() != 4)
            break;
        const int b = firstPulseBox() + 3 * j;
        out.append({b, fieldValue(f[1])});
        out.append({b + 1, fieldValue(f[2])});
        out.append({b + 2, fieldValue(f[3])});
    }
    return out;
}

CustomProtocolRecord::LinkTargets CustomProtocolRecord::linkTargets(int index, int value,
                                                                    const QVector<int> &boxValues) const
{
    // An index outside the boxes gives no targets.
    if (index < 0 || index >= boxCount())
        return {};
    const int c = index - firstPulseBox();
    // Segment boxes, pulse voltages, and every box when there are no pulses pass their own value
    // through unchanged.
    if (!hasPulses() || c < 0 || c % 3 == 0)
        return {{index, double(value)}};
    auto boxValue = [&](int i) { return i >= 0 && i < boxValues.size() ? boxValues[i] : 0; };
    // Pulse durations go to their controls in tenths of a microsecond, and only
    // while the pulse is switched on (a wait time above 0).
    if (c % 3 == 1)
        return {{index, double(value)}, {index + 1, value == 0 ? 0.0 : 10.0 * boxValue(index + 1)}};
    // A pulse duration is sent only while its wait time box is above 0. For example, duration 35
    // with wait 4 gives {(index, 350)}, and with wait 0 it gives nothing.
    if (boxValue(index - 1) > 0)
        return {{index, 10.0 * value}};
    return {};
}
