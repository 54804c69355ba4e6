/*
 * Formats the current-step result for display and saving. It gives six-digit texts for the
 * averages, a stepped line through the level means, and a separator-delimited body whose rows list
 * the levels beside the amplitude and duration histogram bins. A NaN average appears as "---" in
 * every form.
 */
#include "analysis/offline/steps/CurrentStepReport.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace pnq {

namespace {

const QString Undefined = QStringLiteral("---");

} // namespace

QString stepAverageText(double value)
{
    return std::isnan(value) ? Undefined : QString::number(value, 'g', 6);
}

std::pair<QString, QString> stepDurationText(double ms)
{
    // An undefined duration keeps the seconds unit.
    if (std::isnan(ms))
        return {Undefined, QStringLiteral("[s]")};
    // Exactly 1000 ms still shows in ms, while 1500 ms becomes 1.5 [s].
    if (ms <= 1000.0)
        return {QString::number(ms, 'g', 6), QStringLiteral("[ms]")};
    return {QString::number(ms / 1000.0, 'g', 6), QStringLiteral("[s]")};
}

QVector<QPointF> stepLine(const std::vector<StepLevel> &steps)
{
    QVector<QPointF> points;
    const std::size_t m = steps.size();
    // Each level gives its start point (except the first level) and its end point (except the
    // last). Since levels meet, consecutive points with the same time form the vertical joins.
    // Fewer than two levels give no points.
    for (std::size_t k = 0; k < m; ++k) {
        if (k > 0)
            points.append(QPointF(steps[k].start / 1000.0, steps[k].mean));
        if (k + 1 < m)
            points.append(QPointF(steps[k].end / 1000.0, steps[k].mean));
    }
    return points;
}

QString currentStepBody(const CurrentStepDetectionResult &result, const CurrentStepBodyInfo &info,
                        const QString &s, const QLocale &locale)
{
    QString body;
    QTextStream out(&body);
    out.setLocale(locale);
    const QString &u = info.unitText;
    const auto average = [&](double value) {
        if (std::isnan(value))
            out << Undefined;
        else
            out << value;
    };
    out << "Channel" << s << info.channel << "\n";
    out << "Range" << s << info.range << " " << u << "\n";
    out << "Min Step Current" << s << info.threshold << " " << u << s << "Min Step Time" << s << info.minDuration
        << "[ms]\n";
    out << "Average Current step size" << s;
    average(result.averageAmplitude);
    out << " " << u << "\n";
    out << "Average Step to Step size" << s;
    average(result.averageDuration);
    out << " [ms]\n";
    out << "Current Baseline " << u << s << "Step Start Time [ms]" << s << "Step Duration [ms]" << s
        << "Amplitude hist X " << u << s << "Amplitude hit Y [events]" << s << "Duration hist X [ms]" << s
        << "Duration hit Y [events]\n";

    const ::Histogram *amplitude = result.amplitudeHistogram.get();
    const ::Histogram *duration = result.durationHistogram.get();
    const qint64 amplitudeBins = amplitude ? amplitude->getBinsCount() : 0;
    // The duration columns run from bin 0 to the highest filled bin. A missing histogram, as in a
    // rebuilt result, adds no rows.
    const qint64 durationRows = duration ? std::max<qint64>(duration->getMaxIdx() + 1, 0) : 0;
    // Rows run to the longest of the three lists. Shorter lists leave their cells empty but keep
    // their separators, so every row has six.
    const qint64 rows = std::max({qint64(result.steps.size()), amplitudeBins, durationRows});
    const std::vector<qint64> amplitudeCounts = amplitude ? amplitude->getCounts() : std::vector<qint64>();
    for (qint64 k = 0; k < rows; ++k) {
        if (k < qint64(result.steps.size())) {
            const StepLevel &level = result.steps[std::size_t(k)];
            out << level.mean << s << level.start << s << level.end - level.start << s;
        } else {
            out << s << s << s;
        }
        // The k-th count belongs to bin getMinIdx() + k, so X is that bin's index times its width.
        if (k < amplitudeBins)
            out << float(amplitude->getMinIdx() + k) * amplitude->getIntervalSize() << s
                << amplitudeCounts[std::size_t(k)] << s;
        else
            out << s << s;
        if (k < durationRows)
            out << float(k) * duration->getIntervalSize() << s << duration->getValueAt(long(k));
        else
            out << s;
        out << "\n";
    }
    // Flushing writes the stream's buffer into body before it is returned.
    out.flush();
    return body;
}

} // namespace pnq
