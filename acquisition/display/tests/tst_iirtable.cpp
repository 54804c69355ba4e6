// The compiled display filter table: its layout, its pass-through records, and
// every other record a stable low-pass with unit gain at DC and -3 dB at its cut.
#include "acquisition/display/sweep/IirFilter.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtEndian>
#include <QtTest>

#include <cmath>
#include <complex>

namespace {

using Real = long double;
// Rates per cut. 6 cuts by 11 rates give the 66 records that size() expects: 66 × 96 bytes = 6336.
constexpr int Rates = 11;
// Cut frequencies in table order. The -1 row is pass-through at every rate (see passingRates). The
// same vector goes to IirFilter::readTable, so the loader labels each row with these values.
const QVector<double> Cuts{-1, 500, 1000, 2000, 5000, 10000};

// Reads the table compiled into the resources. If the resource cannot be opened it yields an empty
// array, which fails size() instead of failing later on a read.
QByteArray compiledTable()
{
    QFile f(":/iirsCoeffs.dat");
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Record k = 11 x cut index + rate index: b0..b5, a0..a5.
void record(const QByteArray &table, int k, double b[6], double a[6])
{
    // Each record is 12 little-endian doubles, 96 bytes: b at offsets 0..40 and a at 48..88. For k
    // = 22 (cut 1000, first rate) the record starts at byte 2112. Callers keep k below 66 and pass
    // a full-size table.
    const uchar *p = reinterpret_cast<const uchar *>(table.constData()) + 96 * k;
    for (int i = 0; i < 6; ++i) {
        b[i] = qFromLittleEndian<double>(p + 8 * i);
        a[i] = qFromLittleEndian<double>(p + 48 + 8 * i);
    }
}

// Step-down (Schur-Cohn) test: every root of a0 + a1 z^-1 + ... lies inside
// the unit circle when every reflection coefficient is below 1 in size.
bool stable(const double a[6])
{
    // Works in long double on a copy of the denominator, so rounding in the recursion matters less
    // for poles close to the unit circle.
    std::vector<Real> p(a, a + 6);
    for (int m = 5; m >= 1; --m) {
        // Each step takes the reflection coefficient from the highest and leading terms and lowers
        // the order by one, five steps for degree 5.
        const Real k = p[m] / p[0];
        // A magnitude of 1 or more means a root on or outside the circle. Returning here also
        // keeps 1 - k² away from zero in the division below.
        if (std::fabs(k) >= 1)
            return false;
        std::vector<Real> q(m);
        for (int i = 0; i < m; ++i)
            q[i] = (p[i] - k * p[m - i]) / (1 - k * k);
        p = q;
    }
    return true;
}

// Evaluates |Σ b_k e^{-jwk} / Σ a_k e^{-jwk}| at w = 2π·cut/rate radians per sample; for cut 1000
// at rate 8000 that is w = π/4.
Real gainAt(const double b[6], const double a[6], double cut, double rate)
{
    const Real w = 2 * std::acos(Real(-1)) * Real(cut) / Real(rate);
    std::complex<Real> num, den;
    for (int k = 0; k < 6; ++k) {
        const std::complex<Real> e = std::polar(Real(1), -w * k);
        num += Real(b[k]) * e;
        den += Real(a[k]) * e;
    }
    return std::abs(num / den);
}

} // namespace

class TestIirTable : public QObject
{
    Q_OBJECT

    QByteArray table;

private slots:
    // Loads the table once for all tests and writes a copy to the artifacts directory, so the
    // exact bytes checked can be inspected after the run.
    void initTestCase()
    {
        table = compiledTable();
        QVERIFY(QDir().mkpath(TEST_ARTIFACTS_DIR));
        QFile out(TEST_ARTIFACTS_DIR "/iirsCoeffs.dat");
        QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(out.write(table), qint64(table.size()));
    }

    // 66 records × 12 doubles × 8 bytes.
    void size() { QCOMPARE(table.size(), 6336); }

    void records_data()
    {
        QTest::addColumn<int>("k");
        QTest::addColumn<bool>("passThrough");
        // Cuts at or above half the rate pass through: cut 1000 and 2000 at the
        // lowest rate, 5000 at the three lowest, 10000 at the four lowest.
        const int passingRates[] = {Rates, 0, 1, 1, 3, 4};
        for (int c = 0; c < Cuts.size(); ++c) {
            for (int r = 0; r < Rates; ++r) {
                const QByteArray name = QString("cut %1 at %2 Hz")
                                            .arg(Cuts[c])
                                            .arg(IirFilter::tableRates()[r], 0, 'g', 10)
                                            .toLatin1();
                // Row k = 11·c + r matches record(). For example, cut 5000 (c = 4) at rate index 2
                // is k = 46, and it is pass-through because 2 < 3.
                QTest::newRow(name) << 11 * c + r << (r < passingRates[c]);
            }
        }
    }
    void records()
    {
        QFETCH(int, k);
        QFETCH(bool, passThrough);
        double b[6], a[6];
        record(table, k, b, a);
        if (passThrough) {
            const double one[6] = {1, 0, 0, 0, 0, 0};
            for (int i = 0; i < 6; ++i) {
                QCOMPARE(b[i], one[i]);
                QCOMPARE(a[i], one[i]);
            }
            return;
        }
        // Filtering records have normalised denominators, with a0 exactly 1.
        QCOMPARE(a[0], 1.0);
        // At z = 1 the response is Σb / Σa, so equal sums mean unit gain at DC. The comparison is
        // relative (1e-12 of Σa) because Σa becomes small when the poles crowd 1.
        Real sumB = 0, sumA = 0;
        for (int i = 0; i < 6; ++i) {
            sumB += b[i];
            sumA += a[i];
        }
        QVERIFY2(std::fabs(sumB - sumA) <= 1e-12L * std::fabs(sumA),
                 qPrintable(QString("%1 vs %2").arg(double(sumB)).arg(double(sumA))));
        QVERIFY(stable(a));
        // k / 11 and k % 11 undo k = 11·c + r.
        const double cut = Cuts[k / Rates];
        const double rate = IirFilter::tableRates()[k % Rates];
        const Real gain = gainAt(b, a, cut, rate);
        // -3 dB at the cut means a magnitude of 1/√2 ≈ 0.70711, to within 1e-4.
        QVERIFY2(std::fabs(gain - 1 / std::sqrt(Real(2))) < 1e-4L, qPrintable(QString::number(double(gain))));
    }

    // scipy's order-5 Butterworth is the same design: the same denominators;
    // its numerators take their gain from its own double product, ours from the
    // stored denominators, so they agree less closely where the poles crowd 1.
    void matchesReferenceDesign()
    {
        // Only filtering records are sent: cut above 0 and below half the rate, the complement of
        // the pass-through rows. Each value is printed with 17 significant digits so the script
        // receives the exact doubles.
        QStringList args{TEST_DATA_DIR "/butter_reference.py"};
        QList<int> filtered;
        for (int k = 0; k < 66; ++k) {
            const double cut = Cuts[k / Rates];
            const double rate = IirFilter::tableRates()[k % Rates];
            if (cut > 0 && cut < rate / 2) {
                filtered << k;
                args << QString::number(cut, 'g', 17) << QString::number(rate, 'g', 17);
            }
        }
        QProcess python;
        python.start("/usr/bin/python3", args);
        // Waits up to 60 s. On a non-zero exit the script's stderr becomes the failure message.
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QStringList lines = QString(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        // The script must print one line per sent pair, in order, each holding b0..b5 then a0..a5
        // separated by spaces.
        QCOMPARE(lines.size(), filtered.size());
        for (int i = 0; i < filtered.size(); ++i) {
            const QStringList v = lines[i].split(' ');
            double b[6], a[6];
            record(table, filtered[i], b, a);
            for (int j = 0; j < 6; ++j) {
                // Denominators must agree to 1e-13 relative, plus 1e-15 absolute slack for
                // coefficients near zero. Numerators only need to agree to 1e-4 relative.
                QVERIFY2(std::fabs(a[j] - v[6 + j].toDouble()) <= 1e-13 * std::fabs(a[j]) + 1e-15,
                         qPrintable(QString("record %1 a%2").arg(filtered[i]).arg(j)));
                QVERIFY2(std::fabs(b[j] - v[j].toDouble()) <= 1e-4 * std::fabs(b[j]),
                         qPrintable(QString("record %1 b%2").arg(filtered[i]).arg(j)));
            }
        }
    }

    void loaderReadsRecordsInOrder()
    {
        // Feeds the same bytes through a QBuffer, so the loader is compared with record() on
        // identical input.
        QBuffer buffer(&table);
        buffer.open(QIODevice::ReadOnly);
        const QVector<QVector<IirFilter>> filters = IirFilter::readTable(buffer, Cuts);
        QCOMPARE(filters.size(), Cuts.size());
        for (int c = 0; c < Cuts.size(); ++c) {
            QCOMPARE(filters[c].size(), Rates);
            for (int r = 0; r < Rates; ++r) {
                const IirFilter &f = filters[c][r];
                QCOMPARE(f.cutFrequency, Cuts[c]);
                QCOMPARE(f.samplingRate, IirFilter::tableRates()[r]);
                double b[6], a[6];
                record(table, 11 * c + r, b, a);
                for (int i = 0; i < 6; ++i) {
                    QCOMPARE(f.b[i], b[i]);
                    QCOMPARE(f.a[i], a[i]);
                }
            }
        }
    }

    void shortAndLongTables_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("missing"); // coefficients read as 0
        QTest::addColumn<bool>("tooMany");
        // 6328 bytes lose exactly the last double. 6324 bytes leave half a double, which also
        // counts as missing, so two are missing. 0 bytes lose all 792 = 66 × 12.
        QTest::newRow("one double short") << 6336 - 8 << 1 << false;
        QTest::newRow("a partial double") << 6336 - 12 << 2 << false;
        QTest::newRow("empty") << 0 << 792 << false;
        // One byte beyond a full table, which the loader must report once.
        QTest::newRow("one byte over") << 6337 << 0 << true;
    }
    void shortAndLongTables()
    {
        QFETCH(int, bytes);
        QFETCH(int, missing);
        QFETCH(bool, tooMany);
        QByteArray data = table.left(bytes);
        // Only the over-length row appends anything. table.left(6337) returns 6336 bytes, so one
        // 0x7f byte is added. For the short rows data.size() already equals bytes.
        data.append(QByteArray(qMax(0, bytes - data.size()), '\x7f'));
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        // ignoreMessage fails the test if the message never appears, so this demands one log line
        // per missing coefficient.
        for (int i = 0; i < missing; ++i)
            QTest::ignoreMessage(QtDebugMsg, "Not enough iir coefficients");
        if (tooMany)
            QTest::ignoreMessage(QtDebugMsg, "Too many iir coefficients");
        const QVector<QVector<IirFilter>> filters = IirFilter::readTable(buffer, Cuts);
        QCOMPARE(filters.size(), 6);
        // The coefficients in file order, the last `missing` of them read as 0.
        int index = 0;
        for (int k = 0; k < 66; ++k) {
            const IirFilter &f = filters[k / Rates][k % Rates];
            double b[6], a[6];
            record(table, k, b, a);
            for (int i = 0; i < 12; ++i, ++index) {
                // index runs across the whole file. For "a partial double", indices 790 and 791
                // (a4 and a5 of record 65) must read 0.
                const double expected = index >= 792 - missing ? 0.0 : i < 6 ? b[i] : a[i - 6];
                QCOMPARE(i < 6 ? f.b[i] : f.a[i - 6], expected);
            }
        }
    }
};

// Runs without a GUI application object.
QTEST_GUILESS_MAIN(TestIirTable)
#include "tst_iirtable.moc"
