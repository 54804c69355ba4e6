// Headers and data files from elsewhere: random, truncated and mutated files
// (a bounded number, from a fixed seed) end in a status and bounded reads,
// never in a crash or a hang.
#include "analysis/files/GlvHeader.h"
#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "helper_files.h"
#include "helper_loadersignals.h"

#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Header words and numbers, some out of range, for wordSoup; "\n" fills three of the 42 entries so
// line breaks come often.
const char *const Vocabulary[] = {"GLV",       "2.0",      "1.0",        "Corvida", "Channels:", "channels",
                                  "Active",    "Range:",   "(SR):",      "(SR:",    "Bandwidth:", "Oversampling",
                                  "enabled",   "time:",    "Sampling",   "frequency", "(sr)",     "kHz",
                                  "MHz",       "Hz",       "NOT",        "LOADABLE", "IN",        "PNQ:",
                                  "Final",     "bandwidth", "Acquisition", "start",   "P/N",       "-1",
                                  "0",         "4",        "1025",       "99999999999", "nan",     "inf",
                                  "10",        "(2)",      "x",          "\n",      "\n",        "\n"};

QByteArray wordSoup(QRandomGenerator &random)
{
    QByteArray text;
    // 1 to 59 words, since bounded excludes its upper end.
    const int words = random.bounded(1, 60);
    for (int i = 0; i < words; ++i) {
        text += Vocabulary[random.bounded(int(sizeof Vocabulary / sizeof *Vocabulary))];
        text += ' ';
    }
    return text;
}

QByteArray randomBytes(QRandomGenerator &random, int n)
{
    QByteArray bytes(n, '\0');
    for (char &b : bytes)
        b = char(random.bounded(256));
    return bytes;
}

// Some bytes replaced, or the file cut, or both.
QByteArray mutated(QRandomGenerator &random, QByteArray bytes)
{
    // kind 0 only replaces bytes, 1 only truncates, 2 does both; an empty input is at most
    // truncated.
    const int kind = random.bounded(3);
    if (kind != 1 && !bytes.isEmpty()) {
        const int changes = random.bounded(1, 9);
        for (int i = 0; i < changes; ++i) {
            // ABF files: mostly their header blocks, where the sizes are.
            const int limit = random.bounded(2) ? qMin(bytes.size(), 3072) : bytes.size();
            bytes[random.bounded(limit)] = char(random.bounded(256));
        }
    }
    if (kind != 0)
        bytes.truncate(random.bounded(bytes.size() + 1));
    return bytes;
}

void copyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QString &name : QDir(from).entryList(QDir::Files))
        QFile::copy(from + "/" + name, to + "/" + name);
}

// Reads what a user's session would read; every read must end.
void exercise(MultiFileReader &reader, QRandomGenerator &random, bool load)
{
    const int channels = reader.getChannelsCount();
    // Any header that opened must report between 1 and 1025 channels.
    QVERIFY(channels >= 1 && channels <= 1025);
    const long long size = reader.getSize();
    QVERIFY(size >= 0);
    for (int i = 0; i < 50; ++i) {
        // Samples from 10 before the start to 9 past the end and channels from -2 to two past the
        // last, so out-of-range reads are included; only that each read returns is checked.
        const long long sample = qint64(random.generate64() % quint64(size + 20)) - 10;
        const int channel = random.bounded(channels + 4) - 2;
        reader.getSampleAt(sample, channel);
    }
    // Room for 300 samples of every channel; the start may lie up to 100 samples before 0.
    std::vector<float> block(std::size_t(300) * std::size_t(channels));
    reader.getSamples(qint64(random.generate64() % quint64(size + 1)) - 100, 300, block.data());
    // A full SectionLoader pass runs only when asked and when there is data, and must report
    // finished.
    if (load && size > 0) {
        SectionLoader loader(&reader);
        LoaderSignals done(&loader);
        QVERIFY(loader.loadSection(0, size));
        QVERIFY(done.waitFinished());
    }
}

} // namespace

class TestReaderRobustness : public QObject
{
    Q_OBJECT

private slots:
    void headers()
    {
        // A fixed seed makes every input reproducible, and QVERIFY2 prints the header text that
        // failed.
        QRandomGenerator random(20240305);
        QTemporaryDir dir;
        QVERIFY(writeBytes(dir.path() + "/r_000.dat", QByteArray(4000, '\0')));
        // 400 headers, 100 of each kind chosen by i % 4.
        for (int i = 0; i < 400; ++i) {
            QByteArray text;
            switch (i % 4) {
            case 0:
                text = wordSoup(random);
                break;
            case 1:
                text = "GLV Version: 2.0\n\n" + wordSoup(random);
                break;
            case 2:
                text = randomBytes(random, random.bounded(300));
                break;
            default:
                text = mutated(random, header20());
                break;
            }
            QVERIFY(writeBytes(dir.path() + "/r.glv", text));
            MultiFileReader reader(dir.path() + "/r.glv");
            const int status = reader.getStatus();
            // Only statuses 0, 2, 4 and 5 are accepted from these headers.
            QVERIFY2(status == 0 || status == 2 || status == 4 || status == 5, text.constData());
            if (reader.getStatus() == 0)
                exercise(reader, random, false);
        }
    }

    void dataFiles_data()
    {
        formatRows();
    }
    void dataFiles()
    {
        QFETCH(int, format);
        QTemporaryDir dir;
        fixture::Spec spec = fixture::specIn(dir.path(), fixture::Format(format));
        spec.switchedOff = {false, true, false, false};
        spec.samples = 3000;
        spec.samplesPerFile = 1500;
        const fixture::Recording r = fixture::write(spec);
        QVERIFY(r.ok);
        const QStringList files = QDir(r.folder).entryList(QDir::Files);
        // The seed differs per format, so each format gets its own damage.
        QRandomGenerator random(quint32(20240306 + format));
        for (int i = 0; i < 60; ++i) {
            // Each case works on a fresh copy, removed at the end, so damage from one case never
            // carries into the next.
            const QString copy = dir.path() + QString("/case%1").arg(i);
            copyFolder(r.folder, copy);
            // One or two files of the recording damaged.
            for (int k = 0; k < 1 + random.bounded(2); ++k) {
                const QString victim = copy + "/" + files.at(random.bounded(files.size()));
                QVERIFY(writeBytes(victim, mutated(random, readBytes(victim))));
            }
            MultiFileReader reader(copy + "/Data.glv");
            QVERIFY(reader.getStatus() >= 0 && reader.getStatus() <= 5);
            if (reader.getStatus() == 0)
                exercise(reader, random, i % 10 == 0);
            QDir(copy).removeRecursively();
        }
    }
};

QTEST_MAIN(TestReaderRobustness)
#include "tst_readerrobustness.moc"
