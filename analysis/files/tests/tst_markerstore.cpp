// The markers of one lab book: what is kept and in which order, relative
// times past a day, and random or broken lines that must never derail it.
#include "analysis/files/Marker.h"
#include "analysis/files/MarkerStore.h"
#include "common/writers/LabBookFormat.h"
#include "common/writers/tests/helper_labbookdays.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// Written on time in a recording started at 10:15:30.250.
QString entry(const QString &relative, const QString &rest = QStringLiteral("Membrane Monitor, Channel switched off: 1"))
{
    const QTime start(10, 15, 30, 250);
    const QTime time = LabBookFormat::readTime(relative);
    const QTime absolute = time.isValid() ? start.addMSecs(time.msecsSinceStartOfDay()) : start;
    return LabBookFormat::timeText(absolute) + ", " + relative + ", " + rest;
}

QList<double> relativeSeconds(const MarkerStore &store)
{
    QList<double> seconds;
    for (const Marker *m : store.GetAllMarker())
        seconds << m->GetRelativeSeconds();
    return seconds;
}

// Valid lines of every kind, the seeds of the mutations.
const QStringList Seeds{
    "10:15:30.250, 00:02:03.500, Written Note, 'seal ok', Channel: 2, Mean Current: 12.5 [pA], Mean Voltage: 100 [mV]",
    "10:15:30.250, 00:02:03.500, Written Note, 'a, b'",
    "10:15:30.250, 00:02:03.500, I/V graph, Channel: 1, Conductance: 2.5 [nS], Current Offset: -3 [pA], "
    "Reverse Potential: - [mV]",
    QStringLiteral("10:15:30.250, 00:02:03.500, RC Estimation, Channel: 1, Resistance: - [G\u03A9], Capacitance: 12 [pF]"),
    "10:15:30.250, 00:02:03.500, Events Detection, Channel: 1, Average Dwell Time: 1.5 [ms], "
    "Average Inter Event Time: 20 [ms], Events Rate: 4.2 [events/s]",
    "10:15:30.250, Not Recording, Display Filter, Cut Frequency: 1 [kHz]",
    "10:15:30.250, 00:02:03.500, Membrane Monitor, Channel switched off: 4",
    QStringLiteral("10:15:30.250, 00:02:03.500, Noise Report, Channel: 2, Mean Current: 3.1 [\u03BCA], Current Rms: 2 [uA]"),
    "10:15:30.250, 00:02:03.500, Histogram, Channel: 3, Histogram Peak: 7.5 [pA]",
};

// Characters that matter to the grammar, and a few that do not.
const QString Alphabet = QStringLiteral("'\",:[]- _0123456789.eE+xAp\u00B5\u03BC\u03A9\uFFFD");

QString mutate(QString line, QRandomGenerator &random)
{
    const int edits = 1 + int(random.bounded(6));
    for (int i = 0; i < edits; ++i) {
        const int at = line.isEmpty() ? 0 : int(random.bounded(line.size()));
        switch (random.bounded(6)) {
        case 0:
            line.remove(at, 1 + int(random.bounded(4)));
            break;
        case 1:
            line.insert(at, Alphabet.at(int(random.bounded(Alphabet.size()))));
            break;
        case 2:
            line.truncate(at);
            break;
        case 3:
            line.insert(at, QStringLiteral(", "));
            break;
        case 4:
            line.insert(at, QStringLiteral("1e999999999"));
            break;
        default:
            line.replace(at, 1, QLatin1Char('\''));
            break;
        }
    }
    return line;
}

} // namespace

class TestMarkerStore : public QObject
{
    Q_OBJECT

private slots:
    // File order, not time order; head lines and unknown entries keep nothing.
    void keepsEntriesInFileOrder()
    {
        MarkerStore store;
        const QStringList lines{"_Session lab book file: /home/x/labs.txt",
                                "_Lab book notes:",
                                entry("00:00:05.000", "Histogram, Channel: 2, Histogram Peak: 1 [pA]"),
                                entry("00:00:01.000", "Noise Report, Channel: 1"),
                                entry("00:00:02.000", "Comment, x"),
                                "10:15:30.250, 00:00:03.000",
                                entry("Not Recording", "Written Note, 'late'"),
                                entry("00:00:04.000", "Display Filter, No Filter")};
        for (const QString &line : lines)
            store.ParseMark(line);
        QList<int> types;
        for (const Marker *m : store.GetAllMarker())
            types << m->GetType();
        QCOMPARE(types, (QList<int>{8, 7, 1, 5}));
    }

    // The lab book's relative clock starts again at midnight; markers keep their place.
    void relativeTimesPastADay_data()
    {
        QTest::addColumn<QStringList>("relative");
        QTest::addColumn<QList<double>>("seconds");
        QTest::newRow("wraps once") << QStringList{"23:59:59.000", "00:00:01.000", "00:00:02.500"}
                                    << QList<double>{86399, 86401, 86402.5};
        QTest::newRow("never wraps") << QStringList{"00:00:01.000", "00:00:01.000", "12:00:00.000"}
                                     << QList<double>{1, 1, 43200};
        QTest::newRow("wraps twice") << QStringList{"20:00:00.000", "01:00:00.000", "23:00:00.000", "00:30:00.000"}
                                     << QList<double>{72000, 90000, 169200, 174600};
        // An entry without a relative time takes part in no comparison.
        QTest::newRow("not recording between")
            << QStringList{"23:00:00.000", "Not Recording", "00:00:00.000", "Not Recording", "00:00:01.000"}
            << QList<double>{82800, 0, 86400, 0, 86401};
    }

    void relativeTimesPastADay()
    {
        QFETCH(QStringList, relative);
        QFETCH(QList<double>, seconds);
        MarkerStore store;
        for (const QString &r : relative)
            store.ParseMark(entry(r));
        QCOMPARE(relativeSeconds(store), seconds);
        // The texts stay as written.
        for (int i = 0; i < relative.size(); ++i) {
            const QString shown = store.GetAllMarker().at(i)->ToStringBase().at(1).at(0);
            QCOMPARE(shown, relative.at(i) == QLatin1String("Not Recording") ? QString() : relative.at(i));
        }
    }

    // A gap's entry is written once the files hold a second beyond it: after a
    // note made meanwhile, with an earlier relative time. It and the entries
    // after it keep their day; a genuine wrap still counts one, and so does a
    // step of over 12 h that the absolute times make.
    void lateEntriesKeepTheirDay_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<double>>("seconds");
        // Each "absolute, relative" made a gap's entry.
        const auto gapEntries = [](QStringList times) {
            for (QString &t : times)
                t += ", Written Note, '612272 samples (3.061 s) are missing before this point'";
            return times;
        };
        QTest::newRow("a gap's entry after a note")
            << gapEntries({"10:00:05.000, 00:00:05.000", "10:00:02.500, 00:00:02.500", "10:00:07.000, 00:00:07.000"})
            << QList<double>{5, 2.5, 7};
        QTest::newRow("the wall clock passes midnight before it")
            << gapEntries({"00:00:05.000, 00:00:10.000", "23:59:58.000, 00:00:03.000", "00:00:07.000, 00:00:12.000"})
            << QList<double>{10, 3, 12};
        // Made before the relative clock wrapped, written after.
        QTest::newRow("late across the relative day")
            << gapEntries({"09:00:00.000, 23:00:00.000", "10:00:01.000, 00:00:01.000", "09:59:58.000, 23:59:58.000",
                           "10:00:03.000, 00:00:03.000"})
            << QList<double>{82800, 86401, 86398, 86403};
        QTest::newRow("two late entries")
            << gapEntries({"10:00:05.000, 00:00:05.000", "10:00:02.000, 00:00:02.000", "10:00:03.000, 00:00:03.000",
                           "10:00:06.000, 00:00:06.000"})
            << QList<double>{5, 2, 3, 6};
        QTest::newRow("a day wraps")
            << gapEntries({"09:59:59.000, 23:59:59.000", "10:00:01.000, 00:00:01.000", "10:00:02.500, 00:00:02.500"})
            << QList<double>{86399, 86401, 86402.5};
        // The relative clock wraps while the wall clock is set back an hour.
        QTest::newRow("a day wraps as the clock goes back")
            << gapEntries({"10:00:00.000, 23:59:00.000", "09:01:00.000, 00:01:00.000"}) << QList<double>{86340, 86460};
        QTest::newRow("the clock goes back, no wrap")
            << gapEntries({"10:00:00.000, 01:00:00.000", "09:30:00.000, 01:30:00.000"}) << QList<double>{3600, 5400};
        // Without absolute times the step alone decides: a gap's entry up to 10 min back is late.
        QTest::newRow("no absolute times")
            << gapEntries({"--, 00:00:05.000", "--, 00:00:02.500", "--, 00:00:07.000"})
            << QList<double>{5, 2.5, 7};
        QTest::newRow("no absolute times, an hour back")
            << gapEntries({"--, 05:00:00.000", "--, 04:00:00.000"}) << QList<double>{18000, 100800};
        // An older version wrote the entry of what was lost at the start
        // minutes after a later note.
        QTest::newRow("the start's gap entry written 4 min 22 s late")
            << QStringList{"10:04:22.000, 00:04:22.000, Written Note, 'a note'",
                           "10:00:00.205, 00:00:00.000, Written Note, 'At least 2048 samples (0.205 s) are missing "
                           "before this point: the amplifier's buffer overflowed while the program did not read it'",
                           "10:04:30.000, 00:04:30.000, Written Note, 'after'"}
            << QList<double>{262, 0, 270};
        for (const labbookdays::Case &c : labbookdays::cases())
            QTest::newRow(c.name) << c.lines << c.seconds;
    }

    void lateEntriesKeepTheirDay()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<double>, seconds);
        MarkerStore store;
        for (const QString &line : lines)
            store.ParseMark(line);
        QCOMPARE(relativeSeconds(store), seconds);
    }

    // A bounded run of random, truncated and mutated lines: no crash, no hang,
    // nothing read outside a field (the sanitizers watch), every text built.
    void brokenLinesNeverDerail()
    {
        QRandomGenerator random(20240611);
        MarkerStore store;
        int lines = 0;
        for (int round = 0; round < 400; ++round) {
            for (const QString &seed : Seeds) {
                store.ParseMark(mutate(seed, random));
                ++lines;
            }
            QByteArray bytes(int(random.bounded(80)), Qt::Uninitialized);
            for (char &b : bytes)
                b = char(random.bounded(256));
            store.ParseMark(QString::fromUtf8(bytes)); // invalid UTF-8 included
            store.ParseMark(QString::fromUtf8("10:15:30.250, 00:00:01.000, Noise Report, Mean Current: 1 [\xce") + bytes);
            lines += 2;
        }
        const QList<Marker *> markers = store.GetAllMarker();
        QVERIFY(!markers.isEmpty());
        QVERIFY(markers.size() <= lines);
        for (const Marker *m : markers) {
            QVERIFY(m->GetType() >= 0 && m->GetType() <= 8);
            QVERIFY(!m->ToString().isEmpty());
            QVERIFY(m->ToStringBase().size() >= 2);
        }
    }
};

QTEST_APPLESS_MAIN(TestMarkerStore)
#include "tst_markerstore.moc"
