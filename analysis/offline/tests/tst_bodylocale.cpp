// The saved bodies under the system locale (CTest runs this again under
// LC_ALL=de_DE.UTF-8 and en_US.UTF-8): with the comma as separator no number
// carries a group separator or a decimal comma, so every line keeps its fields.
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/EventDetectView.h"
#include "analysis/offline/FFTView.h"
#include "analysis/offline/HistogramView.h"
#include "helper_Views.h"

#include <QComboBox>
#include <QDoubleSpinBox>

namespace {

// Pulses of 100 pA for 20 samples in every 100 on channel 1.
class PulseReader : public FakeReader
{
public:
    PulseReader() : FakeReader(200000, 1, 10000) { header.range = 200; }
    float getSampleAt(long long sample, int channel) override
    {
        return channel == 0 ? (sample % 100 < 20 ? 100.0f : 0.0f) : FakeReader::getSampleAt(sample, channel);
    }
};

// Every line's field count: the heading lines' own, then `rows` for the rest.
void checkFields(const QStringList &lines, const QVector<int> &heading, int rows)
{
    QVERIFY(lines.size() > heading.size());
    for (int i = 0; i < lines.size(); ++i) {
        const int expected = i < heading.size() ? heading[i] : rows;
        QVERIFY2(lines[i].split(',').size() == expected, qPrintable(QString::number(i) + ": " + lines[i]));
    }
}

} // namespace

class TestBodyLocale : public QObject
{
    Q_OBJECT

private slots:
    void systemLocale()
    {
        const QByteArray asked = qgetenv("LC_ALL");
        if (asked.startsWith("de_DE"))
            QCOMPARE(QLocale::system().decimalPoint(), QChar(','));
        if (asked.startsWith("en_US"))
            QCOMPARE(QLocale::system().groupSeparator(), QChar(','));
    }

    void spectrum()
    {
        FakeReader reader(20000, 1, 10000);
        pnq::FFTView view(&reader, 0, 1);
        view.findChild<QComboBox *>("binsList")->setCurrentText("2048");
        QVERIFY(calculate(view));
        const QStringList lines = bodyLines(view, ",");
        checkFields(lines, {3, 3, 2}, 2);
        QCOMPARE(lines[1], QString("1,2048,10000"));
        QVERIFY(lines[3 + 410].startsWith("1000.98,"));
    }

    void histogram()
    {
        FakeReader reader(200000, 1, 10000);
        reader.header.range = 200;
        pnq::HistogramView view(&reader, 0, 20);
        view.findChild<QDoubleSpinBox *>("binSpin")->setValue(2.5);
        QVERIFY(calculate(view));
        const QStringList lines = bodyLines(view, ",");
        checkFields(lines, {2, 3, 2}, 2);
        QCOMPARE(lines[1], QString("Bin Size,2.5, [nA]"));
        QVERIFY(lines[3].section(',', 1).toLongLong() >= 1000);
    }

    void events()
    {
        PulseReader reader;
        pnq::EventDetectView view(&reader, 0, 20);
        view.findChild<QDoubleSpinBox *>("firstThresholdSpin")->setValue(50);
        view.findChild<QDoubleSpinBox *>("secondThresholdSpin")->setValue(50);
        view.findChild<QDoubleSpinBox *>("binSpin")->setValue(0.25);
        QVERIFY(calculate(view));
        const QStringList lines = bodyLines(view, ",");
        checkFields(lines, {1, 3, 3, 6}, 6);
        QCOMPARE(lines[2], QString("0.00799605,0.002,2000"));
        QCOMPARE(lines[4 + 8], QString("2,2000,2,0,100,2"));
    }
};

QTEST_MAIN(TestBodyLocale)
#include "tst_bodylocale.moc"
