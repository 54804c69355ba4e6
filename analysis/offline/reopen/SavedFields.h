#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class QTextStream;

namespace pnq {

// The fields of a saved analysis file: every line (without its line end)
// split at the file's separator, empty fields kept, all in one list. The
// separator is the character after "Analysis" on the first line. False, with
// nothing read past the first line, when that line has no separator or its
// fields hold no "Analysis".
bool readSavedFields(QTextStream &in, QStringList *fields);

// Walks the flat field list of a saved analysis file, one field at a time and
// never past the last one. A field that is missing, or not what the body
// writes there, fails the walk: from then on every read gives an empty text
// or 0, and the caller checks failed() once at the end.
class SavedFields
{
public:
    // From the first field of the body (after "Analysis" and the tag).
    explicit SavedFields(const QStringList &fields, int first = 2);

    bool failed() const { return failure; }
    bool atEnd() const { return next >= fields.size(); }
    // Whether the fields left are all empty (blank lines at the end).
    bool onlyBlanksLeft() const;
    // Whether the next field is empty (an empty column of a row).
    bool nextIsEmpty() const;

    // The next field as it stands.
    QString text();
    // The next field, which must read `expected`.
    void expect(const QString &expected);
    // The next field, which must begin with `prefix`: the rest of it.
    QString after(const QString &prefix);
    // A finite number (blanks around it allowed).
    double number();
    // A whole number from `lowest` to `highest`.
    qint64 integer(qint64 lowest, qint64 highest);
    // Fails the walk (a value read fine but out of place).
    void fail() { failure = true; }

    // A number as the bodies write it: in the system's locale, or in the C
    // locale that a body takes when the separator is the system's decimal
    // point. No group separators either way, so the two never disagree.
    static bool toNumber(const QString &field, double *value);
    static bool toInteger(const QString &field, qint64 *value);

private:
    const QStringList &fields;
    int next;
    bool failure = false;
};

} // namespace pnq
