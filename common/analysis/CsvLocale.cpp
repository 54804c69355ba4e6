/*
 * A comma-decimal locale with "," as the separator gives the C locale, while ";" keeps that
 * locale.
 */
#include "common/analysis/CsvLocale.h"

namespace utils {

QLocale csvLocale(const QLocale &locale, const QString &separator)
{
    QLocale result = separator.contains(locale.decimalPoint()) ? QLocale::c() : locale;
    result.setNumberOptions(result.numberOptions() | QLocale::OmitGroupSeparator);
    return result;
}

} // namespace utils
