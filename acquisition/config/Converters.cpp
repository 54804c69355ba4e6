/*
 * Converts configuration text to numbers in two styles. The strict functions throw
 * ConversionException with a message quoting the input, and the lenient stringToLong overloads
 * store 0 on failure. Both kinds of integer conversion go through baseOf, which picks base 16, 2
 * or 10 from a prefix. Then parseSigned or parseUnsigned handles a decimal sign, and
 * parseMagnitude adds up digits with an overflow check. The 32-bit forms keep only the low bits of
 * the 64-bit result.
 */
#include "acquisition/config/Converters.h"

#include <cmath>
#include <limits>

namespace utils {

// utf8 is built from this->message, the member that was moved in. This works because message is
// declared before utf8 and so is initialised first.
MessageException::MessageException(QString message)
    : message(std::move(message)), utf8(this->message.toUtf8())
{
}

MessageException::~MessageException() = default;

const char *MessageException::what() const noexcept
{
    return utf8.constData();
}

ConversionException::ConversionException(QString message)
    : MessageException(std::move(message))
{
}

namespace {

// Letters give 10 to 35 and anything else gives 99, so every non-digit fails the d >= base test in
// parseMagnitude. For example, 'f' in base 10 gives 15 and is refused.
int digitValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'z')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'Z')
        return u - 'A' + 10;
    return 99;
}

// Magnitude of an unsigned digit string in `base`; surrounding white space is
// tolerated, as the toolkit's own conversions do.
bool parseMagnitude(const QString &text, int base, unsigned long long *out)
{
    const QString digits = text.trimmed();
    if (digits.isEmpty())
        return false;
    unsigned long long value = 0;
    const unsigned long long limit = std::numeric_limits<unsigned long long>::max();
    for (QChar c : digits) {
        const int d = digitValue(c);
        if (d >= base)
            return false;
        // Refuses a digit that would overflow, before multiplying. In base 10 with value
        // 1844674407370955161, digit 5 gives exactly 18446744073709551615, while digit 6 exceeds
        // (limit - 6) / 10 and returns false.
        if (value > (limit - static_cast<unsigned>(d)) / static_cast<unsigned>(base))
            return false;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    *out = value;
    return true;
}

enum class Prefix { Exact, AnyCase, None };

// Splits off a "0x"/"0b" prefix and returns the base it selects.
int baseOf(const QString &s, Prefix prefix, QString *rest)
{
    // Prefix::None yields an empty head and so always base 10. With Exact, "0X1F" stays decimal
    // and then fails at 'X'.
    const QString head = prefix == Prefix::AnyCase ? s.left(2).toLower()
                         : prefix == Prefix::Exact ? s.left(2)
                                                   : QString();
    if (head == QLatin1String("0x")) {
        *rest = s.mid(2);
        return 16;
    }
    if (head == QLatin1String("0b")) {
        *rest = s.mid(2);
        return 2;
    }
    *rest = s;
    return 10;
}

bool parseUnsigned(const QString &s, Prefix prefix, unsigned long long *out)
{
    QString rest;
    const int base = baseOf(s, prefix, &rest);
    // A prefix must be the very first characters, so " 0x1F" is read as decimal and fails at 'x'.
    // "0x 1F" is accepted, because parseMagnitude trims the digits.
    if (base == 10) {
        rest = rest.trimmed();
        // Only '+' is stripped here; "-5" fails because '-' maps to 99.
        if (rest.startsWith(QLatin1Char('+')))
            rest.remove(0, 1);
    }
    return parseMagnitude(rest, base, out);
}

bool parseSigned(const QString &s, Prefix prefix, long long *out)
{
    QString rest;
    const int base = baseOf(s, prefix, &rest);
    bool negative = false;
    if (base == 10) {
        rest = rest.trimmed();
        if (rest.startsWith(QLatin1Char('-')) || rest.startsWith(QLatin1Char('+'))) {
            negative = rest.at(0) == QLatin1Char('-');
            rest.remove(0, 1);
        }
    }
    unsigned long long magnitude = 0;
    if (!parseMagnitude(rest, base, &magnitude))
        return false;
    const unsigned long long maxPositive = static_cast<unsigned long long>(std::numeric_limits<long long>::max());
    if (negative) {
        // A negative magnitude may reach one past LLONG_MAX. That case is assigned LLONG_MIN
        // directly, because negating the magnitude would overflow. Hex and binary carry no sign
        // and stop at LLONG_MAX.
        if (magnitude > maxPositive + 1)
            return false;
        *out = magnitude == maxPositive + 1 ? std::numeric_limits<long long>::min()
                                            : -static_cast<long long>(magnitude);
    } else {
        if (magnitude > maxPositive)
            return false;
        *out = static_cast<long long>(magnitude);
    }
    return true;
}

QString quoted(const QString &s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

unsigned long long stringToULong(QString s)
{
    unsigned long long value = 0;
    if (!parseUnsigned(s, Prefix::Exact, &value))
        throw ConversionException(QStringLiteral("Unsigned Long Long expected but ") + quoted(s) + QStringLiteral(" found"));
    return value;
}

unsigned int stringToUInt(QString s)
{
    // Masks to 32 bits, so "0x100000001" gives 1.
    return static_cast<unsigned int>(stringToULong(std::move(s)) & 0xFFFFFFFFULL);
}

long long stringToLong(QString s)
{
    long long value = 0;
    if (!parseSigned(s, Prefix::Exact, &value))
        throw ConversionException(QStringLiteral("int expected but ") + quoted(s) + QStringLiteral(" found"));
    return value;
}

int stringToInt(QString s)
{
    // Keeps the low 32 bits of the signed result, so "4294967295" and "-1" yield the same int.
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(stringToLong(std::move(s))) & 0xFFFFFFFFULL));
}

double stringToDouble(QString s)
{
    bool ok = false;
    const double value = s.toDouble(&ok);
    // An infinite or NaN result throws just as a failed conversion does.
    if (!ok || !std::isfinite(value))
        throw ConversionException(QStringLiteral("double expected but ") + quoted(s) + QStringLiteral(" found"));
    return value;
}

// Short texts cannot hold a prefix and digits: they are read as decimal.
void stringToLong(QString s, unsigned long long *out)
{
    unsigned long long value = 0;
    // The length test uses the untrimmed text. "0x" or "0b" alone is read as decimal, fails, and
    // gives 0, while "0X5" has three characters and gives 5.
    const bool ok = parseUnsigned(s, s.size() < 3 ? Prefix::None : Prefix::AnyCase, &value);
    *out = ok ? value : 0;
}

void stringToLong(QString s, long long *out)
{
    long long value = 0;
    const bool ok = parseSigned(s, s.size() < 3 ? Prefix::None : Prefix::AnyCase, &value);
    *out = ok ? value : 0;
}

// Returns the stored value as well; a failure stores 0.0.
double stringToLong(QString s, double *out)
{
    bool ok = false;
    const double value = s.toDouble(&ok);
    *out = ok ? value : 0.0;
    return *out;
}

} // namespace utils
