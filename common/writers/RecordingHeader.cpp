/*
 * Builds a recording's text header: the version line and a blank line, then the template with its
 * placeholders filled, then the active channels. fillInfo does the "$INFO<n>" substitution on its
 * own, so other text can be filled by the same rule.
 */
#include "common/writers/RecordingHeader.h"

#include <QRegularExpression>

namespace recordingheader {

QString fillInfo(const QString &text, int index, const QString &info, Qt::CaseSensitivity letterCase,
                 int *replaced)
{
    // The lookahead (?!\d) keeps "$INFO1" from matching inside "$INFO10"; "$" is escaped because
    // it is an anchor in a pattern.
    const QRegularExpression placeholder(QStringLiteral("\\$INFO%1(?!\\d)").arg(index),
                                         letterCase == Qt::CaseInsensitive
                                             ? QRegularExpression::CaseInsensitiveOption
                                             : QRegularExpression::NoPatternOption);
    QString out;
    int from = 0;
    int found = 0;
    QRegularExpressionMatchIterator it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The info is appended as plain text, not as a regex replacement, so a "\1" or "$" inside
        // it stays literal.
        out += text.midRef(from, m.capturedStart() - from);
        out += info;
        from = m.capturedEnd();
        ++found;
    }
    out += text.midRef(from);
    if (replaced)
        *replaced = found;
    return out;
}

QString text(const QString &headerTemplate, const QVector<QString> &infos, const QDateTime &when,
             const QVector<int> &activeChannels)
{
    QString text = QLatin1String(VersionLine) + QStringLiteral("\n\n") + headerTemplate;
    // From the highest number down, as the older files were filled.
    for (int n = infos.size() - 1; n >= 0; --n)
        text = fillInfo(text, n, infos.at(n), Qt::CaseInsensitive);
    // "$DATE" and "$TIME" are matched case-sensitively, unlike "$INFO".
    text.replace(QLatin1String(DatePlaceholder), when.toString(QLatin1String(DateFormat)));
    text.replace(QLatin1String(TimePlaceholder), when.toString(QLatin1String(TimeFormat)));
    text += QLatin1String(ActiveChannels);
    for (int c : activeChannels)
        text += QStringLiteral(" %1").arg(c + 1);
    text += QLatin1Char('\n');
    return text;
}

} // namespace recordingheader
