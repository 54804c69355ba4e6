/*
 * Reads a saved analysis file into one flat list of fields, then walks that list one field at a
 * time. readSavedFields takes the separator from the first line and appends the fields of every
 * later line. A SavedFields walk then reads from a start index. Its first failed read makes every
 * later read give empty text or 0, so a caller checks failed() just once. Numbers are tried in the
 * system locale and then in the C locale, with group separators refused in both.
 */
#include "analysis/offline/reopen/SavedFields.h"

#include <QLocale>
#include <QTextStream>

#include <cmath>

namespace pnq {

namespace {

// Works on a copy, so the caller's locale keeps its options; "1,500" then fails in the C locale
// instead of reading as 1500.
QLocale strict(QLocale locale)
{
    locale.setNumberOptions(locale.numberOptions() | QLocale::RejectGroupSeparator);
    return locale;
}

} // namespace

bool readSavedFields(QTextStream &in, QStringList *fields)
{
    const QString first = in.readLine();
    // The 8 characters of "Analysis", then the separator.
    constexpr int SeparatorAt = 8;
    // A first line of 8 characters or fewer, such as "Analysis" alone, has no separator, so no
    // later line is read.
    if (first.size() <= SeparatorAt)
        return false;
    const QChar separator = first.at(SeparatorAt);
    *fields = first.split(separator);
    // "Analysis" may be any field of the first line; on failure `fields` still holds that line's
    // split.
    if (!fields->contains(QStringLiteral("Analysis")))
        return false;
    // Row boundaries are lost here, and an empty line adds one empty field, which the body readers
    // treat as a damaged row.
    while (!in.atEnd())
        *fields += in.readLine().split(separator);
    return true;
}

SavedFields::SavedFields(const QStringList &fields, int first) : fields(fields), next(first) {}

bool SavedFields::onlyBlanksLeft() const
{
    // Fields holding only spaces count as blank too.
    for (int i = next; i < fields.size(); ++i)
        if (!fields[i].trimmed().isEmpty())
            return false;
    return true;
}

bool SavedFields::nextIsEmpty() const
{
    return !atEnd() && fields[next].isEmpty();
}

QString SavedFields::text()
{
    // Once the walk has failed, or when no field is left, the walk stays failed and `next` never
    // moves past the list's size.
    if (failure || atEnd()) {
        failure = true;
        return QString();
    }
    return fields[next++];
}

void SavedFields::expect(const QString &expected)
{
    if (text() != expected)
        failure = true;
}

QString SavedFields::after(const QString &prefix)
{
    const QString field = text();
    if (!field.startsWith(prefix)) {
        failure = true;
        return QString();
    }
    return field.mid(prefix.size());
}

double SavedFields::number()
{
    double value = 0;
    const QString field = text();
    // Conversion is skipped after a failure, and 0 comes back so that callers can keep reading
    // without checking.
    if (!failure && !toNumber(field, &value))
        failure = true;
    return failure ? 0.0 : value;
}

qint64 SavedFields::integer(qint64 lowest, qint64 highest)
{
    qint64 value = 0;
    const QString field = text();
    // Both bounds are inclusive: integer(1, 10) takes "10" and fails "11".
    if (!failure && (!toInteger(field, &value) || value < lowest || value > highest))
        failure = true;
    return failure ? 0 : value;
}

bool SavedFields::toNumber(const QString &field, double *value)
{
    const QString trimmed = field.trimmed();
    bool ok = false;
    // Under a German system locale "0,5" reads here, while "0.5" fails because '.' is a group
    // separator there, and then reads in the C locale.
    double v = strict(QLocale::system()).toDouble(trimmed, &ok);
    if (!ok)
        v = strict(QLocale::c()).toDouble(trimmed, &ok);
    // "nan" and "inf" can parse, but the non-finite check refuses them.
    if (!ok || !std::isfinite(v))
        return false;
    *value = v;
    return true;
}

bool SavedFields::toInteger(const QString &field, qint64 *value)
{
    const QString trimmed = field.trimmed();
    bool ok = false;
    qint64 v = strict(QLocale::system()).toLongLong(trimmed, &ok);
    if (!ok)
        v = strict(QLocale::c()).toLongLong(trimmed, &ok);
    if (!ok)
        return false;
    *value = v;
    return true;
}

} // namespace pnq
