// Exports re-opened by the reader: a recording the acquisition program's
// writers made, exported in each format, reads back with the same size,
// values and markers; one made while the loader reads the recording equals
// one made alone.
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/files/export/ExportJob.h"
#include "analysis/files/tests/RecordingFixture.h"

#include "helper_MemoryReader.h"

#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

namespace {

// Writes the export of the source into folder/Out; the new header's path,
// empty on failure. beforeStart sees the job's producer before it runs.
QString exportOf(MultiFileReader &source, int fileType, bool timeColumn, const QString &folder,
                 const std::function<void(FileReaderProducer *)> &beforeStart = {})
{
    pnq::DataWriter *writer = ExportJob::makeWriter(fileType, source.getHeader());
    writer->writer()->setFileDir(folder + "/");
    writer->writer()->setFileName("Out");
    if (!writer->startSaving(ExportJob::readHeaderText(source.getHeaderFilePath()), {}, source.getLabbookFileName(),
                             timeColumn)) {
        delete writer;
        return QString();
    }
    const QString header = writer->getHeaderFileName();
    ExportJob job(std::make_unique<FileReaderProducer>(&source), writer);
    if (beforeStart)
        beforeStart(job.getProducer());
    return runToTheEnd(job) == 0 ? header : QString();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestExportRoundTrip : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    fixture::Spec spec;
    fixture::Recording source;

private slots:
    void initTestCase()
    {
        spec.folder = dir.path() + "/";
        spec.switchedOff = {false, true, false, false};
        spec.samples = 25003;
        spec.notes.push_back(fixture::note(1250, "export note", 3));
        source = fixture::write(spec);
        QVERIFY(source.ok);
    }

    // Each format reads back: DAT exactly, CSV to six digits, ABF within a
    // count; with a time column the copy is refused as not loadable.
    void reopened_data()
    {
        QTest::addColumn<int>("fileType");
        QTest::addColumn<bool>("timeColumn");
        QTest::addColumn<double>("currentTolerance"); // relative for CSV, absolute otherwise
        QTest::addColumn<double>("voltageTolerance");
        QTest::newRow("dat") << int(ExportJob::Dat) << false << 0.0 << 0.0;
        QTest::newRow("csv") << int(ExportJob::Csv) << false << 1e-5 << 1e-5;
        QTest::newRow("abf") << int(ExportJob::Abf) << false << 200.0 / 32768 << 0.1;
        QTest::newRow("dat with time") << int(ExportJob::Dat) << true << 0.0 << 0.0;
        QTest::newRow("csv with time") << int(ExportJob::Csv) << true << 1e-5 << 1e-5;
    }
    void reopened()
    {
        QFETCH(int, fileType);
        QFETCH(bool, timeColumn);
        QFETCH(double, currentTolerance);
        QFETCH(double, voltageTolerance);
        MultiFileReader in(source.header);
        QCOMPARE(in.getStatus(), 0);
        const QString header = exportOf(in, fileType, timeColumn, dir.path() + "/" + QTest::currentDataTag());
        QVERIFY(!header.isEmpty());
        MultiFileReader out(header);
        if (timeColumn) {
            QCOMPARE(out.getStatus(), int(MultiFileReader::NotLoadable));
            QVERIFY(out.getHeader().notLoadableReason.contains("time stamp in raw data"));
            return;
        }
        QCOMPARE(out.getStatus(), 0);
        QCOMPARE(out.getSize(), in.getSize());
        QCOMPARE(out.getChannelsCount(), in.getChannelsCount());
        QCOMPARE(out.getHeader().activeChannels, in.getHeader().activeChannels);
        QVERIFY(out.ExistMarkers());
        const int channels = in.getChannelsCount();
        const bool relative = fileType == ExportJob::Csv;
        for (long long s = 0; s < in.getSize(); ++s) {
            for (int c = 0; c < channels; ++c) {
                const double a = in.getSampleAt(s, c);
                const double b = out.getSampleAt(s, c);
                const double tolerance = c == channels - 1 ? voltageTolerance : currentTolerance;
                const double allowed = relative ? tolerance * std::fabs(a) + 1e-30 : tolerance;
                if (std::fabs(a - b) > allowed)
                    QFAIL(qPrintable(QString("sample %1 channel %2: %3, read back %4").arg(s).arg(c).arg(a).arg(b)));
            }
        }
    }

    // The loader reading the recording on its own thread while the export
    // runs changes nothing in the export.
    void exportBesideTheLoader()
    {
        MultiFileReader alone(source.header);
        const QString first = exportOf(alone, ExportJob::Dat, false, dir.path() + "/alone");
        QVERIFY(!first.isEmpty());

        MultiFileReader shared(source.header);
        SectionLoader loader(&shared);
        std::atomic<int> loads{0};
        QTimer reload;
        connect(&reload, &QTimer::timeout, &loader, [&] {
            if (!loader.isBusy() && loader.loadSection(loads % 7 * 1000, shared.getSize()))
                ++loads;
        });
        reload.start(1);
        // The export waits at its first report until the loader has read
        // twice: the two read the recording at once however fast the export.
        const QString second = exportOf(shared, ExportJob::Dat, false, dir.path() + "/beside",
                                        [&loads](FileReaderProducer *producer) {
            auto held = std::make_shared<bool>(false);
            QObject::connect(producer, &FileReaderProducer::onProgress, producer, [&loads, held](int) {
                for (int waited = 0; !*held && loads.load() < 2 && waited < 20000; ++waited)
                    QThread::msleep(1);
                *held = true;
            }, Qt::DirectConnection);
        });
        reload.stop();
        QTRY_VERIFY(!loader.isBusy());
        QVERIFY(!second.isEmpty());
        QVERIFY(loads.load() > 1);
        const QString data = "/Out/Out_000.dat";
        QCOMPARE(readAll(dir.path() + "/beside" + data), readAll(dir.path() + "/alone" + data));
        QVERIFY(!readAll(dir.path() + "/alone" + data).isEmpty());
    }
};

QTEST_MAIN(TestExportRoundTrip)
#include "tst_ExportRoundTrip.moc"
