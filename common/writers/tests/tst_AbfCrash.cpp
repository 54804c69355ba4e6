// A recording cut short by a crash: a child process records at 10 kHz and
// kills itself (SIGKILL) right after the batch that brings it to 30,000
// samples is written. What it left
// is kept in the artifacts folder; it must open as a complete ABF file holding
// every batch written, here and in an independent reader run after this test.
#include "common/testsupport/AbfWriter.h"

#include <QtTest>

#include <QDir>
#include <QProcess>

#include <csignal>

namespace {

const char *const ChildFolder = "CORVIDA_TEST_ABF_KILLED_FOLDER";
constexpr double Rate = 10000;
constexpr int Batch = 10000; // samples, ten of the writer's batches
constexpr int Block = 128;
constexpr int BatchesBeforeKill = 3;

// Dies the hard way once it has written enough: no close, no flush, no destructor.
class KilledWriter : public AbfDataWriter
{
public:
    KilledWriter() : AbfDataWriter(2, 1, Rate, {}, testScale())
    {
        // Batches by count only, however slowly the test feeds them.
        setBatchClock([] { return qint64(0); });
    }
    ~KilledWriter() override
    {
        stop();
        waitForWorker();
    }

protected:
    void writeBatch(std::vector<DataPacket> *batch, int n) override
    {
        AbfDataWriter::writeBatch(batch, n);
        if (getWrittenSamples() >= quint64(BatchesBeforeKill) * Batch)
            std::raise(SIGKILL);
    }
};

// The child: records the test stream as the packet manager feeds it. Returns
// only when it was not killed.
int recordUntilKilled(const QString &folder)
{
    KilledWriter writer;
    writer.setFileDir(folder + "/");
    writer.setFileName("Data");
    if (!writer.startSaving("TWK test header\n", {}))
        return 2;
    writer.start();
    std::vector<DataPacket> block;
    for (qint64 first = 0; first < 10 * Batch; first += Block) {
        while (first + Block - qint64(writer.getWrittenSamples()) > 2 * Batch)
            QThread::usleep(100);
        block = streamBatch(first, Block, 2);
        writer.receive(block.data(), Block);
    }
    QThread::sleep(30);
    return 3;
}

} // namespace

class TestAbfCrash : public QObject
{
    Q_OBJECT

private slots:
    void killedWhileRecording()
    {
        const QString root = QStringLiteral(TEST_ARTIFACTS_DIR) + "/recording-abf-killed";
        QVERIFY(QDir(root).removeRecursively());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(ChildFolder, root);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), QStringList());
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
        QCOMPARE(child.exitCode(), int(SIGKILL));

        const int samples = BatchesBeforeKill * Batch;
        for (int c = 0; c < 2; ++c) {
            const QString path = root + QString::asprintf("/Data/Data_CH%03d_000", c + 1);
            AbfFileContent file(path + ".abf");
            QVERIFY(file.ok);
            QCOMPARE(file.abf.protocol().get(AbfProtocol::fADCSequenceInterval), 100.0f);
            QCOMPARE(file.string(2), QString("Input"));
            QCOMPARE(file.values.size(), 2 * samples);
            for (int i = 0; i < samples; ++i) {
                if (file.values.at(2 * i) != streamCurrentValue(i, c)
                    || file.values.at(2 * i + 1) != streamVoltageValue(i))
                    QFAIL(qPrintable(QString("%1: sample %2 differs").arg(path).arg(i)));
            }
            QVERIFY(file.writeFloats(path + ".f32"));
        }
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QString folder = qEnvironmentVariable(ChildFolder);
    if (!folder.isEmpty())
        return recordUntilKilled(folder);
    TestAbfCrash test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_AbfCrash.moc"
