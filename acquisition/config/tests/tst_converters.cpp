/*
 * Qt Test cases pin down the string-to-number helpers: which spellings stringToInt, stringToUInt,
 * stringToLong, stringToULong and stringToDouble accept, what value each returns, and the exact
 * ConversionException message when text is rejected. Data-driven slots pair an _data function that
 * adds rows with a body that fetches one row. The body either compares the result or expects a
 * throw whose message names the type and quotes the input. The stringToLong overloads that write
 * through a pointer are checked on their own, as is the exception hierarchy that lets
 * MessageException catchers see conversion errors.
 */
#include "acquisition/config/Converters.h"

#include <QtTest>

#include <limits>

// QTest runs each private slot as one test function; a slot ending in _data supplies the rows for
// the slot of the same name without that suffix.
class TstConverters : public QObject
{
    Q_OBJECT

private slots:
    void toInt_data();
    void toInt();
    void toULong_data();
    void toULong();
    void toUIntKeepsLow32Bits();
    void toLongRange();
    void toDouble_data();
    void toDouble();
    void lenient_data();
    void lenient();
    void lenientDouble();
    void exceptions();
};

// Only lower-case 0x and 0b prefixes are recognised, and a leading zero does not select octal.
// Values wider than 32 bits wrap instead of failing: 4294967301 is 2^32 + 5, so keeping the low 32
// bits gives 5, and 0xFFFFFFFF read as 32-bit two's complement is -1.
void TstConverters::toInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("value");
    QTest::newRow("hex") << "0x1F" << true << 31;
    QTest::newRow("hex lower digits") << "0xff" << true << 255;
    QTest::newRow("binary") << "0b101" << true << 5;
    QTest::newRow("negative") << "-12" << true << -12;
    QTest::newRow("leading zero is decimal") << "017" << true << 17;
    QTest::newRow("eight F is -1") << "0xFFFFFFFF" << true << -1;
    QTest::newRow("2^32+5 keeps low bits") << "4294967301" << true << 5;
    QTest::newRow("upper-case X") << "0X1F" << false << 0;
    QTest::newRow("upper-case B") << "0B101" << false << 0;
    QTest::newRow("prefix alone") << "0x" << false << 0;
    QTest::newRow("binary digit 2") << "0b102" << false << 0;
    QTest::newRow("sign after prefix") << "0x-1" << false << 0;
    QTest::newRow("trailing letters") << "12abc" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("real") << "1.5" << false << 0;
}

void TstConverters::toInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);
    if (ok) {
        QCOMPARE(utils::stringToInt(text), value);
    } else {
        // QFAIL after the call is reached only if nothing is thrown; the caught message must match
        // one built from the input, so rewording the converter's message breaks every failing row.
        try {
            utils::stringToInt(text);
            QFAIL("no exception");
        } catch (const utils::ConversionException &e) {
            QCOMPARE(e.message, QString("int expected but \"" + text + "\" found"));
        }
    }
}

// Unlike stringToInt, the 64-bit unsigned parse rejects overflow instead of wrapping:
// 18446744073709551615 is 2^64 - 1 and succeeds, while one more, or a 17-digit hex value, throws.
// A leading minus sign is refused too.
void TstConverters::toULong_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qulonglong>("value");
    QTest::newRow("decimal") << "42" << true << qulonglong(42);
    QTest::newRow("max") << "0xFFFFFFFFFFFFFFFF" << true << qulonglong(0xFFFFFFFFFFFFFFFFULL);
    QTest::newRow("max decimal") << "18446744073709551615" << true << qulonglong(0xFFFFFFFFFFFFFFFFULL);
    QTest::newRow("binary 64 bits") << "0b" + QString(64, '1') << true << qulonglong(0xFFFFFFFFFFFFFFFFULL);
    QTest::newRow("overflow") << "18446744073709551616" << false << qulonglong(0);
    QTest::newRow("hex overflow") << "0x10000000000000000" << false << qulonglong(0);
    QTest::newRow("negative") << "-1" << false << qulonglong(0);
    QTest::newRow("prefix alone") << "0x" << false << qulonglong(0);
    QTest::newRow("12abc") << "12abc" << false << qulonglong(0);
}

void TstConverters::toULong()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qulonglong, value);
    if (ok) {
        QCOMPARE(qulonglong(utils::stringToULong(text)), value);
    } else {
        try {
            utils::stringToULong(text);
            QFAIL("no exception");
        } catch (const utils::ConversionException &e) {
            QCOMPARE(e.message, QString("Unsigned Long Long expected but \"" + text + "\" found"));
        }
    }
}

void TstConverters::toUIntKeepsLow32Bits()
{
    // stringToUInt wraps to 32 bits like stringToInt: 4294967296 is 2^32 and becomes 0, and
    // 0x1FFFFFFFF loses its top bit to give 0xFFFFFFFF.
    QCOMPARE(utils::stringToUInt("4294967296"), 0u);
    QCOMPARE(utils::stringToUInt("0x1FFFFFFFF"), 0xFFFFFFFFu);
    QVERIFY_EXCEPTION_THROWN(utils::stringToUInt("x"), utils::ConversionException);
}

void TstConverters::toLongRange()
{
    // The full signed 64-bit range is accepted, but one past the maximum throws, and
    // 0xFFFFFFFFFFFFFFFF is not reinterpreted as -1, in contrast to the 32-bit 0xFFFFFFFF row of
    // toInt.
    QCOMPARE(utils::stringToLong("-9223372036854775808"), std::numeric_limits<long long>::min());
    QCOMPARE(utils::stringToLong("0x7FFFFFFFFFFFFFFF"), std::numeric_limits<long long>::max());
    QVERIFY_EXCEPTION_THROWN(utils::stringToLong("9223372036854775808"), utils::ConversionException);
    QVERIFY_EXCEPTION_THROWN(utils::stringToLong("0xFFFFFFFFFFFFFFFF"), utils::ConversionException);
}

// Only decimal point and exponent forms are accepted; a comma separator, a hex prefix, an
// out-of-range exponent such as 1e999 and the text nan are all rejected.
void TstConverters::toDouble_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    QTest::newRow("exponent") << "1e-3" << true << 0.001;
    QTest::newRow("point") << "-2.5" << true << -2.5;
    QTest::newRow("integer") << "7" << true << 7.0;
    QTest::newRow("comma") << "1,5" << false << 0.0;
    QTest::newRow("hex") << "0x10" << false << 0.0;
    QTest::newRow("word") << "abc" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("overflow") << "1e999" << false << 0.0;
    QTest::newRow("nan") << "nan" << false << 0.0;
}

void TstConverters::toDouble()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    if (ok) {
        QCOMPARE(utils::stringToDouble(text), value);
    } else {
        try {
            utils::stringToDouble(text);
            QFAIL("no exception");
        } catch (const utils::ConversionException &e) {
            QCOMPARE(e.message, QString("double expected but \"" + text + "\" found"));
        }
    }
}

// These rows serve the overloads that store into a caller's variable instead of throwing.
// Upper-case prefixes are accepted here, text with no number stores 0, and a negative number
// stores 0 into the unsigned target.
void TstConverters::lenient_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qlonglong>("signedValue");
    QTest::addColumn<qulonglong>("unsignedValue");
    QTest::newRow("upper prefix") << "0X10" << qlonglong(16) << qulonglong(16);
    QTest::newRow("upper binary") << "0B11" << qlonglong(3) << qulonglong(3);
    QTest::newRow("prefix alone is short decimal") << "0x" << qlonglong(0) << qulonglong(0);
    QTest::newRow("short decimal") << "42" << qlonglong(42) << qulonglong(42);
    QTest::newRow("negative") << "-5" << qlonglong(-5) << qulonglong(0);
    QTest::newRow("no number") << "abc" << qlonglong(0) << qulonglong(0);
}

void TstConverters::lenient()
{
    QFETCH(QString, text);
    QFETCH(qlonglong, signedValue);
    QFETCH(qulonglong, unsignedValue);
    // Both targets start at 99, so a stored 0 proves the call wrote the variable rather than
    // leaving it untouched.
    long long s = 99;
    unsigned long long u = 99;
    utils::stringToLong(text, &s);
    utils::stringToLong(text, &u);
    QCOMPARE(qlonglong(s), signedValue);
    QCOMPARE(qulonglong(u), unsignedValue);
}

// The double overload both returns and stores the parsed value; 2.5 keeps its fraction, and
// unparseable text gives 0.0 in both places.
void TstConverters::lenientDouble()
{
    double d = 99;
    QCOMPARE(utils::stringToLong("2.5", &d), 2.5);
    QCOMPARE(d, 2.5);
    QCOMPARE(utils::stringToLong("x", &d), 0.0);
    QCOMPARE(d, 0.0);
}

void TstConverters::exceptions()
{
    // MessageException keeps its text in message and hands it back from what() as bytes; the µA
    // case shows non-ASCII text survives when those bytes are read back as UTF-8.
    const utils::MessageException e("abc");
    QCOMPARE(QByteArray(e.what()), QByteArray("abc"));
    QCOMPARE(e.message, QString("abc"));
    const utils::MessageException u(QString::fromUtf8("µA"));
    QCOMPARE(QString::fromUtf8(u.what()), QString::fromUtf8("µA"));
    // A conversion error is a message error to its catchers.
    try {
        utils::stringToInt("q");
        QFAIL("no exception");
    } catch (const utils::MessageException &m) {
        QCOMPARE(m.message, QString("int expected but \"q\" found"));
    }
}

// QTEST_APPLESS_MAIN runs the slots without an application object, and the moc include supplies
// the meta-object code that Q_OBJECT in a .cpp file needs.
QTEST_APPLESS_MAIN(TstConverters)
#include "tst_converters.moc"
