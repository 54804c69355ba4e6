#pragma once

#include <QLocale>
#include <QString>

namespace utils {

// The locale an analysis CSV body writes its numbers in: the given one (the
// system's, in the views) without group separators, which would split fields
// ("1,234"), or the C locale when its decimal point is the field separator.
// Set it on the body's text stream.
QLocale csvLocale(const QLocale &locale, const QString &separator);

} // namespace utils
