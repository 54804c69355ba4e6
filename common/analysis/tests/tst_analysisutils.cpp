// The unit-prefix rescaling and the locale of analysis CSV numbers.
#include "common/analysis/BestUnitForValue.h"
#include "common/analysis/CsvLocale.h"

#include <QTextStream>
#include <QtTest>

class TestAnalysisUtils : public QObject
{
    Q_OBJECT
private slots:
    void bestUnit_data()
    {
        // value and prefix are rewritten in place. ok is the return value, and newValue/newPrefix
        // are what the two hold afterwards.
        QTest::addColumn<double>("value");
        QTest::addColumn<QChar>("prefix");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("newValue");
        QTest::addColumn<QChar>("newPrefix");
        const QChar mu(0x03BC);
        QTest::newRow("1500 p") << 1500.0 << QChar('p') << true << 1.5 << QChar('n');
        // 150 p already becomes 0.15 n while 50 p stays, so the step up happens somewhere between
        // 50 and 150, not at 1000.
        QTest::newRow("150 p") << 150.0 << QChar('p') << true << 0.15 << QChar('n');
        QTest::newRow("50 p") << 50.0 << QChar('p') << true << 50.0 << QChar('p');
        QTest::newRow("0.05 p") << 0.05 << QChar('p') << true << 50.0 << QChar('f');
        QTest::newRow("-0.05 p") << -0.05 << QChar('p') << true << -50.0 << QChar('f');
        // 0.00005 p goes down only to 0.05 f, since f is the lowest prefix these rows reach.
        QTest::newRow("0.00005 p") << 0.00005 << QChar('p') << true << 0.05 << QChar('f');
        QTest::newRow("0 p") << 0.0 << QChar('p') << true << 0.0 << QChar(' ');
        // 1e-7 p, -1e-7 p and zero all come back as 0 with a blank prefix, and the sign is
        // dropped.
        QTest::newRow("1e-7 p") << 1e-7 << QChar('p') << true << 0.0 << QChar(' ');
        QTest::newRow("-1e-7 p") << -1e-7 << QChar('p') << true << 0.0 << QChar(' ');
        QTest::newRow("2 m") << 2.0 << QChar('m') << true << 2.0 << QChar('m');
        // Micro is U+03BC. ASCII 'u', unknown letters and a null QChar return false and leave
        // value and prefix untouched.
        QTest::newRow("2500 u") << 2500.0 << mu << true << 2.5 << QChar('m');
        QTest::newRow("0.002 n") << 0.002 << QChar('n') << true << 2.0 << QChar('p');
        QTest::newRow("1500 blank") << 1500.0 << QChar(' ') << true << 1.5 << QChar('k');
        // T is the top prefix, so 5e20 T cannot step up and stays as it is.
        QTest::newRow("up to tera") << 5e20 << QChar('T') << true << 5e20 << QChar('T');
        QTest::newRow("x") << 5.0 << QChar('x') << false << 5.0 << QChar('x');
        QTest::newRow("ascii u") << 5.0 << QChar('u') << false << 5.0 << QChar('u');
        QTest::newRow("null") << 5.0 << QChar() << false << 5.0 << QChar();
    }
    void bestUnit()
    {
        QFETCH(double, value);
        QFETCH(QChar, prefix);
        QFETCH(bool, ok);
        QFETCH(double, newValue);
        QFETCH(QChar, newPrefix);
        QCOMPARE(utils::bestUnitForValue(value, prefix), ok);
        QCOMPARE(value, newValue);
        QCOMPARE(prefix, newPrefix);
    }

    // Bodies never carry group separators, and a decimal point that is also
    // the field separator gives way to the C locale's.
    void csvNumbers_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::newRow("en_US ,") << "en_US" << "," << "1234.5 12345 -0.001";
        QTest::newRow("en_US ;") << "en_US" << ";" << "1234.5 12345 -0.001";
        QTest::newRow("de_DE ,") << "de_DE" << "," << "1234.5 12345 -0.001";
        // With de_DE, a comma separator would clash with the decimal comma, so the C locale's
        // point is used; with ";" or tab the comma stays. Group separators never appear: "1234,5",
        // not "1.234,5".
        QTest::newRow("de_DE ;") << "de_DE" << ";" << "1234,5 12345 -0,001";
        QTest::newRow("de_DE tab") << "de_DE" << "\t" << "1234,5 12345 -0,001";
        QTest::newRow("C ;") << "C" << ";" << "1234.5 12345 -0.001";
    }
    void csvNumbers()
    {
        QFETCH(QString, locale);
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QString written;
        QTextStream stream(&written);
        stream.setLocale(utils::csvLocale(QLocale(locale), separator));
        // A double, a qint64 and a float are written so that each numeric stream path goes through
        // the locale.
        stream << 1234.5 << ' ' << qint64(12345) << ' ' << -0.001f;
        stream.flush();
        QCOMPARE(written, text);
    }
};

QTEST_GUILESS_MAIN(TestAnalysisUtils)
#include "tst_analysisutils.moc"
