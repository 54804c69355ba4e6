#include "analysis/files/GlvHeaderText.h"

#include "analysis/files/GlvHeader.h"
#include "analysis/files/export/FirFilter.h"
#include "common/writers/RecordingHeader.h"

#include <QLocale>

#include <cmath>

namespace glvtext {

QString convertHeader(int version, const QString &text, const QVector<QString> &infos, bool timeColumn,
                      const QVector<int> &channels, const QDateTime &when)
{
    if (version == 1)
        return fromV20(text, infos, timeColumn, when);
    if (version == 0)
        return fromV10(text, infos, timeColumn, channels, when);
    return text;
}

QString fromV20(const QString &text, const QVector<QString> &infos, bool timeColumn, const QDateTime &when)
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

QString fromV10(const QString &text, const QVector<QString> &infos, bool timeColumn, const QVector<int> &channels,
                const QDateTime &when)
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

QString startedLater(const QString &text, qint64 ms, QStringList *kept)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines) {
        const glv::LineWords w = glv::lineWords(l);
        // The reader takes the start from the fourth and fifth words.
        if (w.kind != glv::Line::Start || w.words.size() < 5)
            continue;
        const QString start = w.words.at(3) + QLatin1Char(' ') + w.words.at(4);
        const QDate date = glv::startDate(start);
        const QTime clock = glv::startClock(start);
        if (!date.isValid() || !clock.isValid()) {
            if (kept)
                kept->append(start);
            continue;
        }
        // Clock arithmetic only: no time zone or daylight saving moves it.
        const QDateTime moved = QDateTime(date, clock, Qt::UTC).addMSecs(ms);
        const QLocale c = QLocale::c();
        l.replace(w.starts.at(3), w.ends.at(4) - w.starts.at(3),
                  c.toString(moved.date(), QLatin1String(recordingheader::DateFormat)) + QLatin1Char(' ')
                      + c.toString(moved.time(), QLatin1String(recordingheader::TimeFormat)));
    }
    return lines.join(QLatin1Char('\n'));
}

namespace {

// A frequency as a header writes it, in Hz; NaN without a unit. The unit's
// first letter gives its multiplier, as for rates.
double frequencyHz(const QString &number, const QString &unit)
{
    bool ok = false;
    const double value = number.toDouble(&ok);
    if (!ok || unit.isEmpty())
        return std::nan("");
    return value * glv::unitMultiplier(unit);
}

} // namespace

QString withBandwidth(const QString &text, double cutHz, double bandHz)
{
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
        const glv::LineWords w = glv::lineWords(l);
        if (w.kind != glv::Line::Bandwidth)
            continue;
        found = true;
        // The value (number and unit, or a word such as "Off") follows the two words.
        const glv::FrequencyWords f = glv::frequencyAt(w.words, 2);
        if (f.count > 0) {
            const bool unitWritten = !f.unit.isEmpty();
            if (!unitWritten && bareUnit.isEmpty()) {
                bareUnit = glv::parse(text).samplingRateUnit;
                if (bareUnit.isEmpty())
                    bareUnit = QStringLiteral("Hz");
            }
            const QString unit = unitWritten ? f.unit : bareUnit;
            if (!(bandHz < frequencyHz(f.number, unit)))
                continue;
            const int from = w.starts.at(2);
            l.replace(from, w.ends.at(2 + f.count - 1) - from, band(unit, unitWritten));
        } else if (w.words.size() > 2) {
            // No frequency: the first word goes ("Off").
            l.replace(w.starts.at(2), w.ends.at(2) - w.starts.at(2), band(QString(), true));
        } else {
            // No value at all (a placeholder left empty).
            l.insert(w.ends.at(1), QLatin1Char(' ') + band(QString(), true));
        }
    }
    if (found)
        return lines.join(QLatin1Char('\n'));
    const QString added = QStringLiteral("Final bandwidth: ") + band(QString(), true);
    for (int i = 0; i < lines.size(); ++i) {
        if (glv::lineWords(lines.at(i)).kind == glv::Line::Active) {
            lines.insert(i, added);
            return lines.join(QLatin1Char('\n'));
        }
    }
    QString out = text;
    if (!out.isEmpty() && !out.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    return out + added + QLatin1Char('\n');
}

} // namespace glvtext
