// Several threads reading one recording at different places get what one
// thread alone gets: no thread's window replaces another's.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "helper_files.h"

#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

namespace {

// Samples read one by one, jumping between two far apart windows at every sample.
std::vector<float> interleaved(MultiFileReader &reader, long long a, long long b, int n)
{
    std::vector<float> out;
    // The channel count is read once; each k appends all channels at a, then all channels at b, so
    // a reader that keeps one window must reload it at every step.
    const int channels = reader.getChannelsCount();
    for (int k = 0; k < n; ++k)
        for (long long at : {a + k, b + k})
            for (int c = 0; c < channels; ++c)
                out.push_back(reader.getSampleAt(at, c));
    return out;
}

std::vector<float> blocks(MultiFileReader &reader, long long first, int n)
{
    // The sizes are multiplied as size_t so that n times the channel count cannot overflow an int.
    std::vector<float> out(std::size_t(n) * std::size_t(reader.getChannelsCount()));
    // Reads in chunks of at most 1,000 rows; chunk k lands k rows in, e.g. n = 60,000 gives 60
    // calls.
    for (int k = 0; k < n; k += 1000)
        reader.getSamples(first + k, qMin(1000, n - k), out.data() + std::size_t(k) * std::size_t(reader.getChannelsCount()));
    return out;
}

} // namespace

class TestConcurrentReads : public QObject
{
    Q_OBJECT

private slots:
    void twoThreads_data()
    {
        formatRows();
    }
    void twoThreads()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format(format));
        spec.samples = 200000;
        // 200,000 samples at 80,000 per file makes three files (80,000, 80,000, 40,000), so the
        // windows fall in different files.
        spec.samplesPerFile = 80000;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        MultiFileReader reader(r.header);
        QCOMPARE(reader.getStatus(), 0);
        const int n = 20000;
        // Each thread jumps between its own two windows; together they touch four.
        const long long places[2][2] = {{0, 100000}, {50000, 170000}};
        // Reference results come first, on the same reader, with one thread.
        std::vector<float> alone[2], together[2], blocksAlone[2], blocksTogether[2];
        for (int t = 0; t < 2; ++t) {
            alone[t] = interleaved(reader, places[t][0], places[t][1], n);
            // From 170,000, 60,000 rows reach past sample 199,999; only agreement between the two
            // runs is checked.
            blocksAlone[t] = blocks(reader, places[t][1], 3 * n);
        }
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                together[t] = interleaved(reader, places[t][0], places[t][1], n);
                blocksTogether[t] = blocks(reader, places[t][1], 3 * n);
            });
        for (std::thread &thread : threads)
            thread.join();
        for (int t = 0; t < 2; ++t) {
            QVERIFY(together[t] == alone[t]);
            QVERIFY(blocksTogether[t] == blocksAlone[t]);
        }
    }
};

QTEST_MAIN(TestConcurrentReads)
#include "tst_concurrentreads.moc"
