// The sample Mira as the program meets it, on the manual clock: detected from
// the folder's own description, its protocols applied through the real
// settings dock, its frames decoded by the real device link. The voltage
// field shows the protocols and the currents give the model cell's figures.
#include "acquisition/device/FrameDecoder.h"
#include "acquisition/device/FtdiDevice.h"
#include "common/widgets/ScriptedSeam.h"

#include "helper_SampleMira.h"

#include <QAbstractButton>
#include <QSettings>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// The cell: 10 MOhm access, a membrane far above it (5 GOhm), 20 pF, no seal leak.
constexpr double Ra = 10e6;
constexpr double Rm = 5000e6;
constexpr double Cm = 20e-12;
constexpr double Rate = 50000;

// The voltage field of a code, as the device decodes it.
float vcOf(double mv)
{
    FrameDecoder::VoltageFields f;
    f.vcLow = 0;
    f.vcHigh = 65535;
    f.vcScale = 0.015625f;
    return FrameDecoder::voltage(float(std::round(mv / 0.015625 + 32767.5)), f);
}

double mean(const std::vector<DataPacket> &p, size_t from, size_t to)
{
    double s = 0;
    for (size_t i = from; i < to; ++i)
        s += p[i].getValue(0);
    return s / double(to - from);
}

} // namespace

class TestSimulatedMira : public QObject
{
    Q_OBJECT

    ScriptedSeam seam;
    SampleMira mira;
    ManualClock &clock = mira.clock;
    std::unique_ptr<Device> &device = mira.device;
    std::unique_ptr<ConfigDialog> &dock = mira.dock;

    // Read passes over `ms` of the clock, 10 ms each, keeping every packet.
    std::vector<DataPacket> stream(int ms)
    {
        auto *d = static_cast<FtdiDevice *>(device.get());
        std::vector<DataPacket> out;
        DataPacket block[128];
        for (int t = 0; t < ms; t += 10) {
            clock.advanceMs(10);
            if (!d->addData(d->getBuffer()))
                qFatal("read pass failed");
            while (d->getBuffer().filledCount() >= 128) {
                d->getBuffer().getBlock(block);
                out.insert(out.end(), block, block + 128);
            }
        }
        return out;
    }
    void apply(int protocol, const QMap<QString, double> &values)
    {
        QCOMPARE(mira.applyProtocol(protocol, values), QString());
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("Corvida Tests");
        QCoreApplication::setApplicationName("tst_simulatedmira");
        QSettings().clear();
        // The folder's Mira with the cell this test measures.
        QString why;
        QVERIFY2(mira.start("rm=5000 seal=inf noise=0", &why), qPrintable(why));
        Config *config = device->getConfig();
        QVERIFY(config->calibrationFile);
        static_cast<FtdiDevice *>(device.get())->setDitherSeed(3u);
        QVERIFY(static_cast<FtdiDevice *>(device.get())->openConnection(false));

        for (QAbstractButton *b : dock->findChildren<QAbstractButton *>())
            if (b->text() == "50 kHz")
                b->click();
        device->onRangeChanged();
        device->onModeChanged();
        device->onConfigChanged();
        // Enough frames for the first pass at the power-up rate, then the new rate's pacing.
        clock.advanceMs(150);
        QVERIFY(static_cast<FtdiDevice *>(device.get())->addData(device->getBuffer()));
        QCOMPARE(mira.amplifier()->rate(), Rate);
        device->onSamplingRateChanged(Rate, Rate);
        stream(20);
    }

    // Seal test: 30 ms at 0 mV, 10 ms at +10, 10 ms at -10. Settled, the
    // current steps by ΔV/(Ra + Rm); after the edge it settles with Ra·Cm·Rm/(Ra + Rm).
    void sealTest()
    {
        apply(2, {{"vhold", 0}, {"pulse voltage", 10}, {"pulse duration", 10}, {"period", 50}});
        const std::vector<DataPacket> p = stream(300);
        size_t edge = 0;
        while (edge < p.size() && p[edge].vc != vcOf(10))
            ++edge;
        QVERIFY(edge > 0 && edge + 5000 < p.size());
        // Three whole periods: the voltage field shows the cycle sample for sample.
        for (size_t i = 0; i < 7500; ++i) {
            const size_t k = (i + 1500) % 2500;     // the edge is 1500 samples into a period
            const double mv = k < 1500 ? 0.0 : (k < 2000 ? 10.0 : -10.0);
            if (p[edge + i].vc != vcOf(mv))
                QFAIL(qPrintable(QString("sample %1: %2 mV, %3 expected").arg(i).arg(p[edge + i].vc).arg(mv)));
        }
        const size_t next = edge + 2500;
        const double base = mean(p, next - 400, next);
        const double high = mean(p, next + 100, next + 500);
        const double step = 10e-3 / (Ra + Rm) * 1e12;
        QVERIFY2(std::abs(high - base - step) <= 0.005 * step,
                 qPrintable(QString("%1 pA for %2").arg(high - base).arg(step)));
        // Log-linear fit of the transient where it is on scale and well above the settled value.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        for (size_t i = next; i < next + 500; ++i) {
            const double excess = p[i].getValue(0) - high;
            if (excess > 150 || excess < 5)
                continue;
            const double t = double(i - next) / Rate;
            sx += t;
            sy += std::log(excess);
            sxx += t * t;
            sxy += t * std::log(excess);
            ++n;
        }
        QVERIFY(n > 10);
        const double tau = -(n * sxx - sx * sx) / (n * sxy - sx * sy);
        const double expected = Ra * Cm * Rm / (Ra + Rm);
        QVERIFY2(std::abs(tau - expected) <= 0.02 * expected, qPrintable(QString("tau %1 s").arg(tau)));
    }

    // The fixed triangle (20 mV, 81.92 ms): rising- and falling-slope
    // currents differ by 2·Cm·dV/dt.
    void triangle()
    {
        apply(1, {{"vhold", 0}});
        const std::vector<DataPacket> p = stream(400);
        size_t peak = 0;
        while (peak < p.size() && p[peak].vc != vcOf(20))
            ++peak;
        // A period of 4096 samples: peaks every 4096, troughs half way.
        constexpr size_t Period = 4096, Quarter = Period / 4;
        QVERIFY(peak + 3 * Period < p.size());
        for (size_t i = 0; i < 3 * Period; i += Quarter) {
            const double mv = (i / Quarter) % 4 == 0 ? 20 : ((i / Quarter) % 4 == 2 ? -20 : 0);
            QCOMPARE(p[peak + i].vc, vcOf(mv));
        }
        auto capacitive = [&](size_t from, size_t to) {
            double s = 0;
            for (size_t i = from; i < to; ++i)
                s += p[i].getValue(0) - p[i].vc * 1e-3 / (Ra + Rm) * 1e12;
            return s / double(to - from);
        };
        const size_t o = peak + Period;
        const double falling = capacitive(o + 400, o + 1600);
        const double rising = capacitive(o + 2448, o + 3648);
        const double expected = 2 * Cm * (80e-3 / 81.92e-3) * 1e12;
        QVERIFY2(std::abs(rising - falling - expected) <= 0.01 * expected,
                 qPrintable(QString("%1 pA for %2").arg(rising - falling).arg(expected)));
    }
};

QTEST_MAIN(TestSimulatedMira)
#include "tst_simulatedmira.moc"
