#include "analysis/offline/reopen/SavedBodies.h"

#include "analysis/offline/reopen/SavedFields.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace pnq {

namespace {

constexpr qint64 MaxCount = std::numeric_limits<qint64>::max();
constexpr qint64 MaxIndex = (MaxSavedBins - 1) / 2;

// A bin width in the single precision of the histograms; 0 (refused) where
// it has none.
float binWidth(double width)
{
    return width > 0 && width <= double(std::numeric_limits<float>::max()) ? float(width) : 0.0f;
}

// Whether a histogram of this span and width has bins, and no more than the
// saved files may ask for.
bool binsAllowed(float maximum, float width)
{
    const qint64 highest = Histogram::highestIndex(maximum, width);
    return highest >= 0 && 2 * highest + 1 <= MaxSavedBins;
}

// A histogram whose highest bin index is `highest` (none below 0), or null
// when that many bins are not allowed.
std::unique_ptr<Histogram> histogramReaching(qint64 highest, float width)
{
    if (highest > MaxIndex)
        return nullptr;
    const float maximum = highest < 0 ? -1.0f : Histogram::maximumReaching(highest, width);
    if (highest >= 0 && !binsAllowed(maximum, width))
        return nullptr;
    return std::make_unique<Histogram>(maximum, width);
}

// The number before `suffix` in a field such as "12.5 [pA]"; "---" (an
// undefined average) reads NaN where allowed.
double numberBefore(SavedFields &f, const QString &suffix, bool undefinedAllowed = false)
{
    const QString field = f.text();
    if (!field.endsWith(suffix)) {
        f.fail();
        return 0.0;
    }
    const QString number = field.left(field.size() - suffix.size());
    if (undefinedAllowed && number == QLatin1String("---"))
        return std::numeric_limits<double>::quiet_NaN();
    double value = 0.0;
    if (!SavedFields::toNumber(number, &value))
        f.fail();
    return value;
}

// One column pair of a row: both fields empty (false) or both numbers.
bool readPair(SavedFields &f, double *x, double *y)
{
    if (f.nextIsEmpty()) {
        f.text();
        f.expect(QString());
        return false;
    }
    *x = f.number();
    *y = f.number();
    return true;
}

// A count as a whole number of at least 0, written as the histograms write it.
bool isCount(double value)
{
    return value >= 0 && value <= 9.0e18 && value == std::floor(value);
}

// A histogram column of the event body: the count of every row that has one,
// rows counted from bin 0, and the bin width its values show.
struct EventColumn
{
    std::vector<std::pair<qint64, qint64>> bins; // (row, count)
    double width = 0;
    bool widthFromRowOne = false;

    bool add(qint64 row, double x, double count)
    {
        if (!isCount(count))
            return false;
        bins.emplace_back(row, qint64(count));
        // Row 1 holds the width itself, as it was written; otherwise the last row tells it.
        if (row == 1) {
            width = x;
            widthFromRowOne = true;
        } else if (row > 1 && !widthFromRowOne) {
            width = x / double(row);
        }
        return true;
    }

    // The histogram holding every saved bin, up to the last row that has one
    // (none: a histogram without bins); null for a width not above 0. A
    // column of row 0 alone shows no width: any will do.
    std::unique_ptr<Histogram> build(float *chosen) const
    {
        const qint64 highest = bins.empty() ? -1 : bins.back().first;
        *chosen = highest >= 1 ? binWidth(width) : 1.0f;
        if (!(*chosen > 0.0f))
            return nullptr;
        std::unique_ptr<Histogram> histogram = histogramReaching(highest, *chosen);
        if (histogram)
            for (const auto &bin : bins)
                histogram->setValueAt(float(bin.first) * *chosen, long(bin.second));
        return histogram;
    }
};

} // namespace

std::optional<SavedHistogram> readHistogramBody(const QStringList &fields)
{
    SavedFields f(fields);
    SavedHistogram saved;
    f.expect("Channel");
    saved.channel = int(f.integer(1, INT_MAX) - 1);
    f.expect("Bin Size");
    saved.binSize = f.number();
    saved.unit = f.text().trimmed();
    f.expect("BIN");
    f.expect("COUNT");
    std::vector<std::pair<double, qint64>> rows;
    while (!f.failed() && !f.atEnd()) {
        const double value = f.number();
        const qint64 count = f.integer(0, MaxCount);
        rows.emplace_back(value, count);
    }
    const float width = binWidth(saved.binSize);
    if (f.failed() || !(width > 0.0f))
        return std::nullopt;

    // The bins as the counting rounds them; far-off values are refused
    // before they become indices.
    double farthest = 0;
    for (const auto &row : rows) {
        const double quotient = std::abs(double(float(row.first) / width));
        if (!(quotient <= double(MaxIndex)))
            return std::nullopt;
        farthest = std::max(farthest, std::round(quotient));
    }
    // Bar k is drawn from k x w to (k + 1) x w.
    const double range = std::max(1.0, std::ceil((farthest + 1) * double(width)));
    if (range > double(INT_MAX) || !binsAllowed(float(range), width))
        return std::nullopt;
    saved.range = int(range);
    saved.histogram = std::make_unique<Histogram>(float(range), width);
    for (const auto &row : rows)
        saved.histogram->setValueAt(float(row.first), long(row.second));
    return saved;
}

std::optional<SavedSpectrum> readSpectrumBody(const QStringList &fields)
{
    SavedFields f(fields);
    SavedSpectrum saved;
    f.expect("Channel");
    f.expect("Bins");
    f.expect("Frequency");
    saved.channel = int(f.integer(1, INT_MAX) - 1);
    saved.bins = int(2 * f.integer(1, MaxSavedBins));
    saved.samplingRate = f.number();
    f.expect("Frequency");
    f.expect("Module");
    while (!f.failed() && !f.atEnd()) {
        f.number();
        const double module = f.number();
        saved.spectrum.push_back(module * module);
    }
    if (f.failed() || !(saved.samplingRate > 0))
        return std::nullopt;
    return saved;
}

std::optional<SavedEvents> readEventsBody(const QStringList &fields)
{
    SavedFields f(fields);
    SavedEvents saved;
    saved.result = std::make_unique<EventDetectionResult>();
    EventDetectionResult &result = *saved.result;
    qint64 channel = 0;
    if (!SavedFields::toInteger(f.after("Channel "), &channel) || channel < 1 || channel > INT_MAX)
        f.fail();
    saved.channel = int(channel - 1);
    f.expect("INTEREVENT");
    f.expect("DWELL");
    f.expect("COUNT");
    result.avgInterEventTime = f.number();
    result.avgDwellTime = f.number();
    result.eventsCount = quint64(f.integer(0, MaxCount));
    f.expect("DWELL TIME HIST X [ms]");
    f.expect("DWELL TIME HIST Y [events]");
    f.expect("INTER EVENT HIST X [ms]");
    f.expect("INTER EVENT HIST Y [events]");
    saved.unit = f.after("SCATTER X ");
    f.expect("SCATTER Y [ms]");

    EventColumn dwell;
    EventColumn interEvent;
    auto points = std::make_unique<std::vector<std::pair<double, double>>>();
    bool ok = true;
    for (qint64 row = 0; ok && !f.failed() && !f.atEnd(); ++row) {
        double x = 0;
        double y = 0;
        if (readPair(f, &x, &y))
            ok = dwell.add(row, x, y);
        if (readPair(f, &x, &y))
            ok = interEvent.add(row, x, y) && ok;
        if (readPair(f, &x, &y))
            points->emplace_back(x, y);
        if (row >= MaxIndex)
            ok = false;
    }
    if (f.failed() || !ok)
        return std::nullopt;

    float dwellWidth = 0;
    float interEventWidth = 0;
    std::unique_ptr<Histogram> dwellHistogram = dwell.build(&dwellWidth);
    std::unique_ptr<Histogram> interEventHistogram = interEvent.build(&interEventWidth);
    if (!dwellHistogram || !interEventHistogram)
        return std::nullopt;
    saved.bin = dwellWidth;
    // The upper bound that shows every saved bin; the window's own 10 ms without any.
    saved.discardAbove = dwell.bins.empty() && interEvent.bins.empty() ? 10.0 : 0.0;
    if (!dwell.bins.empty())
        saved.discardAbove = Histogram::maximumReaching(dwellHistogram->getMaxIdx(), dwellWidth);
    if (!interEvent.bins.empty())
        saved.discardAbove = std::max<double>(
            saved.discardAbove, Histogram::maximumReaching(interEventHistogram->getMaxIdx(), interEventWidth));
    result.dwellHistogram = dwellHistogram.release();
    result.interEventHistogram = interEventHistogram.release();
    result.amplitudeDwellPoints = points.release();
    return saved;
}

std::optional<SavedIv> readIvBody(const QStringList &fields)
{
    SavedFields f(fields);
    SavedIv saved;
    f.expect("Channel");
    saved.channel = int(f.integer(1, INT_MAX) - 1);
    f.expect("Voltage [mV]");
    saved.unit = f.after(" Current Mean ");
    f.expect(" Current Std " + saved.unit);
    while (!f.failed() && !f.atEnd()) {
        const double voltage = f.number();
        const double mean = f.number();
        f.number();
        saved.points.emplace(voltage, mean);
    }
    if (f.failed())
        return std::nullopt;
    return saved;
}

std::optional<SavedSteps> readStepsBody(const QStringList &fields)
{
    SavedFields f(fields);
    SavedSteps saved;
    saved.result = std::make_unique<CurrentStepDetectionResult>();
    CurrentStepDetectionResult &result = *saved.result;
    CurrentStepBodyInfo &info = saved.info;
    f.expect("Channel");
    info.channel = int(f.integer(0, INT_MAX));
    f.expect("Range");
    // The range and the unit text it is measured in: "200 [pA]".
    const QString range = f.text();
    const int blank = range.indexOf(' ');
    info.unitText = blank > 0 ? range.mid(blank + 1) : QString();
    if (blank <= 0 || info.unitText.isEmpty() || !SavedFields::toNumber(range.left(blank), &info.range))
        f.fail();
    const QString unitSuffix = " " + info.unitText;
    f.expect("Min Step Current");
    info.threshold = numberBefore(f, unitSuffix);
    f.expect("Min Step Time");
    info.minDuration = numberBefore(f, "[ms]");
    f.expect("Average Current step size");
    result.averageAmplitude = numberBefore(f, unitSuffix, true);
    f.expect("Average Step to Step size");
    result.averageDuration = numberBefore(f, " [ms]", true);
    for (const QString &heading :
         {"Current Baseline " + info.unitText, QStringLiteral("Step Start Time [ms]"),
          QStringLiteral("Step Duration [ms]"), "Amplitude hist X " + info.unitText,
          QStringLiteral("Amplitude hit Y [events]"), QStringLiteral("Duration hist X [ms]"),
          QStringLiteral("Duration hit Y [events]")})
        f.expect(heading);

    std::vector<qint64> amplitudeCounts;
    std::vector<std::pair<qint64, qint64>> durationCounts; // (row, count)
    bool ok = true;
    for (qint64 row = 0; ok && !f.failed() && !f.atEnd(); ++row) {
        if (f.nextIsEmpty()) {
            for (int i = 0; i < 3; ++i)
                f.expect(QString());
        } else {
            StepLevel level;
            level.mean = f.number();
            level.start = f.number();
            level.end = level.start + f.number();
            result.steps.push_back(level);
        }
        double x = 0;
        double count = 0;
        // A count is checked before it becomes an integer.
        if (readPair(f, &x, &count)) {
            ok = isCount(count);
            amplitudeCounts.push_back(ok ? qint64(count) : 0);
        }
        if (readPair(f, &x, &count)) {
            ok = ok && isCount(count);
            durationCounts.emplace_back(row, ok ? qint64(count) : 0);
        }
        if (row >= MaxSavedBins)
            ok = false;
    }
    const float amplitudeWidth = binWidth(info.threshold / 10.0);
    const float durationWidth = binWidth(info.minDuration / 10.0);
    // The amplitude bins are symmetric about 0: an odd number of them.
    if (f.failed() || !ok || !(amplitudeWidth > 0.0f) || !(durationWidth > 0.0f) || amplitudeCounts.size() % 2 == 0)
        return std::nullopt;

    std::unique_ptr<Histogram> amplitude = histogramReaching(qint64(amplitudeCounts.size() / 2), amplitudeWidth);
    std::unique_ptr<Histogram> duration =
        histogramReaching(durationCounts.empty() ? -1 : durationCounts.back().first, durationWidth);
    if (!amplitude || !duration)
        return std::nullopt;
    for (std::size_t k = 0; k < amplitudeCounts.size(); ++k)
        amplitude->setValueAt(float(amplitude->getMinIdx() + qint64(k)) * amplitudeWidth, long(amplitudeCounts[k]));
    for (const auto &bin : durationCounts)
        duration->setValueAt(float(bin.first) * durationWidth, long(bin.second));
    result.amplitudeHistogram = std::move(amplitude);
    result.durationHistogram = std::move(duration);
    for (std::size_t k = 1; k < result.steps.size(); ++k)
        if (result.steps[k].mean - result.steps[k - 1].mean > 0)
            ++result.upwardSteps;
    return saved;
}

} // namespace pnq
