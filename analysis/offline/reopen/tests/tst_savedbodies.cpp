// Saved analysis bodies read back without a window: each as it is written
// gives the same results, and no damaged file is read past its end or taken
// for a result.
#include "analysis/offline/reopen/SavedBodies.h"
#include "analysis/offline/reopen/SavedFields.h"
#include "analysis/offline/steps/CurrentStepReport.h"
#include "common/analysis/CsvLocale.h"

#include <QRandomGenerator>
#include <QTextStream>
#include <QtTest>

#include <cmath>
#include <functional>

using namespace pnq;

namespace {

// The fields of a file of this tag and body, split as the main window splits it.
QStringList fieldsOf(const QString &tag, const QString &separator, const QString &body)
{
    QString text = "Analysis" + separator + tag + "\n" + body;
    QTextStream in(&text);
    QStringList fields;
    if (!readSavedFields(in, &fields))
        return {};
    return fields;
}

// Whether the reader of the tag takes the fields.
bool accepted(const QString &tag, const QStringList &fields)
{
    if (tag == "Histogram")
        return bool(readHistogramBody(fields));
    if (tag == "FFT")
        return bool(readSpectrumBody(fields));
    if (tag == "EventDetection")
        return bool(readEventsBody(fields));
    if (tag == "IV")
        return bool(readIvBody(fields));
    return bool(readStepsBody(fields));
}

// Levels of 0, 2.5 and 1.25 with the histograms the analysis would have made
// for range 2, threshold 1 and minimum duration 50 (89 amplitude bins, 221
// duration bins): a body of 221 rows.
std::unique_ptr<CurrentStepDetectionResult> threeLevels()
{
    auto result = std::make_unique<CurrentStepDetectionResult>();
    result->steps = {{1, 101, 0}, {101, 194.5, 2.5}, {194.5, 300, 1.25}};
    result->amplitudeHistogram = std::make_unique<::Histogram>(4.0f, 0.1f);
    result->amplitudeHistogram->increment(2.5f);
    result->amplitudeHistogram->increment(-1.25f);
    result->durationHistogram = std::make_unique<::Histogram>(1000.0f, 5.0f);
    result->durationHistogram->increment(93.5f);
    result->averageAmplitude = 1.875;
    result->averageDuration = 93.5;
    result->upwardSteps = 1;
    return result;
}

const CurrentStepBodyInfo StepInfo{3, 2, "[pA]", 1, 50};

QString stepsBody(const CurrentStepDetectionResult &result, const CurrentStepBodyInfo &info, const QString &sep)
{
    return currentStepBody(result, info, sep, utils::csvLocale(QLocale::system(), sep));
}

// Bodies as the windows write them (C-locale numbers read under any system
// locale), with the number of fields before the first row and per row.
struct Sample
{
    QString tag;
    QString body;
    int head;
    int row;
};

QVector<Sample> samples()
{
    return {
        {"Histogram", "Channel;2\nBin Size;0.5; [pA]\nBIN;COUNT\n-1.5;3\n0;12\n2;1\n", 2 + 7, 2},
        {"FFT", "Channel;Bins;Frequency\n1;512;10000\nFrequency;Module\n0;0.5\n9.76562;0.25\n19.5312;0.125\n",
         2 + 8, 2},
        {"EventDetection",
         "Channel 2\nINTEREVENT;DWELL;COUNT\n0.0123;0.0045;4\nDWELL TIME HIST X [ms];DWELL TIME HIST Y [events];"
         "INTER EVENT HIST X [ms];INTER EVENT HIST Y [events];SCATTER X [nA];SCATTER Y [ms]\n"
         "0;0;0;0;10.5;1.5\n0.5;2;0.5;0;-20;0.5\n1;1;1;0;30.25;1\n;;1.5;0;40;2\n;;2;3;;\n",
         2 + 13, 6},
        {"IV",
         "Channel; 2\nVoltage [mV]; Current Mean [pA]; Current Std [pA]\n-20; -1.5; 0.1\n0; 0; 0\n20; 1.5; 0.2\n"
         "-20; -1.25; 0.1\n",
         2 + 5, 3},
        {"CurrentStepDetection", stepsBody(*threeLevels(), StepInfo, ";"), 2 + 19, 7},
    };
}

} // namespace

class TestSavedBodies : public QObject
{
    Q_OBJECT

private slots:
    // The separator is the character after "Analysis"; empty fields are kept
    // and every line's fields follow in one list.
    void splitting()
    {
        QStringList fields = fieldsOf("FFT", "\t", "a\t\tb\nc\n");
        QCOMPARE(fields, (QStringList{"Analysis", "FFT", "a", "", "b", "c"}));
        QString text = "Analysis";
        QTextStream shortLine(&text);
        QVERIFY(!readSavedFields(shortLine, &fields));
        QString misspelt = "Analysys;FFT\n1;2\n";
        QTextStream wrong(&misspelt);
        QVERIFY(!readSavedFields(wrong, &fields));
    }

    void reach_data()
    {
        QTest::addColumn<qint64>("index");
        QTest::addColumn<float>("width");
        QTest::newRow("one bin") << qint64(0) << 0.5f;
        QTest::newRow("few") << qint64(4) << 0.5f;
        QTest::newRow("odd width") << qint64(1234567) << 0.37f;
        QTest::newRow("ten million bins") << qint64(4999999) << 0.001f;
        QTest::newRow("tiny width") << qint64(3) << 1e-30f;
    }

    // The span found for a histogram's highest index gives that index back,
    // where single precision rounds the span most coarsely too.
    void reach()
    {
        QFETCH(qint64, index);
        QFETCH(float, width);
        QCOMPARE(::Histogram::highestIndex(pnq::Histogram::maximumReaching(index, width), width), index);
    }

    void steps_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::newRow("semicolon") << ";";
        QTest::newRow("comma") << ",";
        QTest::newRow("tab") << "\t";
    }

    // The levels, both histograms, the averages and the parameters come back:
    // written again they give the same body.
    void steps()
    {
        QFETCH(QString, separator);
        const QString body = stepsBody(*threeLevels(), StepInfo, separator);
        std::optional<SavedSteps> saved = readStepsBody(fieldsOf("CurrentStepDetection", separator, body));
        QVERIFY(saved);
        QCOMPARE(stepsBody(*saved->result, saved->info, separator), body);
        QCOMPARE(saved->result->steps.size(), std::size_t(3));
        QCOMPARE(saved->result->steps[1].end, 194.5);
        QCOMPARE(saved->result->upwardSteps, 1);
        QCOMPARE(saved->result->amplitudeHistogram->getValueAt(25), qint64(1));
        QCOMPARE(saved->info.unitText, QString("[pA]"));
        QCOMPARE(saved->info.channel, 3);
        QCOMPARE(saved->info.minDuration, 50.0);
    }

    // Averages with nothing to average are written "---" and read back so.
    void stepsUndefinedAverages()
    {
        std::unique_ptr<CurrentStepDetectionResult> one = threeLevels();
        one->steps.resize(1);
        one->averageAmplitude = one->averageDuration = std::nan("");
        const QString body = stepsBody(*one, StepInfo, ";");
        std::optional<SavedSteps> saved = readStepsBody(fieldsOf("CurrentStepDetection", ";", body));
        QVERIFY(saved);
        QVERIFY(std::isnan(saved->result->averageAmplitude));
        QVERIFY(std::isnan(saved->result->averageDuration));
        QCOMPARE(stepsBody(*saved->result, saved->info, ";"), body);
    }

    // Every row of both sweeps, as (voltage, mean); the unit with its brackets.
    void iv()
    {
        const Sample sample = samples()[3];
        std::optional<SavedIv> saved = readIvBody(fieldsOf("IV", ";", sample.body));
        QVERIFY(saved);
        QCOMPARE(saved->channel, 1);
        QCOMPARE(saved->unit, QString("[pA]"));
        const std::set<std::pair<double, double>> points{{-20, -1.5}, {-20, -1.25}, {0, 0}, {20, 1.5}};
        QCOMPARE(saved->points, points);
    }

    // What the bodies do not carry: the histogram's range is the smallest
    // whole one showing every bar, the spectrum's length twice the "Bins",
    // the event bounds those holding every saved bin.
    void standIns()
    {
        std::optional<SavedHistogram> histogram = readHistogramBody(fieldsOf("Histogram", ";", samples()[0].body));
        QVERIFY(histogram);
        QCOMPARE(histogram->range, 3); // bar 4 (value 2) ends at 2.5
        QCOMPARE(histogram->channel, 1);
        QCOMPARE(histogram->unit, QString("[pA]"));
        QCOMPARE(histogram->histogram->getValueAt(-3), qint64(3));
        QCOMPARE(histogram->histogram->getMode().index, qint64(0));

        std::optional<SavedSpectrum> spectrum = readSpectrumBody(fieldsOf("FFT", ";", samples()[1].body));
        QVERIFY(spectrum);
        QCOMPARE(spectrum->bins, 1024);
        QCOMPARE(spectrum->spectrum, (std::vector<double>{0.25, 0.0625, 0.015625}));
        QCOMPARE(spectrum->samplingRate, 10000.0);

        std::optional<SavedEvents> events = readEventsBody(fieldsOf("EventDetection", ";", samples()[2].body));
        QVERIFY(events);
        QCOMPARE(events->channel, 1);
        QCOMPARE(events->unit, QString("[nA]"));
        QCOMPARE(events->bin, 0.5);
        QCOMPARE(events->result->dwellHistogram->getMaxIdx(), qint64(2));
        QCOMPARE(events->result->interEventHistogram->getMaxIdx(), qint64(4));
        QCOMPARE(events->result->interEventHistogram->getValueAt(4), qint64(3));
        QCOMPARE(::Histogram(float(events->discardAbove), 0.5f).getMaxIdx(), qint64(4));
        QCOMPARE(events->result->amplitudeDwellPoints->size(), std::size_t(4));
        QCOMPARE(events->result->eventsCount, quint64(4));
    }

    // A list cut anywhere is never read past its end; only a cut between
    // rows can still be a body.
    void truncated()
    {
        for (const Sample &sample : samples()) {
            const QStringList fields = fieldsOf(sample.tag, ";", sample.body);
            QVERIFY2(accepted(sample.tag, fields), qPrintable(sample.tag));
            for (int n = 0; n < fields.size(); ++n) {
                const bool betweenRows = n >= sample.head && (n - sample.head) % sample.row == 0;
                if (accepted(sample.tag, fields.mid(0, n)) && !betweenRows)
                    QFAIL(qPrintable(sample.tag + " taken when cut after field " + QString::number(n)));
            }
        }
    }

    void refused_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("body");
        const QString histogramHead = "Channel;1\nBin Size;0.5; [pA]\nBIN;COUNT\n";
        QTest::newRow("non-numeric count") << "Histogram" << histogramHead + "0.5;x\n";
        QTest::newRow("not a number") << "Histogram" << histogramHead + "nan;3\n";
        QTest::newRow("infinite") << "Histogram" << histogramHead + "inf;3\n";
        QTest::newRow("overflowing") << "Histogram" << histogramHead + "1e400;3\n";
        QTest::newRow("negative count") << "Histogram" << histogramHead + "0.5;-3\n";
        QTest::newRow("channel 0") << "Histogram" << "Channel;0\nBin Size;0.5; [pA]\nBIN;COUNT\n0.5;3\n";
        QTest::newRow("zero bin") << "Histogram" << "Channel;1\nBin Size;0; [pA]\nBIN;COUNT\n0;3\n";
        QTest::newRow("negative bin") << "Histogram" << "Channel;1\nBin Size;-0.5; [pA]\nBIN;COUNT\n0.5;3\n";
        QTest::newRow("1e-30 bin") << "Histogram" << "Channel;1\nBin Size;1e-30; [pA]\nBIN;COUNT\n0;3\n";
        QTest::newRow("over 10^7 bins") << "Histogram" << "Channel;1\nBin Size;0.001; [pA]\nBIN;COUNT\n10000;3\n";
        QTest::newRow("half a row") << "Histogram" << histogramHead + "0.5;3\n1\n";
        QTest::newRow("blank line") << "Histogram" << histogramHead + "0.5;3\n\n";
        QTest::newRow("FFT zero bins") << "FFT" << "Channel;Bins;Frequency\n1;0;10000\nFrequency;Module\n0;1\n";
        QTest::newRow("FFT zero rate") << "FFT" << "Channel;Bins;Frequency\n1;512;0\nFrequency;Module\n0;1\n";
        QTest::newRow("FFT text module") << "FFT" << "Channel;Bins;Frequency\n1;512;100\nFrequency;Module\n0;a\n";
        QTest::newRow("FFT other heading") << "FFT" << "Channel;Bin;Frequency\n1;512;100\nFrequency;Module\n0;1\n";
        const QString eventHead = "Channel 1\nINTEREVENT;DWELL;COUNT\n0.01;0.002;3\nDWELL TIME HIST X [ms];"
                                  "DWELL TIME HIST Y [events];INTER EVENT HIST X [ms];INTER EVENT HIST Y [events];"
                                  "SCATTER X [pA];SCATTER Y [ms]\n";
        QTest::newRow("events zero bin") << "EventDetection" << eventHead + "0;1;0;0;;\n0;2;0.5;0;;\n";
        QTest::newRow("events half pair") << "EventDetection" << eventHead + "0;;0;0;;\n";
        QTest::newRow("events fractional count") << "EventDetection" << eventHead + "0;1.5;0;0;;\n";
        QTest::newRow("events no channel") << "EventDetection" << QString(eventHead).replace("Channel 1", "Channel x");
        QTest::newRow("IV text") << "IV" << "Channel; 1\nVoltage [mV]; Current Mean [pA]; Current Std [pA]\n0; x; 0\n";
        const QString steps = stepsBody(*threeLevels(), StepInfo, ";");
        QTest::newRow("steps zero threshold") << "CurrentStepDetection"
                                              << QString(steps).replace("Min Step Current;1 [pA]", "Min Step Current;0 [pA]");
        QTest::newRow("steps nan level") << "CurrentStepDetection" << QString(steps).replace("\n0;1;100;", "\nnan;1;100;");
        QTest::newRow("steps other unit") << "CurrentStepDetection" << QString(steps).replace("1 [pA]", "1 [nA]");
    }

    void refused()
    {
        QFETCH(QString, tag);
        QFETCH(QString, body);
        QVERIFY(!accepted(tag, fieldsOf(tag, ";", body)));
    }

    // Damaged copies of every body (a field replaced, dropped or doubled) and
    // files of random bytes: read or refused, never past the list's end.
    void random()
    {
        QRandomGenerator random(20261213);
        const QStringList junk{"", "x", "nan", "-1", "0", "1e308", "1e-30", "999999999999", "---", " [pA]"};
        for (const Sample &sample : samples()) {
            const QStringList fields = fieldsOf(sample.tag, ";", sample.body);
            for (int round = 0; round < 400; ++round) {
                QStringList damaged = fields;
                const int at = 2 + random.bounded(damaged.size() - 2);
                switch (random.bounded(3)) {
                case 0:
                    damaged[at] = junk[random.bounded(junk.size())];
                    break;
                case 1:
                    damaged.removeAt(at);
                    break;
                default:
                    damaged.insert(at, damaged[at]);
                }
                for (const Sample &reader : samples())
                    accepted(reader.tag, damaged);
            }
        }
        for (int round = 0; round < 200; ++round) {
            QByteArray bytes(random.bounded(1, 400), '\0');
            for (char &b : bytes)
                b = char(random.bounded(256));
            QString text = QString::fromLatin1(bytes);
            QTextStream in(&text);
            QStringList fields;
            if (!readSavedFields(in, &fields))
                continue;
            for (const Sample &reader : samples())
                QVERIFY(!accepted(reader.tag, fields));
        }
    }
};

QTEST_GUILESS_MAIN(TestSavedBodies)
#include "tst_savedbodies.moc"
