#include "analysis/files/export/DataWriter.h"

#include "analysis/files/GlvHeader.h"
#include "analysis/files/export/FirFilter.h"
#include "common/writers/LabBookFormat.h"
#include "common/writers/RecordingHeader.h"

#include <QRegularExpression>
#include <QTime>

#include <cmath>

namespace pnq {

const char *const DataWriter::NotLoadableLine = "NOT LOADABLE IN PNQ: time stamp in raw data";
const char *const DataWriter::V10LinePrefix = "Version 1.0 header: ";

DataWriter::~DataWriter() = default;

QString DataWriter::convertHeader(int version, const QString &text, const QVector<QString> &infos, bool timeColumn,
                                  const QVector<int> &channels, const QDateTime &when)
{
    if (version == 1)
        return fromV20(text, infos, timeColumn, when);
    if (version == 0)
        return fromV10(text, infos, timeColumn, channels, when);
    return text;
}

QString DataWriter::fromV20(const QString &text, const QVector<QString> &infos, bool timeColumn, const QDateTime &when)
{
    QString out = text;
    for (int i = 0; i < infos.size(); ++i)
        out = recordingheader::fillInfo(out, i, infos.at(i), Qt::CaseInsensitive);
    out.replace(QLatin1String(recordingheader::DatePlaceholder), when.toString(QLatin1String(recordingheader::DateFormat)));
    out.replace(QLatin1String(recordingheader::TimePlaceholder), when.toString(QLatin1String(recordingheader::TimeFormat)));
    if (timeColumn)
        out += QStringLiteral("\n\n") + QLatin1String(NotLoadableLine) + QLatin1Char('\n');
    return out;
}

QString DataWriter::fromV10(const QString &text, const QVector<QString> &infos, bool timeColumn,
                            const QVector<int> &channels, const QDateTime &when)
{
    // The version 2.0 reader reads none of the version 1.0 words: it gets
    // what the version 1.0 reader reads in them on lines of its own, and the
    // words stay, on lines it passes over (an "Active channels" or
    // "Oversampling" line there would be read again, differently).
    QString body = glv::v20Lines(glv::parse(text));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString words = line.trimmed();
        if (!words.isEmpty())
            body += QLatin1String(V10LinePrefix) + words + QLatin1Char('\n');
    }
    QString out = recordingheader::text(body, infos, when, channels);
    if (timeColumn)
        out += QStringLiteral("\n\n") + QLatin1String(NotLoadableLine) + QLatin1Char('\n');
    return out;
}

QString DataWriter::startedLater(const QString &text, qint64 ms)
{
    // The words the version 2.0 reader keys on, in any letter case, then the date and the time.
    static const QRegularExpression line(
        QStringLiteral("^(\\s*acquisition\\S*\\s+start\\S*\\s+time\\S*\\s+)(\\S+\\s+\\S+)"),
        QRegularExpression::CaseInsensitiveOption);
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        const QString start = m.captured(2).simplified();
        const QDate date = glv::startDate(start);
        const QTime clock = glv::startClock(start);
        if (!date.isValid() || !clock.isValid())
            continue;
        // Clock arithmetic only: no time zone or daylight saving moves it.
        const QDateTime moved = QDateTime(date, clock, Qt::UTC).addMSecs(ms);
        const QLocale c = QLocale::c();
        l.replace(m.capturedStart(2), m.capturedLength(2),
                  c.toString(moved.date(), QLatin1String(recordingheader::DateFormat)) + QLatin1Char(' ')
                      + c.toString(moved.time(), QLatin1String(recordingheader::TimeFormat)));
    }
    return lines.join(QLatin1Char('\n'));
}

QVector<int> DataWriter::recordedChannels(const MfrHeader_t &header)
{
    QVector<int> channels;
    for (int c = 0; c < header.channelsNumber; ++c) {
        if (c < header.switchedOff.size() && !header.switchedOff.at(c))
            channels.append(c);
    }
    if (channels.size() != header.activeChannelsNumber && header.activeChannels.size() == header.activeChannelsNumber)
        return header.activeChannels;
    return channels;
}

std::vector<RowBlock> DataWriter::blocksOf(const DataPacket *packets, int n)
{
    int width = 0;
    for (int i = 0; i < n; ++i)
        width = qMax(width, packets[i].getCurrentChannelsCount());
    std::vector<RowBlock> blocks;
    for (int first = 0; first < n; first += RowBlock::Capacity) {
        blocks.emplace_back(width, qMin(RowBlock::Capacity, n - first));
        RowBlock &block = blocks.back();
        for (int i = 0; i < block.getRows(); ++i) {
            const DataPacket &p = packets[first + i];
            float *row = block.row(i);
            for (int c = 0; c < width; ++c)
                row[c] = c < p.getCurrentChannelsCount() ? p.getValue(c) : 0.0f;
            row[width] = p.vc;
        }
    }
    return blocks;
}

namespace {

// A frequency as a header writes it ("10 kHz", "500 Hz"); NaN for anything
// else ("Off"). The unit's first letter gives its multiplier, as for rates.
double frequencyHz(const QString &number, const QString &unit)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || unit.isEmpty())
        return std::nan("");
    return value * glv::unitMultiplier(unit);
}

} // namespace

QString DataWriter::withBandwidth(const QString &text, double cutHz, double bandHz)
{
    // The words the header reader keys on, in any letter case; the value
    // (number and unit, or a word such as "Off") follows them.
    static const QRegularExpression line(QStringLiteral("^(\\s*final\\S*\\s+bandwidth\\S*)(\\s*)(.*?)(\\s*)$"),
                                         QRegularExpression::CaseInsensitiveOption);
    // A number with its unit, or a number alone.
    static const QRegularExpression value(
        QStringLiteral("^([-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?)(?:\\s*(\\S*hz)|(?=\\s|$))"),
        QRegularExpression::CaseInsensitiveOption);
    // The band in the unit the line gives (the reader keeps the number
    // only, so that the source and its copy read alike), then the cut.
    const auto band = [cutHz, bandHz](const QString &unit, bool unitWritten) {
        const QString frequency = FirTable::frequencyText(bandHz, unit);
        return (unitWritten ? frequency : frequency.section(QLatin1Char(' '), 0, 0)) + QStringLiteral(" (FIR low-pass ")
               + FirTable::cutText(cutHz) + QLatin1Char(')');
    };
    // A number written alone is in the unit the header gives its rate in.
    QString bareUnit;
    QStringList lines = text.split(QLatin1Char('\n'));
    bool found = false;
    for (QString &l : lines) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        found = true;
        QString rest = m.captured(3);
        const QRegularExpressionMatch v = value.match(rest);
        if (v.hasMatch()) {
            const bool unitWritten = v.capturedLength(2) > 0;
            if (!unitWritten && bareUnit.isEmpty()) {
                bareUnit = glv::parse(text).samplingRateUnit;
                if (bareUnit.isEmpty())
                    bareUnit = QStringLiteral("Hz");
            }
            const QString unit = unitWritten ? v.captured(2) : bareUnit;
            if (!(bandHz < frequencyHz(v.captured(1), unit)))
                continue;
            rest.replace(0, v.capturedLength(), band(unit, unitWritten));
        } else {
            // No frequency: the first word goes ("Off", a placeholder left empty).
            const int end = rest.indexOf(QRegularExpression(QStringLiteral("\\s")));
            rest.replace(0, end < 0 ? rest.size() : end, band(QString(), true));
        }
        l = m.captured(1) + (m.captured(2).isEmpty() ? QStringLiteral(" ") : m.captured(2)) + rest + m.captured(4);
    }
    if (found)
        return lines.join(QLatin1Char('\n'));
    const QString added = QStringLiteral("Final bandwidth: ") + band(QString(), true);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).trimmed().startsWith(QLatin1String(recordingheader::ActiveChannels), Qt::CaseInsensitive)) {
            lines.insert(i, added);
            return lines.join(QLatin1Char('\n'));
        }
    }
    QString out = text;
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out + added + QLatin1Char('\n');
}

QString DataWriter::filterEntry(double cutHz, double bandHz, const QString &acquisitionTime, const QDateTime &now)
{
    QTime start = glv::startClock(acquisitionTime);
    if (!start.isValid())
        start = now.time();
    // A note of its own (no channel, no values): it reads back as a written
    // note at 0 s. The lag is said because markers lead the copy's data by it.
    const QString note = QStringLiteral("FIR low-pass %1 (-3 dB at %2; %3 taps; the data lag %4 samples)")
                             .arg(FirTable::cutText(cutHz), FirTable::frequencyText(bandHz))
                             .arg(FirFilter::Taps)
                             .arg((FirFilter::Taps - 1) / 2);
    return LabBookFormat::joinFields({LabBookFormat::timeText(start), LabBookFormat::timeText(QTime(0, 0)),
                                      QString(LabBookFormat::WrittenNote), QLatin1Char('\'') + note + QLatin1Char('\'')});
}

QByteArray DataWriter::withStartEntry(const QByteArray &labBook, const QString &entry)
{
    const QString zero = LabBookFormat::timeText(QTime(0, 0));
    int at = 0;
    while (at < labBook.size()) {
        const int end = labBook.indexOf('\n', at);
        const QString l = QString::fromUtf8(labBook.mid(at, end < 0 ? -1 : end - at)).simplified();
        // Head lines, and entries at the start (an earlier filter's), stay before it.
        if (!l.isEmpty() && !LabBookFormat::isHeadLine(l) && LabBookFormat::fields(l).value(1) != zero)
            break;
        at = end < 0 ? labBook.size() : end + 1;
    }
    QByteArray out = labBook.left(at);
    if (!out.isEmpty() && !out.endsWith('\n'))
        out += '\n';
    return out + entry.toUtf8() + '\n' + labBook.mid(at);
}

void DataWriter::writeLabBook(const QString &sourcePath, const QString &path, const QString &entry) const
{
    QByteArray text;
    // An empty source lab book is copied as it is.
    bool any = labBookText.has_value() || !entry.isEmpty();
    if (labBookText) {
        text = labBookText->toUtf8();
    } else {
        QFile source(sourcePath);
        if (!sourcePath.isEmpty() && source.open(QIODevice::ReadOnly)) {
            text = source.readAll();
            any = true;
        }
    }
    if (!entry.isEmpty())
        text = withStartEntry(text, entry);
    if (!any)
        return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(text);
}

} // namespace pnq
