// The section loader: windows of a recording into plot models, decimated to
// minimum/maximum pairs, on its own thread, with its history.
#include "analysis/files/SectionLoader.h"
#include "helper_fakereader.h"
#include "helper_loadersignals.h"

#include <QtTest>

#include <algorithm>

namespace {

// Waits until `count` loads have ended.
bool finished(SectionLoader &loader, LoaderSignals &done, int count = 1)
{
    // The count of finished signals alone is not enough: the loader must also report that it is
    // idle.
    return done.waitFinished(count) && !loader.isBusy();
}

std::vector<float> valuesOf(const PlotModel *m)
{
    return *m->getValues();
}

// What the models must hold: every sample of [first, last), or min/max pairs of `factor` samples.
std::vector<float> expected(long long first, long long last, long long factor, int channel, long long size)
{
    // Samples at or past size read as 0, as the loader gives them past the end.
    const auto at = [&](long long i) { return i < size ? FakeReader::value(i, channel) : 0.0f; };
    std::vector<float> v;
    // A factor of 0 or 1 means every sample is kept.
    if (factor <= 1) {
        for (long long i = std::max(first, 0LL); i < last; ++i)
            v.push_back(at(i));
        return v;
    }
    // A last group shorter than factor is dropped. For example, 12345 samples in pairs of 2 make
    // 6172 groups, so 12344 values.
    for (long long g = std::max(first, 0LL); g + factor <= last; g += factor) {
        float lo = at(g), hi = at(g);
        for (long long i = g; i < g + factor; ++i) {
            lo = std::min(lo, at(i));
            hi = std::max(hi, at(i));
        }
        v.push_back(lo);
        v.push_back(hi);
    }
    return v;
}

} // namespace

class TestSectionLoader : public QObject
{
    Q_OBJECT

private slots:
    void models()
    {
        // The loader shows four models: index 3 is the voltage one in mV and the others are
        // currents in nA.
        FakeReader reader(1000, 3, 19531.25);
        SectionLoader loader(&reader);
        QCOMPARE(loader.getChannelsCount(), 4);
        QCOMPARE(int(loader.getAllModels().size()), 4);
        for (int c = 0; c < 4; ++c) {
            const PlotModel *m = loader.getModel(c);
            QCOMPARE(m->isVoltageModel(), c == 3);
            QCOMPARE(m->getUnit(), QString(c == 3 ? "mV" : "nA"));
            QCOMPARE(m->getFrequency(), 19531.25);
            QCOMPARE(m->getOffset(), 0.0f);
            QVERIFY(m->isVisible());
            QCOMPARE(m->getValuesCount(), 0);
        }
        QCOMPARE(loader.getVoltageModel(), loader.getModel(3));
        // An index outside the models gives a null pointer.
        QVERIFY(!loader.getModel(4));
        QVERIFY(!loader.getModel(-1));
        QCOMPARE(loader.getReader(), static_cast<IMultiFileReader *>(&reader));
    }

    void plotModel()
    {
        PlotModel m(false);
        QCOMPARE(m.getFrequency(), 0.0); // until set
        // A frequency that is not positive and finite, or that is as high as 1e9, is refused and
        // the stored value stays 0; 1e8 is accepted.
        for (double bad : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e9}) {
            m.setFrequency(bad);
            QCOMPARE(m.getFrequency(), 0.0);
        }
        m.setFrequency(1e8);
        // The period is 1 / frequency, here 1 / 1e8.
        QCOMPARE(m.getPeriod(), 1e-8);
        m << 3 << -2 << 5 << 4;
        QCOMPARE(m.getMin(), -2.0);
        QCOMPARE(m.getMax(), 5.0);
        // clear() also resets the minimum and maximum, so a single 7 is both.
        m.clear();
        m << 7;
        QCOMPARE(m.getMin(), 7.0);
        QCOMPARE(m.getMax(), 7.0);

        m.setXAxis(10, 20);
        m.setSamplesNumber(3);
        m.setOffset(1.5f);
        MementoModel *saved = m.saveToMemento();
        m.clear();
        m << 1 << 2;
        m.setXAxis(0, 5);
        // A memento with no values leaves the model as it was, so startX stays 0.
        m.revertToMemento(new MementoModel); // no values: nothing changes
        QCOMPARE(m.getStartX(), 0LL);
        m.revertToMemento(saved);
        QCOMPARE(valuesOf(&m), std::vector<float>{7});
        QCOMPARE(m.getStartX(), 10LL);
        QCOMPARE(m.getFinishX(), 20LL);
        QCOMPARE(m.getSamplesNumber(), 3LL);
        QCOMPARE(m.getOffset(), 1.5f);
    }

    void loadSection_data()
    {
        QTest::addColumn<long long>("first");
        QTest::addColumn<long long>("last");
        QTest::addColumn<long long>("finish");
        QTest::addColumn<long long>("factor");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("progress");
        // A window of 50 is widened to 100 samples and every sample is kept. Below 10000 samples
        // the factor is 1; from 10000 on, pairs keep 10000 values: 1000000 / 200 = 5000 pairs.
        // Loads show 100 or 101 progress signals.
        QTest::newRow("(0, 50): the minimum window of 100") << 0LL << 50LL << 100LL << 0LL << 100 << 100;
        QTest::newRow("(0, 9999): every sample") << 0LL << 9999LL << 9999LL << 1LL << 9999 << 101;
        QTest::newRow("(0, 10000): pairs of 2") << 0LL << 10000LL << 10000LL << 2LL << 10000 << 100;
        QTest::newRow("(0, 1000000): pairs of 200") << 0LL << 1000000LL << 1000000LL << 200LL << 10000 << 100;
        QTest::newRow("(0, 12345): a last short group adds nothing") << 0LL << 12345LL << 12345LL << 2LL << 12344
                                                                     << 101;
        // Even 14999 samples take pairs: 7499 pairs give 14998 values.
        QTest::newRow("(0, 14999): below 15,000") << 0LL << 14999LL << 14999LL << 2LL << 14998 << 101;
        // startX keeps -100, but the values start at sample 0: 20000 / 4 = 5000 pairs, or 10000
        // values.
        QTest::newRow("(-100, 20000): from 0") << -100LL << 20000LL << 20000LL << 4LL << 10000 << 100;
        // Past the end of the 1000000 samples, all 100 values are 0.
        QTest::newRow("past the end reads 0") << 1999900LL << 2000000LL << 2000000LL << 0LL << 100 << 100;
    }
    void loadSection()
    {
        QFETCH(long long, first);
        QFETCH(long long, last);
        QFETCH(long long, factor);
        QFETCH(int, count);
        const long long size = 1000000;
        FakeReader reader(size);
        SectionLoader loader(&reader);
        LoaderSignals done(&loader);
        // A true return means a load started, and started is signalled exactly once.
        QVERIFY(loader.loadSection(first, last));
        QCOMPARE(done.started, 1);
        QVERIFY(finished(loader, done));
        for (int c = 0; c < loader.getChannelsCount(); ++c) {
            const PlotModel *m = loader.getModel(c);
            QCOMPARE(m->getStartX(), first);
            QTEST(m->getFinishX(), "finish");
            QCOMPARE(m->getSamplesNumber(), factor);
            QCOMPARE(m->getValuesCount(), count);
            QCOMPARE(valuesOf(m), expected(first, m->getFinishX(), factor, c, size));
        }
        QFETCH(int, progress);
        // Progress signals arrive in order as 0, 1, 2, and so on.
        QCOMPARE(done.progress.size(), progress);
        for (int k = 0; k < progress; ++k)
            QCOMPARE(done.progress.at(k), k);
    }

    void emptyRange()
    {
        FakeReader reader(100);
        SectionLoader loader(&reader);
        LoaderSignals recorded(&loader);
        // Empty and reversed ranges are refused, and nothing starts.
        QVERIFY(!loader.loadSection(5, 5));
        QVERIFY(!loader.loadSection(0, 0)); // a recording of zero samples
        QVERIFY(!loader.loadSection(6, 5));
        QCOMPARE(recorded.started, 0);
    }

    void busyRequestsDropped()
    {
        FakeReader reader(2000000, 4);
        SectionLoader loader(&reader);
        LoaderSignals done(&loader);
        QVERIFY(loader.loadSection(0, 2000000));
        // While a load runs, every request returns false and is dropped rather than queued.
        QVERIFY(!loader.loadSection(0, 100));
        QVERIFY(!loader.extendSection(10));
        QVERIFY(!loader.revert());
        QVERIFY(!loader.revertToFirst());
        QVERIFY(finished(loader, done));
        // The pause gives any dropped request time to show up late; none does, so finished stays
        // at 1.
        QTest::qWait(50);
        QCOMPARE(done.finished, 1);
        // 2000000 samples in pairs of 400 give 5000 pairs, or 10000 values.
        QCOMPARE(loader.getModel(0)->getSamplesNumber(), 400LL);
        QVERIFY(loader.loadSection(0, 100));
        QVERIFY(finished(loader, done, 2));
        QCOMPARE(loader.getModel(0)->getValuesCount(), 100);
    }

    // Two zooms, then back one, then back to the start.
    void revertChain()
    {
        FakeReader reader(100000);
        SectionLoader loader(&reader);
        LoaderSignals done(&loader);
        QVERIFY(!loader.revert()); // nothing to go back to
        // The three windows take factor 20 (100000 / 20 = 5000 pairs), then factor 8 (40000 / 8 =
        // 5000 pairs), then every sample of the 1000.
        const long long windows[][2] = {{0, 100000}, {20000, 60000}, {30000, 31000}};
        std::vector<std::vector<float>> states;
        for (int k = 0; k < 3; ++k) {
            QVERIFY(loader.loadSection(windows[k][0], windows[k][1]));
            QVERIFY(finished(loader, done, k + 1));
            states.push_back(valuesOf(loader.getModel(1)));
        }
        // The first load has nothing before it, so three loads leave two states in the history.
        QCOMPARE(loader.historySize(), 2);
        QVERIFY(loader.revert());
        QCOMPARE(valuesOf(loader.getModel(1)), states[1]);
        QCOMPARE(loader.getModel(1)->getStartX(), 20000LL);
        QCOMPARE(loader.getModel(2)->getSamplesNumber(), 8LL);
        QVERIFY(loader.loadSection(30000, 31000));
        QVERIFY(finished(loader, done, 4));
        // The revert took one state off the history and the new load put one back, so the count is
        // 2 again.
        QCOMPARE(loader.historySize(), 2);
        QVERIFY(loader.revertToFirst());
        QCOMPARE(valuesOf(loader.getModel(1)), states[0]);
        // Here the voltage model's values follow the fake reader's channel 2 at factor 20.
        QCOMPARE(valuesOf(loader.getVoltageModel()), expected(0, 100000, 20, 2, 100000));
        QCOMPARE(loader.getModel(0)->getFinishX(), 100000LL);
        // revertToFirst() restores the oldest state and empties the history.
        QCOMPARE(loader.historySize(), 0);
        QVERIFY(!loader.revertToFirst());
        QVERIFY(!loader.revert());
    }

    void slides_data()
    {
        QTest::addColumn<long long>("edge");
        QTest::addColumn<long long>("start");
        QTest::addColumn<long long>("finish");
        // Moving the left edge of 400000–500000 to 375000 shifts the window left by a quarter
        // while keeping its width of 100000. Moving the right edge to 525000 gives 425000–525000.
        QTest::newRow("left by a quarter") << 375000LL << 375000LL << 475000LL;
        QTest::newRow("right by a quarter") << 525000LL << 425000LL << 525000LL;
    }
    void slides()
    {
        QFETCH(long long, edge);
        const long long size = 1000000;
        FakeReader reader(size);
        SectionLoader loader(&reader);
        LoaderSignals done(&loader);
        QVERIFY(loader.loadSection(400000, 500000)); // factor 20, 10,000 values
        QVERIFY(finished(loader, done));
        const std::vector<float> before = valuesOf(loader.getModel(0));
        QCOMPARE(int(before.size()), 10000);
        // The reader counts every sample it reads, so the difference shows what the slide fetched.
        const long long readsBefore = reader.reads.load();
        QVERIFY(loader.extendSection(edge));
        QVERIFY(finished(loader, done, 2));
        // Only the new quarter is read.
        QCOMPARE(reader.reads.load() - readsBefore, 25000LL * loader.getChannelsCount());
        for (int c = 0; c < loader.getChannelsCount(); ++c) {
            const PlotModel *m = loader.getModel(c);
            QTEST(m->getStartX(), "start");
            QTEST(m->getFinishX(), "finish");
            QCOMPARE(m->getValuesCount(), 10000);
            QCOMPARE(valuesOf(m), expected(m->getStartX(), m->getFinishX(), 20, c, size));
        }
        // A slide adds one history entry, so revert() brings back the window from before it.
        QCOMPARE(loader.historySize(), 1);
        QVERIFY(loader.revert());
        QCOMPARE(valuesOf(loader.getModel(0)), before);
        QCOMPARE(loader.getModel(0)->getStartX(), 400000LL);
    }

    // Each load asks for the next one from procFinished(): none may be lost.
    void loadFromProcFinished()
    {
        FakeReader reader(5000, 1);
        SectionLoader loader(&reader);
        int loads = 0;
        QEventLoop loop;
        // Each procFinished starts the next load from inside the handler, 1000 loads in a chain.
        // The last is (999, 1199), whose 200 samples are all kept.
        connect(&loader, &SectionLoader::procFinished, this, [&] {
            if (++loads < 1000)
                QVERIFY(loader.loadSection(loads, loads + 200));
            else
                loop.quit();
        });
        // If a load were lost, this timer ends the loop after 60 s, and the count check then
        // fails.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        QVERIFY(loader.loadSection(0, 200));
        loop.exec();
        // The pause lets any extra finished signal arrive before the count is checked.
        QTest::qWait(20);
        QCOMPARE(loads, 1000);
        QVERIFY(!loader.isBusy());
        QCOMPARE(valuesOf(loader.getModel(0)), expected(999, 1199, 0, 0, 5000));
    }

    // Deleting the loader while it loads stops the load.
    void deletedWhileLoading()
    {
        FakeReader reader(50000000, 4);
        auto *loader = new SectionLoader(&reader);
        QVERIFY(loader->loadSection(0, 50000000));
        QTest::qWait(20);
        delete loader;
        // A full load would read 50000000 samples on each of five channels; fewer reads show that
        // the delete stopped the load.
        QVERIFY(reader.reads.load() < 50000000LL * 5);
    }
};

QTEST_MAIN(TestSectionLoader)
#include "tst_sectionloader.moc"
