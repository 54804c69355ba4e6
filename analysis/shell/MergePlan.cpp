#include "analysis/shell/MergePlan.h"

#include "analysis/files/GlvHeader.h"
#include "analysis/files/GlvHeaderText.h"
#include "analysis/files/export/MovedLabBook.h"
#include "common/writers/LabBookFormat.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>

namespace merge {

namespace {

constexpr double SecondsPerDay = 86400;

// Samples in a span of seconds, cut toward zero; a span that is a whole
// number of samples but for rounding (cursors 3.2 s apart) keeps that number.
// A span beyond any sample index (dates millennia apart) is the largest index,
// which no recording reaches.
long long samplesIn(double seconds, double rateHz)
{
    const double samples = seconds * rateHz;
    // 2^63: the first double above every long long.
    constexpr double Beyond = 9223372036854775808.0;
    if (!(std::abs(samples) < Beyond))
        return std::numeric_limits<long long>::max();
    const double nearest = std::round(samples);
    return static_cast<long long>(std::abs(samples - nearest) < 1e-6 ? nearest : std::trunc(samples));
}

} // namespace

QString mismatch(const MfrHeader_t &reference, const MfrHeader_t &other)
{
    if (other.samplingRateHz != reference.samplingRateHz)
        return QStringLiteral("Merged projects must have the same sampling frequency");
    if (other.rangeUnit != reference.rangeUnit || other.range != reference.range)
        return QStringLiteral("Merged projects must have the same current range");
    return QString();
}

Plan plan(const QVector<Entry> &entries, double rateHz)
{
    Plan result;
    if (entries.isEmpty())
        return result;

    QVector<QDate> dates;
    QDate latestDate;
    for (const Entry &e : entries) {
        dates.append(glv::startDate(e.acquisitionTime));
        if (dates.last().isValid() && (!latestDate.isValid() || dates.last() > latestDate))
            latestDate = dates.last();
    }

    // Each start in seconds from the latest date's midnight, less the first
    // entry's clock time, which all share: later entries are placed by
    // their cursor against the first entry's.
    QVector<double> starts;
    for (int k = 0; k < entries.size(); ++k) {
        const long long days = dates.at(k).isValid() ? dates.at(k).daysTo(latestDate) : 0;
        starts.append(entries.first().firstCursorS - entries.at(k).firstCursorS - double(days) * SecondsPerDay);
        // On equal starts the later entry wins, so the reference wins a full tie.
        if (starts.last() >= starts.at(result.latest))
            result.latest = k;
    }

    result.length = std::numeric_limits<long long>::max();
    for (int k = 0; k < entries.size(); ++k) {
        const long long offset = samplesIn(starts.at(result.latest) - starts.at(k), rateHz);
        result.offsets.push_back(offset);
        result.length = std::min(result.length, entries.at(k).samples - offset);
    }
    return result;
}

QString headerText(const QString &source, int currentChannels)
{
    const QString count = QString::number(currentChannels);
    const QString text = glv::versionOf(source) == 1
                             ? source
                             : glvtext::fromV10(source, {}, false, channels(currentChannels),
                                                QDateTime::currentDateTime());

    // Lines taken as the reader takes them, by their first words: a line
    // that only holds a keyword further on is no such line and stays.
    QStringList lines;
    bool channelsWritten = false;
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const glv::LineWords words = glv::lineWords(line);
        switch (words.kind) {
        case glv::Line::Model:
            lines.append(line.left(words.ends.at(0)) + QStringLiteral(" Merge"));
            break;
        case glv::Line::Channels:
            lines.append(line.left(words.ends.at(0)) + QLatin1Char(' ') + count);
            channelsWritten = true;
            break;
        case glv::Line::Active:
            // The source's list names its own channels only.
            break;
        default:
            lines.append(line);
        }
    }
    // The merged list sizes its channels by the count: it comes after it.
    if (!channelsWritten)
        lines.append(QStringLiteral("Channels: ") + count);
    QString active = QStringLiteral("Active channels:");
    for (int c = 1; c <= currentChannels; ++c)
        active += QStringLiteral(" %1").arg(c);
    lines.append(active);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QVector<int> channels(int currentChannels)
{
    QVector<int> list;
    for (int c = 0; c < currentChannels; ++c)
        list.append(c);
    return list;
}

namespace {

// The channel items of a part of an entry line moved to the merged channels.
QString mergedChannels(const QString &part, const LabBook &book)
{
    QStringList fields = LabBookFormat::fields(part);
    for (QString &field : fields) {
        for (const QLatin1String item : {LabBookFormat::ChannelItem, LabBookFormat::ChannelSwitchedOffItem}) {
            if (!field.startsWith(item))
                continue;
            bool ok = false;
            const int channel = field.mid(item.size()).toInt(&ok);
            if (ok && channel > 0) {
                const int at = book.channels.indexOf(channel - 1);
                field = item + QString::number(at < 0 ? 0 : book.firstMergedChannel + at + 1);
            }
            break;
        }
    }
    return LabBookFormat::joinFields(fields);
}

} // namespace

QString labBook(const QVector<LabBook> &books, const Plan &plan, double rateHz)
{
    QStringList head;
    std::vector<movedlabbook::Timed> entries;
    for (int k = 0; k < books.size(); ++k) {
        const LabBook &book = books.at(k);
        if (book.lines.isEmpty())
            continue;
        const long long offset = k < int(plan.offsets.size()) ? plan.offsets.at(std::size_t(k)) : 0;
        head << LabBookFormat::headLine(QStringLiteral("Lab book of %1 (merged channels %2 to %3; merged time = its time - %4 s)")
                                            .arg(book.name)
                                            .arg(book.firstMergedChannel + 1)
                                            .arg(book.firstMergedChannel + book.channels.size())
                                            .arg(movedlabbook::shiftText(offset, rateHz)));
        const movedlabbook::Moved moved =
            movedlabbook::move(book.lines, offset, plan.length, rateHz, QStringLiteral("merged"),
                               [&book](const QString &part) { return mergedChannels(part, book); });
        head << moved.head;
        entries.insert(entries.end(), moved.entries.begin(), moved.entries.end());
    }
    if (head.isEmpty())
        return QString();
    std::stable_sort(entries.begin(), entries.end(),
                     [](const movedlabbook::Timed &a, const movedlabbook::Timed &b) { return a.ms < b.ms; });
    for (const movedlabbook::Timed &e : entries)
        head << e.line;
    return head.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

} // namespace merge
