// Lab-book lines into markers: one line per entry kind with its one-line text
// and display rows, the type rules, notes and channels, values with their
// prefixes, and fields whose delimiters are missing or misplaced.
#include "analysis/files/MarkerKinds.h"
#include "analysis/files/Parser.h"

#include <QtTest>

#include <memory>

using Rows = QList<QStringList>;

namespace {

// The two leading fields of a recorded line: absolute time, then relative time.
const QString Times = QStringLiteral("10:15:30.250, 00:02:03.500, ");
// The text ToString writes ahead of the type number for the times in Times.
const QString Base = QStringLiteral("abs time: 10:15:30.250, rel time 00:02:03.500, type ");
const QStringList AbsRow{QStringLiteral("10:15:30.250")};
const QStringList RelRow{QStringLiteral("00:02:03.500")};
const QString Ohm = QStringLiteral("\u03A9");
// The micro sign is the form every micro prefix is displayed in, whichever form was read.
const QString Micro = QStringLiteral("\u00B5");

QString measure(const QString &value, int multiplier, const QString &unit)
{
    // Builds the ToString text of one Measure, with the unit given by name.
    return "MEASURE -< value " + value + ", multiplier: " + QString::number(multiplier) + ", measure units: " + unit + " > ";
}

QString record(const QString &kind, const QString &name, const QString &measureText)
{
    // Builds the ToString text of a DATA record that wraps one measure under its type name.
    return "DATA " + kind + " -< Type: " + name + ", " + measureText + "> ";
}

std::unique_ptr<Marker> parse(const QString &line)
{
    // The type is detected first and then passed to Parse. The unique_ptr owns the returned
    // marker, which is null when no marker is built.
    return std::unique_ptr<Marker>(Parser::Parse(line, Parser::GetMarkerType(line)));
}

struct Expected
{
    bool present;
    double value;
    int multiplier;
    MeasureUnits unit;
};

void compareMeasure(const Measure &m, const Expected &e)
{
    // A failed QCOMPARE returns from this helper only, so the caller's later checks still run
    // while the failure is recorded.
    QCOMPARE(m.IsPresent(), e.present);
    QCOMPARE(m.GetValue(), e.value);
    QCOMPARE(m.GetMultiplier(), e.multiplier);
    QCOMPARE(m.GetMeasureUnit(), e.unit);
}

} // namespace

class TestMarkerParser : public QObject
{
    Q_OBJECT

private slots:
    // One line per entry kind as the acquisition program writes it.
    void entryKinds_data()
    {
        // Each row gives a written line, its detected type, the marker's one-line ToString text
        // and its ToStringBase display rows.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("rows");

        const QString noteLine = Times
            + "Written Note, 'seal ok', Channel: 2, Mean Current: 12.5 [pA], Mean Voltage: 100 [mV]";
        // The text lists the voltage before the current, even though the line writes the current
        // first.
        const QString noteText = "WRITTEN NOTE -< " + Base + "0, channel: 2, Note: \"seal ok\", "
            + record("VOLTAGE", "Mean Voltage", measure("100", -3, "Volt")) + ", "
            + record("CURRENT", "Mean Current", measure("12.5", -12, "Ampere")) + ">";
        // The display rows keep the written order: the time rows, the kind, the channel, the note,
        // then the current and the voltage.
        const Rows noteRows{AbsRow, RelRow, {"Written Note"}, {"Channel", "2"}, {"seal ok"},
                            {"Mean Current", "12.5 [pA]"}, {"Mean Voltage", "100 [mV]"}};
        QTest::newRow("note with values") << noteLine << 0 << noteText << noteRows;
        // A trailing temperature field makes eight fields, yet the type stays 0 and the text and
        // rows do not change.
        QTest::newRow("note with a temperature")
            << noteLine + QStringLiteral(", Temperature: 21.5 [\u00B0C]") << 0 << noteText << noteRows;
        // Four fields make a plain note, type 1, with channel 0 and no value rows.
        QTest::newRow("note alone") << Times + "Written Note, 'seal ok'" << 1
                                    << "WRITTEN NOTE -< " + Base + "1, channel: 0, Note: \"seal ok\">"
                                    << Rows{AbsRow, RelRow, {"Written Note"}, {"seal ok"}};
        // Unlike the other kinds, a histogram has no row with the kind's name.
        QTest::newRow("histogram, no type row")
            << Times + "Histogram, Channel: 3, Histogram Peak: 7.5 [pA]" << 8
            << "HISTOGRAM -< " + Base + "8, channel: 3, "
                   + record("CURRENT", "Histogram Peak", measure("7.5", -12, "Ampere")) + ">"
            << Rows{AbsRow, RelRow, {"Channel", "3"}, {"Histogram Peak", "7.5 [pA]"}};
        // The filter's text and row say "No filter" with a lower-case f, and its channel is 0.
        QTest::newRow("display filter off") << Times + "Display Filter, No Filter" << 5
                                            << "DISPLAY_FILTER -< " + Base + "5, channel: 0, No filter>"
                                            << Rows{AbsRow, RelRow, {"Display Filter"}, {"No filter"}};
        QTest::newRow("display filter on")
            << Times + "Display Filter, Cut Frequency: 1 [kHz]" << 5
            << "DISPLAY_FILTER -< " + Base + "5, channel: 0, Cut Frequency: " + measure("1", 3, "Frequency") + ">"
            << Rows{AbsRow, RelRow, {"Display Filter"}, {"1 [kHz]"}};
        // A dash reads as value 0 in both text and rows, while the G prefix still gives multiplier
        // 9.
        QTest::newRow("rc estimation")
            << Times + "RC Estimation, Channel: 1, Resistance: - [G" + Ohm + "], Capacitance: 12 [pF]" << 3
            << "RC ESTIMATION -< " + Base + "3, channel: 1 resistance: " + measure("0", 9, "Ohm")
                   + " capacitance: " + measure("12", -12, "Farad") + ">"
            << Rows{AbsRow, RelRow, {"RC Estimation"}, {"Channel", "1"}, {"Resistance", "0 [G" + Ohm + "]"},
                    {"Capacitance", "12 [pF]"}};
        // A missing capacitance becomes a zero measure with multiplier 0 and no unit name, shown
        // as "0 []".
        QTest::newRow("rc estimation without capacitance")
            << Times + "RC Estimation, Channel: 1, Resistance: 512.3 [M" + Ohm + "]" << 3
            << "RC ESTIMATION -< " + Base + "3, channel: 1 resistance: " + measure("512.3", 6, "Ohm")
                   + " capacitance: " + measure("0", 0, "") + ">"
            << Rows{AbsRow, RelRow, {"RC Estimation"}, {"Channel", "1"}, {"Resistance", "512.3 [M" + Ohm + "]"},
                    {"Capacitance", "0 []"}};
        // The two time names are shortened to "Dwell Time" and "Inter". Their records follow each
        // other with no ", " between them, and the rate row holds only its value.
        QTest::newRow("events detection")
            << Times
                   + "Events Detection, Channel: 1, Average Dwell Time: 1.5 [ms], Average Inter Event Time: 20 [ms], "
                     "Events Rate: 4.2 [events/s]"
            << 4
            << "EVENTS DETECTION -< " + Base + "4, channel: 1 "
                   + record("SECOND", "Dwell Time", measure("1.5", -3, "Seconds"))
                   + record("SECOND", "Inter", measure("20", -3, "Seconds"))
                   + ", Events rate: " + measure("4.2", 0, "Event Rate") + ">"
            << Rows{AbsRow, RelRow, {"Events Detection"}, {"Channel", "1"}, {"Dwell Time", "1.5 [ms]"},
                    {"Inter", "20 [ms]"}, {"4.2 [events/s]"}};
        // A rate written in Hz is shown as events/s. The missing times become zero measures with
        // no unit.
        QTest::newRow("events rate in hertz shows events/s")
            << Times + "Events Detection, Channel: 2, Events Rate: 3 [Hz]" << 4
            << "EVENTS DETECTION -< " + Base + "4, channel: 2 "
                   + record("SECOND", "Dwell Time", measure("0", 0, "")) + record("SECOND", "Inter", measure("0", 0, ""))
                   + ", Events rate: " + measure("3", 0, "Event Rate") + ">"
            << Rows{AbsRow, RelRow, {"Events Detection"}, {"Channel", "2"}, {"Dwell Time", "0 []"},
                    {"Inter", "0 []"}, {"3 [events/s]"}};
        // The number after "Channel switched off:" is taken as the channel.
        QTest::newRow("membrane monitor") << Times + "Membrane Monitor, Channel switched off: 4" << 6
                                          << "MEMBRANEMONITOR -< " + Base + "6, channel: 4>"
                                          << Rows{AbsRow, RelRow, {"Membrane Monitor"}, {"Channel", "4"}};
        QTest::newRow("noise report")
            << Times + "Noise Report, Channel: 2, Mean Current: 3.1 [nA], Current Rms: 250 [fA]" << 7
            << "NOISEREPORT -< " + Base + "7, channel: 2, "
                   + record("CURRENT", "Mean Current", measure("3.1", -9, "Ampere")) + ", "
                   + record("CURRENT", "Current Rms", measure("250", -15, "Ampere")) + ">"
            << Rows{AbsRow, RelRow, {"Noise Report"}, {"Channel", "2"}, {"Mean Current", "3.1 [nA]"},
                    {"Current Rms", "250 [fA]"}};
        // Only the conductance appears in the text and rows, though entryValues shows the current
        // offset is read too.
        QTest::newRow("iv graph")
            << Times + "I/V graph, Channel: 1, Conductance: 2.5 [nS], Current Offset: -3 [pA], Reverse Potential: - [mV]"
            << 2 << "IV GRAPH -< " + Base + "2, channel: 1 " + measure("2.5", -9, "Siemens") + ">"
            << Rows{AbsRow, RelRow, {"I/V graph"}, {"Channel", "1"}, {"2.5 [nS]"}};
        // The second field is not a time, so the relative time is empty. The type word is still
        // the third field.
        QTest::newRow("not recording")
            << "10:15:30.250, Not Recording, Membrane Monitor, Channel switched off: 1" << 6
            << "MEMBRANEMONITOR -< abs time: 10:15:30.250, rel time , type 6, channel: 1>"
            << Rows{AbsRow, {""}, {"Membrane Monitor"}, {"Channel", "1"}};
        // Neither "10:15" nor "1 day" reads as a time, so both time rows are empty. With channel 0
        // no Channel row appears, as in the display filter rows.
        QTest::newRow("no time reads")
            << "10:15, 1 day, Noise Report, Channel: 0" << 7 << "NOISEREPORT -< abs time: , rel time , type 7, channel: 0>"
            << Rows{{""}, {""}, {"Noise Report"}};
    }

    void entryKinds()
    {
        QFETCH(QString, line);
        QFETCH(int, type);
        QFETCH(QString, text);
        QFETCH(Rows, rows);
        // The type is checked by itself first, so a wrong detection is reported apart from a wrong
        // parse.
        QCOMPARE(int(Parser::GetMarkerType(line)), type);
        const auto marker = parse(line);
        QVERIFY(marker);
        QCOMPARE(int(marker->GetType()), type);
        QCOMPARE(marker->ToString(), text);
        QCOMPARE(marker->ToStringBase(), rows);
    }

    // The values behind the texts, and the class each kind is built as.
    void entryValues()
    {
        // A dash leaves the resistance absent while keeping its multiplier, 9.
        const auto rc = parse(Times + "RC Estimation, Channel: 1, Resistance: - [G" + Ohm + "], Capacitance: 12 [pF]");
        auto *r = dynamic_cast<Marker_RCEstimation *>(rc.get());
        QVERIFY(r);
        compareMeasure(*r->GetResistance(), {false, 0, 9, UNIT_OHM});
        compareMeasure(*r->GetCapacitance(), {true, 12, -12, UNIT_FARAD});

        const auto events = parse(Times + "Events Detection, Channel: 1, Average Dwell Time: 1.5 [ms], "
                                          "Average Inter Event Time: 20 [ms], Events Rate: 4.2 [events/s]");
        auto *e = dynamic_cast<Marker_EventsDetection *>(events.get());
        QVERIFY(e);
        compareMeasure(e->GetAverageDwellTime()->GetMeasure(), {true, 1.5, -3, UNIT_SECONDS});
        compareMeasure(e->GetAverageInterEventTime()->GetMeasure(), {true, 20, -3, UNIT_SECONDS});
        compareMeasure(*e->GetEventsRate(), {true, 4.2, 0, UNIT_EVENT_RATE});

        // An inactive filter has channel 0 and an absent cut frequency that still holds the
        // frequency unit.
        const auto off = parse(Times + "Display Filter, No Filter");
        auto *f = dynamic_cast<Marker_DisplayFilter *>(off.get());
        QVERIFY(f && !f->GetFilterActive());
        QCOMPARE(f->GetChannel(), 0);
        compareMeasure(*f->GetCutFrequency(), {false, 0, 0, UNIT_FREQUENCY});
        const auto on = parse(Times + "Display Filter, Cut Frequency: 1 [kHz]");
        f = dynamic_cast<Marker_DisplayFilter *>(on.get());
        QVERIFY(f && f->GetFilterActive());
        compareMeasure(*f->GetCutFrequency(), {true, 1, 3, UNIT_FREQUENCY});

        const auto iv = parse(Times + "I/V graph, Channel: 1, Conductance: 2.5 [nS], Current Offset: -3 [pA], "
                                      "Reverse Potential: 12 [mV]");
        auto *g = dynamic_cast<Marker_IVGraph *>(iv.get());
        QVERIFY(g);
        compareMeasure(*g->GetConduttance(), {true, 2.5, -9, UNIT_SIEMENS});
        QVERIFY(g->GetVoltages()->isEmpty()); // the reverse potential is read by nothing
        // The current offset is kept as the marker's only current, under its written name.
        QCOMPARE(g->GetCurrents()->size(), 1);
        QCOMPARE(g->GetCurrents()->at(0)->GetType(), QString("Current Offset"));
        compareMeasure(g->GetCurrents()->at(0)->GetMeasure(), {true, -3, -12, UNIT_AMPERE});

        const auto note = parse(Times + "Written Note, 'seal ok', Channel: 2, Mean Current: 12.5 [pA], "
                                        "Mean Voltage: 100 [mV]");
        // Seven fields make a note with values, holding one voltage and one current.
        auto *n = dynamic_cast<Marker_WrittenNoteWithValues *>(note.get());
        QVERIFY(n);
        QCOMPARE(n->GetVoltages()->size(), 1);
        compareMeasure(n->GetVoltages()->at(0)->GetMeasure(), {true, 100, -3, UNIT_VOLT});
        QCOMPARE(n->GetCurrents()->size(), 1);
        compareMeasure(n->GetCurrents()->at(0)->GetMeasure(), {true, 12.5, -12, UNIT_AMPERE});

        // Each remaining kind must be built as its own marker class.
        QVERIFY(dynamic_cast<Marker_WrittenNote *>(parse(Times + "Written Note, 'x'").get()));
        QVERIFY(dynamic_cast<Marker_MembraneMonitor *>(parse(Times + "Membrane Monitor, Channel switched off: 4").get()));
        QVERIFY(dynamic_cast<Marker_NoiseReport *>(parse(Times + "Noise Report, Channel: 1").get()));
        QVERIFY(dynamic_cast<Marker_Histogram *>(parse(Times + "Histogram, Channel: 1").get()));
        // Parse returns null for MARKER_NONE and MARKER_ALL even on a line that holds an entry, so
        // the type has to come from GetMarkerType.
        QVERIFY(!Parser::Parse(Times + "Histogram, Channel: 1", MARKER_NONE));
        QVERIFY(!Parser::Parse(Times + "Histogram, Channel: 1", MARKER_ALL));
    }

    void markerType_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("type");
        // 9 is what GetMarkerType gives any line it does not take as an entry. A leading
        // underscore marks a head line, whatever it holds.
        QTest::newRow("head line") << "_Lab book notes:" << 9;
        QTest::newRow("head line holding a type word") << "_10:15:30.250, x, Histogram, Channel: 1" << 9;
        QTest::newRow("other word") << Times + "Comment, 'x'" << 9;
        // The type word is matched with exact case and with no blank after it.
        QTest::newRow("lower case") << Times + "written note, 'x'" << 9;
        QTest::newRow("upper case") << Times + "WRITTEN NOTE, 'x', Channel: 1, a, b" << 9;
        QTest::newRow("word with a blank after") << Times + "Histogram , Channel: 1" << 9;
        // At least three fields are needed for the type word to exist.
        QTest::newRow("two fields") << "10:15:30.250, 00:02:03.500" << 9;
        QTest::newRow("one field") << "Written Note" << 9;
        QTest::newRow("empty") << QString() << 9;
        // A written note's type depends on its field count: four to six fields give 1, seven give
        // 0.
        QTest::newRow("note, four fields") << Times + "Written Note, 'x'" << 1;
        QTest::newRow("note, six fields") << Times + "Written Note, 'x', Channel: 1, Mean Current: 1 [pA]" << 1;
        QTest::newRow("note, seven fields")
            << Times + "Written Note, 'x', Channel: 1, Mean Current: 1 [pA], Mean Voltage: 1 [mV]" << 0;
        // Separators inside the quotes are counted too, so this note has seven fields and gets
        // type 0.
        QTest::newRow("separators in the note count") << Times + "Written Note, 'a, b, c, d'" << 0;
        QTest::newRow("histogram") << Times + "Histogram" << 8;
        QTest::newRow("iv graph") << Times + "I/V graph" << 2;
        QTest::newRow("rc estimation") << Times + "RC Estimation" << 3;
        QTest::newRow("events detection") << Times + "Events Detection" << 4;
        QTest::newRow("display filter") << Times + "Display Filter" << 5;
        QTest::newRow("membrane monitor") << Times + "Membrane Monitor" << 6;
        QTest::newRow("noise report") << Times + "Noise Report" << 7;
    }

    void markerType()
    {
        QFETCH(QString, line);
        QFETCH(int, type);
        QCOMPARE(int(Parser::GetMarkerType(line)), type);
    }

    void notesAndChannels_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("note");
        QTest::addColumn<int>("channel");
        const QString values = QStringLiteral(", Channel: 2, Mean Current: 1 [pA], Mean Voltage: 1 [mV]");
        // The channel comes from the fields after the note, and the note is the text between the
        // quotes.
        QTest::newRow("plain") << Times + "Written Note, 'seal ok'" + values << "seal ok" << 2;
        // A "Channel:" inside the quotes is skipped, so the channel is still 2.
        QTest::newRow("separator and channel inside")
            << Times + "Written Note, 'seal ok, Channel: 7'" + values << "seal ok, Channel: 7" << 2;
        // The note runs from the first quote to the last one, so inner quotes stay in the text.
        QTest::newRow("quotes inside") << Times + "Written Note, 'it's 'fine''" + values << "it's 'fine'" << 2;
        // With no quote, the whole line is the note, and channel 0 is left.
        QTest::newRow("no quote: the whole line") << Times + "Written Note, seal ok"
                                                  << Times + "Written Note, seal ok" << 0;
        // With only one quote, the note is everything after it.
        QTest::newRow("one quote: what follows it") << Times + "Written Note, 'seal ok" << "seal ok" << 0;
        QTest::newRow("empty note") << Times + "Written Note, ''" + values << "" << 2;
        QTest::newRow("switched off") << Times + "Membrane Monitor, Channel switched off: 4" << "" << 4;
        // Only the first Channel field is read. It is not a number, so the result is 0 and the
        // later "Channel: 3" is ignored.
        QTest::newRow("first channel field decides, unreadable")
            << Times + "Noise Report, Channel: x, Channel: 3" << "" << 0;
        // A plain Channel field takes precedence over "Channel switched off", even when it comes
        // later.
        QTest::newRow("channel before switched off")
            << Times + "Membrane Monitor, Channel switched off: 4, Channel: 5" << "" << 5;
    }

    void notesAndChannels()
    {
        QFETCH(QString, line);
        QFETCH(QString, note);
        QFETCH(int, channel);
        // GetNote is only checked on written-note lines, and GetChannel on every line.
        if (line.contains(QLatin1String("Written Note")))
            QCOMPARE(Parser::GetNote(line), note);
        QCOMPARE(Parser::GetChannel(line), channel);
    }

    // A plain note holds no channel, whatever its text says.
    void plainNoteHasChannelZero()
    {
        const auto marker = parse(Times + "Written Note, 'Channel: 3'");
        QCOMPARE(int(marker->GetType()), 1);
        QCOMPARE(marker->GetChannel(), 0);
        // The note comes back without its surrounding quotes.
        QCOMPARE(dynamic_cast<IMarker_Note *>(marker.get())->GetNote(), QString("Channel: 3"));
    }

    // Micro as the acquisition program writes it: the Greek letter mu and "u".
    void prefixes_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("multiplier");
        QTest::addColumn<QString>("display");
        // Micro may be written as the micro sign, the Greek mu or "u". Each gives -6 and is
        // displayed as the micro sign.
        QTest::newRow("micro sign") << Micro + "A" << -6 << "0.5 [" + Micro + "A]";
        QTest::newRow("greek mu") << QStringLiteral("\u03BCA") << -6 << "0.5 [" + Micro + "A]";
        QTest::newRow("range unit u") << "uA" << -6 << "0.5 [" + Micro + "A]";
        QTest::newRow("nano") << "nA" << -9 << "0.5 [nA]";
        QTest::newRow("none") << "A" << 0 << "0.5 [A]";
        // A blank before the unit, an unknown capital K or an empty unit all give multiplier 0.
        // The display still shows "A", because the unit name comes from the current kind, not from
        // the text.
        QTest::newRow("blank") << " A" << 0 << "0.5 [A]";
        QTest::newRow("capital K") << "KA" << 0 << "0.5 [A]";
        QTest::newRow("empty") << "" << 0 << "0.5 [A]";
    }

    void prefixes()
    {
        QFETCH(QString, unit);
        QFETCH(int, multiplier);
        QFETCH(QString, display);
        const QString line = Times + "Noise Report, Channel: 1, Mean Current: 0.5 [" + unit + "]";
        // GetCurrents returns a list allocated for the caller together with items the caller must
        // free, so the list goes into a unique_ptr and the items through qDeleteAll.
        std::unique_ptr<QList<IData_Current *>> currents(Parser::GetCurrents(line, QString()));
        QCOMPARE(currents->size(), 1);
        QCOMPARE(currents->at(0)->GetMeasure().GetMultiplier(), multiplier);
        QCOMPARE(currents->at(0)->ToStringBase().at(1), display);
        qDeleteAll(*currents);

        // A single measure reads the one character after "[".
        const QString rc = Times + "RC Estimation, Channel: 1, Capacitance: 0.5 [" + unit + "]";
        const std::unique_ptr<Measure> m(Parser::GetMeasure(rc, "Capacitance", UNIT_AMPERE));
        QCOMPARE(m->GetMultiplier(), unit.startsWith(' ') || unit.isEmpty() ? 0 : multiplier);
    }

    // Fields whose delimiters are missing or misplaced read as empty, never past the field.
    void valueFields_data()
    {
        // Each field is appended to a noise-report line and read as its only current. The columns
        // are the name kept, presence and the value and multiplier read.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("multiplier");
        QTest::newRow("as written") << "Mean Current: 5 [pA]" << "Mean Current" << true << 5.0 << -12;
        // A dash means absent with value 0, while the prefix in brackets is still read.
        QTest::newRow("dash") << "Mean Current: - [pA]" << "Mean Current" << false << 0.0 << -12;
        QTest::newRow("no bracket") << "Mean Current: 5" << "Mean Current" << true << 5.0 << 0;
        // Without a colon, the whole field becomes the name and the value is 0, but the bracketed
        // prefix is still found.
        QTest::newRow("no colon") << "Mean Current 5 [pA]" << "Mean Current 5 [pA]" << true << 0.0 << -12;
        QTest::newRow("colon at the end") << "Mean Current:" << "Mean Current" << true << 0.0 << 0;
        // A bracket before the number leaves the value 0, and the prefix inside it is still read.
        QTest::newRow("bracket before the value") << "Mean Current:[pA] 5" << "Mean Current" << true << 0.0 << -12;
        // A bracket before the colon stays in the name, and neither value nor prefix is read.
        QTest::newRow("bracket before the colon") << "Mean [p] Current: 5" << "Mean [p] Current" << true << 0.0 << 0;
        // Reversed brackets yield neither value nor prefix.
        QTest::newRow("closing before opening") << "Mean Current: 5 ]pA[" << "Mean Current" << true << 0.0 << 0;
        // Empty brackets, or an opening bracket at the end, keep the value and give multiplier 0.
        QTest::newRow("empty brackets") << "Mean Current: 5 []" << "Mean Current" << true << 5.0 << 0;
        QTest::newRow("open bracket at the end") << "Mean Current: 5 [" << "Mean Current" << true << 5.0 << 0;
        QTest::newRow("no number") << "Mean Current: five [pA]" << "Mean Current" << true << 0.0 << -12;
        // Exponent notation parses, but a decimal comma does not, which leaves 0.
        QTest::newRow("exponent form") << "Mean Current: 1.5e-10 [A]" << "Mean Current" << true << 1.5e-10 << 0;
        QTest::newRow("comma decimal") << "Mean Current: 1,5 [pA]" << "Mean Current" << true << 0.0 << -12;
    }

    void valueFields()
    {
        QFETCH(QString, field);
        QFETCH(QString, name);
        QFETCH(bool, present);
        QFETCH(double, value);
        QFETCH(int, multiplier);
        std::unique_ptr<QList<IData_Current *>> currents(
            Parser::GetCurrents(Times + "Noise Report, Channel: 1, " + field, QString()));
        QCOMPARE(currents->size(), 1);
        const Measure m = currents->at(0)->GetMeasure();
        QCOMPARE(currents->at(0)->GetType(), name);
        QCOMPARE(m.IsPresent(), present);
        QCOMPARE(m.GetValue(), value);
        QCOMPARE(m.GetMultiplier(), multiplier);
        qDeleteAll(*currents);
    }

    void measureWithoutItsKey()
    {
        // Without its key, the result is an absent measure with zeros and NO_UNIT. The requested
        // UNIT_FARAD is not applied.
        const std::unique_ptr<Measure> m(Parser::GetMeasure(Times + "RC Estimation, Channel: 1", "Capacitance", UNIT_FARAD));
        QVERIFY(!m->IsPresent());
        QCOMPARE(m->GetValue(), 0.0);
        QCOMPARE(m->GetMultiplier(), 0);
        QCOMPARE(m->GetMeasureUnit(), NO_UNIT);
    }
};

// Only strings are parsed, so no application object is created.
QTEST_APPLESS_MAIN(TestMarkerParser)
#include "tst_markerparser.moc"
