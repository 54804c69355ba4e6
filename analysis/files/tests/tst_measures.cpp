// The vocabulary of markers: prefixes, measures and named values, and their
// texts to the character.
#include "analysis/files/MarkerType.h"
#include "analysis/files/Measure.h"
#include "analysis/files/NamedValue.h"
#include "analysis/files/Storers.h"

#include <QtTest>

#include <memory>

// Checks the marker vocabulary against exact expected values: SI prefix letters to powers of ten,
// the short and long texts of a Measure, named value records that wrap a Measure, the marker type
// name table, and storers that take over lists. Each _data slot fills a table of named columns,
// and the slot of the same name runs once per row, fetching those columns by name. This macro
// registers QSharedPointer<IData_MultipleType> with the meta-type system so that it can serve as a
// column type. The tests need no application object, and the storer test counts on the address
// sanitizer to catch bad frees.
Q_DECLARE_METATYPE(QSharedPointer<IData_MultipleType>)

class TestMeasures : public QObject
{
    Q_OBJECT

private slots:
    // Only a single SI letter counts, and case matters: "M" gives 6 while "m" gives -3. The micro
    // sign U+00B5 gives -6, but the letter u, Greek mu, "K", "pA" and a blank all give 0.
    void prefixToExponent_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("exponent");
        QTest::newRow("none") << QString() << 0;
        QTest::newRow("kilo") << "k" << 3;
        QTest::newRow("yotta") << "Y" << 24;
        QTest::newRow("milli") << "m" << -3;
        QTest::newRow("mega, not milli") << "M" << 6;
        QTest::newRow("micro sign") << QStringLiteral("\u00B5") << -6;
        QTest::newRow("yocto") << "y" << -24;
        QTest::newRow("letter u") << "u" << 0;
        QTest::newRow("greek mu") << QStringLiteral("\u03BC") << 0;
        QTest::newRow("capital K") << "K" << 0;
        QTest::newRow("two letters") << "pA" << 0;
        QTest::newRow("blank") << " " << 0;
    }

    void prefixToExponent()
    {
        QFETCH(QString, prefix);
        QFETCH(int, exponent);
        // Zero serves both as "no prefix" and "unknown", so a row expecting 0 cannot tell the two
        // apart.
        QCOMPARE(PrefixToExponent(prefix), exponent);
    }

    // The display column is "value [prefix unit]", with the prefix taken from the multiplier, so
    // 12.5 with -12 and Ampere shows "12.5 [pA]". Values print with six significant digits, so
    // 1234567 becomes "1.23457e+06" in both texts.
    void measureTexts_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("multiplier");
        QTest::addColumn<int>("unit");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("line");
        QTest::newRow("pA") << true << 12.5 << -12 << int(UNIT_AMPERE) << "12.5 [pA]"
                            << "MEASURE -< value 12.5, multiplier: -12, measure units: Ampere > ";
        QTest::newRow("GOhm") << true << 1.0 << 9 << int(UNIT_OHM) << QStringLiteral("1 [G\u03A9]")
                              << "MEASURE -< value 1, multiplier: 9, measure units: Ohm > ";
        QTest::newRow("exponent form") << true << 0.0000001 << 0 << int(UNIT_SECONDS) << "1e-07 [s]"
                                       << "MEASURE -< value 1e-07, multiplier: 0, measure units: Seconds > ";
        QTest::newRow("no unit") << true << 0.0 << 0 << int(NO_UNIT) << "0 []"
                                 << "MEASURE -< value 0, multiplier: 0, measure units:  > ";
        // An absent measure still keeps its multiplier and unit in both texts.
        QTest::newRow("absent shows 0") << false << 0.0 << 9 << int(UNIT_OHM) << QStringLiteral("0 [G\u03A9]")
                                        << "MEASURE -< value 0, multiplier: 9, measure units: Ohm > ";
        QTest::newRow("micro, rate") << true << 3.0 << -6 << int(UNIT_EVENT_RATE) << QStringLiteral("3 [\u00B5events/s]")
                                     << "MEASURE -< value 3, multiplier: -6, measure units: Event Rate > ";
        QTest::newRow("six digits") << true << 1234567.0 << 3 << int(UNIT_FREQUENCY) << "1.23457e+06 [kHz]"
                                    << "MEASURE -< value 1.23457e+06, multiplier: 3, measure units: Frequency > ";
        // Built by hand, not by the parser: nothing is read outside the tables.
        QTest::newRow("multiplier off the table") << true << 2.0 << -27 << 99 << "2 []"
                                                  << "MEASURE -< value 2, multiplier: -27, measure units:  > ";
    }

    void measureTexts()
    {
        QFETCH(bool, present);
        QFETCH(double, value);
        QFETCH(int, multiplier);
        QFETCH(int, unit);
        QFETCH(QString, display);
        QFETCH(QString, line);
        // The int unit is cast back to the enum, so the out-of-range 99 reaches Measure and is
        // expected to show an empty unit name.
        const Measure m(present, value, multiplier, MeasureUnits(unit));
        QCOMPARE(m.ToStringBase(), display);
        QCOMPARE(m.ToString(), line);
        QCOMPARE(m.IsPresent(), present);
        QCOMPARE(m.GetValue(), value);
    }

    // Each record owns a Measure given by raw pointer, and its long text nests the measure's long
    // text, so it closes with "> > ".
    void namedValues_data()
    {
        QTest::addColumn<QSharedPointer<IData_MultipleType>>("record");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("row");
        const QString measure = QStringLiteral("MEASURE -< value 1.5, multiplier: -3, measure units: Volt > ");
        QTest::newRow("voltage") << QSharedPointer<IData_MultipleType>(new Data_Voltage(
            "Mean Voltage", new Measure(true, 1.5, -3, UNIT_VOLT)))
                                 << "DATA VOLTAGE -< Type: Mean Voltage, " + measure + "> "
                                 << QStringList{"Mean Voltage", "1.5 [mV]"};
        QTest::newRow("current") << QSharedPointer<IData_MultipleType>(new Data_Current(
            "Current Rms", new Measure(true, 2, -12, UNIT_AMPERE)))
                                 << "DATA CURRENT -< Type: Current Rms, MEASURE -< value 2, multiplier: -12, measure "
                                    "units: Ampere > > "
                                 << QStringList{"Current Rms", "2 [pA]"};
        QTest::newRow("second") << QSharedPointer<IData_MultipleType>(new Data_Second(
            "Dwell Time", new Measure(true, 1.5, -3, UNIT_SECONDS)))
                                << "DATA SECOND -< Type: Dwell Time, MEASURE -< value 1.5, multiplier: -3, measure "
                                   "units: Seconds > > "
                                << QStringList{"Dwell Time", "1.5 [ms]"};
    }

    void namedValues()
    {
        QFETCH(QSharedPointer<IData_MultipleType>, record);
        QFETCH(QString, line);
        QFETCH(QStringList, row);
        QCOMPARE(record->ToString(), line);
        QCOMPARE(record->ToStringBase(), row);
        // GetType returns the record's name, which is also the first cell of its row.
        QCOMPARE(record->GetType(), row.at(0));
        // A copy: the record keeps its own.
        const Measure copy = record->GetMeasure();
        QCOMPARE(copy.ToStringBase(), row.at(1));
    }

    // The panes' names and the rows' words of every kind.
    void markerTypeNames()
    {
        // Eleven entries are expected. Most types map to two words: the one used in lab book
        // lines, then the marker's name. The histogram's first word is empty, while MARKER_NONE
        // and MARKER_ALL hold a single word each.
        QCOMPARE(MARKER_TYPE_NAMES.size(), 11);
        QCOMPARE(MARKER_TYPE_NAMES.value(MARKER_WRITTEN_NOTE_WITH_VALUES), (QStringList{"Written Note", "Note Marker"}));
        QCOMPARE(MARKER_TYPE_NAMES.value(MARKER_IV_GRAPH), (QStringList{"I/V graph", "I/V Graph Marker"}));
        QCOMPARE(MARKER_TYPE_NAMES.value(MARKER_HISTOGRAM), (QStringList{"", "Histogram Peak Marker"}));
        QCOMPARE(MARKER_TYPE_NAMES.value(MARKER_NONE), QStringList{""});
        QCOMPARE(MARKER_TYPE_NAMES.value(MARKER_ALL), QStringList{"All Marker"});
    }

    // Storers own their lists and records (checked under the address sanitizer).
    void storersOwnTheirLists()
    {
        auto *voltages = new QList<IData_Voltage *>{new Data_Voltage("Mean Voltage", new Measure(true, 1, 0, UNIT_VOLT))};
        auto *currents = new QList<IData_Current *>{new Data_Current("Mean Current", new Measure(true, 2, 0, UNIT_AMPERE)),
                                                    new Data_Current("Current Rms", new Measure(true, 3, 0, UNIT_AMPERE))};
        {
            // The scope ends right after, so the destructor runs on both lists and all three
            // records. A double free or a later use would show up under the sanitizer.
            const IVStorer both(voltages, currents);
            // The getter must hand back the very list pointer it was given, not a copy.
            QCOMPARE(both.GetVoltages(), voltages);
            QCOMPARE(both.GetCurrents()->size(), 2);
        }
        const CurrentStorer empty(new QList<IData_Current *>);
        QVERIFY(empty.GetCurrents()->isEmpty());
        // A null list still yields an empty list from the getter, so callers need no null check.
        const VoltageStorer none(nullptr);
        QVERIFY(none.GetVoltages()->isEmpty());
    }
};

// Generates a main that runs the slots without creating a QApplication.
QTEST_APPLESS_MAIN(TestMeasures)
#include "tst_measures.moc"
