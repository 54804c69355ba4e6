#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace utils {

// Error with a text meant for the user; the parser turns it into a configuration's status.
class MessageException : public std::exception
{
public:
    explicit MessageException(QString message);
    ~MessageException() override;

    // The message as UTF-8, valid as long as this exception lives.
    const char *what() const noexcept override;

    QString message;

private:
    QByteArray utf8;
};

// Thrown only by the converters below.
class ConversionException : public MessageException
{
public:
    explicit ConversionException(QString message);
};

// Integers in decimal, "0x" hexadecimal or "0b" binary (lower-case prefixes only).
// Malformed text or a value beyond 64 bits throws ConversionException.
unsigned long long stringToULong(QString s);
// The low 32 bits of stringToULong, without range check.
unsigned int stringToUInt(QString s);
// Signed: a leading '-' is accepted in the decimal form.
long long stringToLong(QString s);
// The low 32 bits of stringToLong, without range check.
int stringToInt(QString s);
// A real number in the C form ("." as decimal point, exponent allowed).
double stringToDouble(QString s);

// Lenient forms: a failed conversion yields 0; prefixes compared without regard to case.
void stringToLong(QString s, unsigned long long *out);
void stringToLong(QString s, long long *out);
double stringToLong(QString s, double *out);

} // namespace utils
