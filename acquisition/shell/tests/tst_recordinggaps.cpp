// A recording in the real main window on the simulated four-channel
// amplifier at 200 kHz while the program does not read the amplifier for a
// while (its reads held in the bus, as a starved program's would be): the
// amplifier's buffer overflows and drops what it samples. The figure the
// stop gives is what the files lack, and the recording's lab book has an
// entry at each place in the files where samples are missing, saying how many.
#include "acquisition/controls/inputs/RadioWidget.h"
#include "common/testsupport/MessageLog.h"
#include "common/widgets/ScriptedSeam.h"
#include "helper_recording.h"

#include <QElapsedTimer>
#include <QRegularExpression>

namespace {

constexpr double Rate = 200000;
constexpr qint64 Period = 65536;
// The voltage carries the instant in a period of its own, the counter's
// whole periods included: the test reads where the files skip.
constexpr qint64 TruthPeriod = 65521;
constexpr int VoltagePosition = 4;
constexpr int CounterPosition = 5;
// 1 MiB of 100-byte frames of 8 instants: 0.42 s at 200 kHz.
constexpr qint64 BufferBytes = 1 << 20;
const double FillSeconds = double(BufferBytes) / 100 * 8 / Rate;

bool chooseRate(const MainWindow &w, const QString &name)
{
    RadioWidget *choice = nullptr;
    for (RadioWidget *b : w.getConnection()->settingsDock->findChildren<RadioWidget *>())
        if (b->text() == name && b->hasSamplingRate())
            choice = b;
    if (!choice)
        return false;
    choice->click();
    return QTest::qWaitFor([&] { return w.getModel()->getFrequency() == Rate; }, 10000);
}

// The instants of a raw recording, as its voltage tells them.
QVector<qint64> recordedInstants(const QString &file, int channels, const ProtocolRecord &decoding)
{
    QFile f(file);
    QVector<qint64> instants;
    if (!f.open(QIODevice::ReadOnly))
        return instants;
    const QByteArray bytes = f.readAll();
    const int row = (channels + 1) * int(sizeof(float));
    for (int at = 0; at + row <= bytes.size(); at += row) {
        float v;
        std::memcpy(&v, bytes.constData() + at + channels * int(sizeof(float)), sizeof v);
        const double centre = 0.5 * (double(decoding.vcLow) + decoding.vcHigh);
        instants << qint64(std::lround(double(v) / double(decoding.vcScale) + centre));
    }
    return instants;
}

struct Entry {
    qint64 ms = 0; // of the files: the relative time
    qint64 instants = 0;
};

// The millisecond of the files a sample falls in.
qint64 msOf(qint64 sample)
{
    return sample * 1000 / qint64(Rate);
}

// The recording's lab-book entries that say samples are missing.
QVector<Entry> gapEntries(const QString &book)
{
    QVector<Entry> out;
    const QRegularExpression line("^[0-9:.]+, ([0-9:.]+), Written Note, '(\\d+) samples \\([^)]*\\) are missing "
                                  "before this point: .*'$");
    for (const QString &l : book.split('\n')) {
        const QRegularExpressionMatch m = line.match(l);
        if (!m.hasMatch())
            continue;
        const QTime t = QTime::fromString(m.captured(1), "hh:mm:ss.zzz");
        out.append({t.msecsSinceStartOfDay(), m.captured(2).toLongLong()});
    }
    return out;
}

} // namespace

class TestRecordingGaps : public QObject
{
    Q_OBJECT

    session::Folder folder;
    QTemporaryDir recordings;

private slots:
    void initTestCase()
    {
        folder.setUp();
        QVERIFY(recordings.isValid());
    }
    void cleanupTestCase() { folder.tearDown(); }

    void heldReadsOverflowTheAmplifier_data()
    {
        QTest::addColumn<double>("beyond"); // counter periods past the buffer's fill
        QTest::newRow("less than the counter's period") << 0.3;
        QTest::newRow("more than the counter's period") << 3.4;
    }
    void heldReadsOverflowTheAmplifier()
    {
        QFETCH(double, beyond);
        const QString name = beyond < 1 ? "held_short" : "held_long";
        storeRecordingSettings(recordings.path() + "/", name, DataWriterFactory::Dat);
        const std::shared_ptr<SimulatedAmplifier> amp = session::amplifier(Amplifier);
        QVERIFY(amp);
        // As it was for the tests after this one, however this one ends.
        struct Restore {
            std::shared_ptr<SimulatedAmplifier> amp;
            ~Restore()
            {
                amp->holdReads(false);
                amp->setSignalSource({});
                amp->setBacklogLimit(SimulatedAmplifier::DefaultBacklogLimit);
            }
        } restore{amp};
        amp->setSignalSource([](qint64 instant, int position) -> quint64 {
            if (position == CounterPosition)
                return quint64(instant) & 0xFFFF;
            return position == VoltagePosition ? quint64(instant % TruthPeriod) : 0x8000 + 64 * position;
        });
        amp->setBacklogLimit(BufferBytes);

        MainWindow w;
        w.show();
        ScriptedSeam seam;
        MessageLog log;
        QVERIFY(session::connectTo(w, Amplifier));
        QVERIFY(chooseRate(w, "200 kHz"));
        QTest::qWait(500);
        DeviceConfigModel *model = w.getModel();

        QElapsedTimer wall;
        wall.start();
        w.onSaveRequest(DcvQuickSave);
        const qint64 startedMs = wall.elapsed();
        DataWriter *writer = w.getRecordingWriter();
        QVERIFY(writer);
        const QString path = writer->getSavePath();
        QTest::qWait(700);
        const int dropsBefore = amp->drops().size();
        amp->holdReads(true);
        QTRY_COMPARE(amp->readsWaiting(), 1);
        QTest::qWait(int((FillSeconds + beyond * Period / Rate) * 1000));
        amp->holdReads(false);
        QTest::qWait(1500);
        const qint64 stoppedMs = wall.elapsed();
        quint64 written = 0;
        connect(model, &DeviceConfigModel::recordingStop, this, [&] { written = writer->getWrittenSamples(); });
        w.onSaveRequest(DcvQuickSave);
        QVERIFY(!model->isRecording());

        // The held reads cost one drop at least, as long as the row asks (a
        // busy machine adds to it).
        const QVector<SimulatedAmplifier::Drop> drops = amp->drops().mid(dropsBefore);
        QVERIFY(!drops.isEmpty());
        qint64 longest = 0;
        for (const SimulatedAmplifier::Drop &d : drops)
            longest = qMax(longest, d.count);
        QVERIFY2(beyond < 1 ? longest < Period : longest > Period, qPrintable(QString::number(longest)));

        // Where the files skip, and by how much (the amplifier's record).
        const QVector<qint64> instants =
            recordedInstants(path + name + "_000.dat", Channels, w.getConnection()->config->getActiveProtocol());
        QCOMPARE(quint64(instants.size()), written);
        QVector<qint64> skipsAt;
        qint64 skipped = 0;
        for (int i = 1; i < instants.size(); ++i) {
            if ((instants[i] - instants[i - 1] - 1 + TruthPeriod) % TruthPeriod == 0)
                continue;
            skipsAt << i;
            const qint64 first = (instants[i - 1] + 1) % TruthPeriod;
            const auto d = std::find_if(drops.begin(), drops.end(),
                                        [&](const SimulatedAmplifier::Drop &x) { return x.first % TruthPeriod == first; });
            QVERIFY2(d != drops.end(), qPrintable(QString("a skip at %1 no drop explains").arg(i)));
            skipped += d->count;
        }
        QVERIFY(!skipsAt.isEmpty());

        // The figure: what the files lack of the recording's time, within
        // 0.05 s, and never less than the gaps inside them (the device may
        // have been behind at the start: the files then begin before it).
        const qint64 lacking = std::llround((stoppedMs - startedMs) * Rate / 1000) - qint64(written);
        const qint64 leftOut = qint64(model->recordingLeftOut());
        QVERIFY2(leftOut >= skipped && qAbs(leftOut - qMax(lacking, skipped)) <= 0.05 * Rate,
                 qPrintable(QString("said %1, lacking %2, skipped %3").arg(leftOut).arg(lacking).arg(skipped)));
        QVERIFY(!model->recordingLeftOutAtLeast());
        QCOMPARE(log.count(DeviceConfigModel::leftOutText(quint64(leftOut), Rate)), 1);

        // One entry for the skips of each second, at the last of them (to the
        // millisecond the lab book writes), with all they lack; the run log
        // says each.
        const QVector<Entry> entries = gapEntries(session::readAll(path + name + "_lab_book.txt"));
        QVERIFY(!entries.isEmpty());
        qint64 said = 0;
        int skip = 0;
        for (const Entry &e : entries) {
            while (skip < skipsAt.size() && msOf(skipsAt[skip]) < e.ms)
                ++skip;
            QStringList at;
            for (qint64 k : skipsAt)
                at << QString("%1 (%2 ms)").arg(k).arg(msOf(k));
            QVERIFY2(skip < skipsAt.size() && msOf(skipsAt[skip]) == e.ms,
                     qPrintable(QString("an entry at %1 ms, no skip there; skips at %2; book %3").arg(e.ms).arg(at.join(", "), session::readAll(path + name + "_lab_book.txt"))));
            said += e.instants;
            ++skip;
        }
        QCOMPARE(skip, skipsAt.size());
        QCOMPARE(said, skipped);
        QCOMPARE(log.texts(QtWarningMsg).filter("are missing before this point").size(), entries.size());
        // And the box, once the stop is over.
        QTRY_COMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].title, QString("Part of the recording is missing"));
        QVERIFY(seam.shown[0].text.startsWith(DeviceConfigModel::leftOutText(quint64(leftOut), Rate) + "\n"));
        session::disconnect(w);
    }
};

QTEST_MAIN(TestRecordingGaps)
#include "tst_recordinggaps.moc"
