// Lab-book entries reach an ABF recording as tags: the lab book, the writer
// the save dialog's file type 2 builds, and the adapter between them. Each
// entry's relative time and short text go over while the lab book holds it.
#include "acquisition/config/Config.h"
#include "acquisition/recording/DataWriterFactory.h"
#include "acquisition/recording/LabBookEventHistogram.h"
#include "acquisition/recording/LabBookTagAdapter.h"

#include "helper_labbook.h"
#include "helper_recordingconfig.h"

#include "common/testsupport/AbfWriter.h"

#include <QtTest>

#include <memory>

using namespace labbooktest;

namespace {

// 4 currents and the voltage at 10 kHz, 200 pA.
void fourChannels(Config &config)
{
    config.protocols[0] = voltageProtocol(0, 5, 2, 0, 65535, 0.25f);
    config.selectProtocol(0);
    config.setRange({200.0f, "pA", 0});
}

LabBookEventHistogram *histogram(int channel, double peak)
{
    auto *e = new LabBookEventHistogram;
    e->channel = channel;
    e->peak = peak;
    e->peakUnit = "pA";
    return e;
}

} // namespace

class TestLabBookTags : public QObject
{
    Q_OBJECT

private slots:
    // A recording of channels 1 and 3: the entries made while the lab book
    // records land at their time, in the file of their channel or in all;
    // the note the stop causes is among them; entries outside the lab book's
    // recording ("Not Recording") are left out.
    void entriesBecomeTags()
    {
        Book b;
        Config config;
        fourChannels(config);
        std::unique_ptr<DataWriter> writer(
            DataWriterFactory::create(DataWriterFactory::Abf, &config, 10000.0, {false, true, false, true}));
        writer->setFileDir(b.dir.path() + "/");
        writer->setFileName("Data");
        LabBookTagAdapter::connect(b.book.get(), writer.get());
        // What the lab-book view does when a mark awaits its note.
        QObject::connect(writer.get(), &DataWriter::checkLabookPlaceholders, b.book.get(),
                         [&b] { b.send(note("save on record stop")); });

        b.send(note("before the recording"));
        QVERIFY(writer->startSaving(QString(), {}));
        b.book->recordStarted(writer->getSavePath() + "Data_lab_book.txt", QString(), {});
        b.advanceMs(500);
        b.send(histogram(3, 1.25));
        b.advanceMs(500);
        b.send(note("seal ok"));
        b.advanceMs(700);
        b.send(placeholder(1, 2.5, "pA", -40, "mV"));
        b.advanceMs(300);
        // Two seconds of samples: no tag is placed past the last one written.
        ContentConsumer<DataPacket> *consumer = writer.get();
        consumer->start();
        std::vector<DataPacket> samples(20000, DataPacket(4, 1));
        consumer->receive(samples.data(), int(samples.size()));
        writer->stopSaving();
        b.book->stop();
        b.send(note("after the recording"));

        const QString base = b.dir.path() + "/Data/Data";
        QTRY_COMPARE_WITH_TIMEOUT(AbfFileContent(base + "_CH001_000.abf").tags.size(), 2, 5000);
        for (int c : {1, 3}) {
            const AbfFileContent file(base + QString::asprintf("_CH%03d_000.abf", c));
            if (c == 3) {
                QCOMPARE(file.tagTimes(), (QVector<qint32>{10000, 20000, 34000}));
                QCOMPARE(file.tagComments(), (QVector<QByteArray>{comment("Ch: 3, hist peak: 1.25pA"),
                                                                  comment("seal ok"), comment("save on record stop")}));
            } else {
                QCOMPARE(file.tagTimes(), (QVector<qint32>{20000, 34000}));
                QCOMPARE(file.tagComments(), (QVector<QByteArray>{comment("seal ok"), comment("save on record stop")}));
            }
        }
        // The recording's entries were offered; the lab book released each after its call.
        QCOMPARE(b.tags.size(), 3);
    }
};

QTEST_MAIN(TestLabBookTags)
#include "tst_labbooktags.moc"
