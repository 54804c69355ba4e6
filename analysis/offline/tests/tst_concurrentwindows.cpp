// Two windows calculating on one recording while its view loads windows of
// it: each gets what it gets alone.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "analysis/offline/FFTView.h"
#include "analysis/offline/HistogramView.h"
#include "helper_Views.h"

#include <QComboBox>
#include <QTemporaryDir>

class TestConcurrentWindows : public QObject
{
    Q_OBJECT

private slots:
    void twoWindowsAndTheView_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("dat") << int(fixture::Format::Dat);
        QTest::newRow("abf") << int(fixture::Format::Abf);
    }
    void twoWindowsAndTheView()
    {
        QFETCH(int, format);
        // The temporary folder and the recording written into it are removed when the test ends.
        QTemporaryDir dir;
        fixture::Spec spec;
        spec.folder = dir.path() + "/";
        spec.format = fixture::Format(format);
        spec.channels = 2;
        spec.samples = 300000;
        // 300000 samples at 70000 per file make five files, so both runs and the loads cross file
        // boundaries.
        spec.samplesPerFile = 70000;
        const fixture::Recording recording = fixture::write(spec);
        QVERIFY(recording.ok);
        MultiFileReader reader(recording.header);
        QCOMPARE(reader.getStatus(), 0);

        // The histogram and spectrum views are built by factories, so the solo runs and the
        // concurrent runs use identical ranges, channel and bin settings.
        const auto histogram = [&] {
            auto view = std::make_unique<pnq::HistogramView>(&reader, 1.0, 25.0);
            view->findChild<QComboBox *>("channelList")->setCurrentIndex(1);
            return view;
        };
        const auto spectrum = [&] {
            auto view = std::make_unique<pnq::FFTView>(&reader, 2.0, 29.5);
            view->findChild<QComboBox *>("binsList")->setCurrentText("4096");
            return view;
        };
        QStringList alone;
        // Each view is first run by itself, and its body is kept as the reference for the
        // concurrent run.
        for (const auto &view : {std::unique_ptr<pnq::AnalysisWidget>(histogram()),
                                 std::unique_ptr<pnq::AnalysisWidget>(spectrum())}) {
            QVERIFY(calculate(*view));
            alone << bodyLines(*view, ",").join('\n');
        }

        auto first = histogram();
        auto second = spectrum();
        SectionLoader loader(&reader);
        first->findChild<QPushButton *>("calcButton")->click();
        second->findChild<QPushButton *>("calcButton")->click();
        int loads = 0;
        // The loop continues until both runs have finished and the loader is idle. New loads are
        // asked for only while a run is still going.
        while (first->isRunning() || second->isRunning() || loader.isBusy()) {
            if (!loader.isBusy() && (first->isRunning() || second->isRunning())) {
                // The load offsets step by 37000 modulo 250000, with lengths cycling through
                // 20000, 35000 and 50000. For example, load 1 covers 37000 to 72000, and no load
                // goes past sample 300000.
                const long long at = (loads * 37000LL) % 250000;
                // Only loads that `loadSection` accepts are counted.
                if (loader.loadSection(at, at + 20000 + loads % 3 * 15000))
                    ++loads;
            }
            QTest::qWait(1);
        }
        // At least one load must have overlapped the runs for the comparison of bodies to mean
        // anything.
        QVERIFY(loads > 0);
        QCOMPARE(bodyLines(*first, ",").join('\n'), alone[0]);
        QCOMPARE(bodyLines(*second, ",").join('\n'), alone[1]);
    }
};

QTEST_MAIN(TestConcurrentWindows)
#include "tst_concurrentwindows.moc"
