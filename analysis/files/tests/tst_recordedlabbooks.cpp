// The lab books the acquisition program wrote in its end-to-end run, read as
// the analysis program reads them: head and settings lines give no marker,
// the one note gives its marker with its channel and both means.
#include "analysis/files/MarkerKinds.h"
#include "analysis/files/MarkerStore.h"
#include "common/writers/LabBookFormat.h"

#include <QtTest>

class TestRecordedLabBooks : public QObject
{
    Q_OBJECT

private slots:
    void recordings_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("labBook");
        QFile list(QStringLiteral(RECORDINGS_DIR "/recordings.txt"));
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
#ifdef RECORDINGS_EXPECTED
            QFAIL(qPrintable("No list of recordings: " + list.fileName()));
#else
            QSKIP("The acquisition program's end-to-end run is not part of this build");
#endif
        }
        // One line per recording: kind, header path (blanks allowed), seconds, samples.
        while (!list.atEnd()) {
            const QStringList words = QString::fromUtf8(list.readLine()).simplified().split(' ');
            if (words.size() < 4)
                continue;
            QString header = words.mid(1, words.size() - 3).join(' ');
            header.chop(QStringLiteral(".glv").size());
            QTest::newRow(qPrintable(words.at(0))) << words.at(0) << header + LabBookFormat::FileSuffix;
        }
    }

    void recordings()
    {
        QFETCH(QString, kind);
        QFETCH(QString, labBook);
        QFile file(labBook);
        QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), qPrintable(labBook));
        MarkerStore store;
        int headLines = 0;
        while (!file.atEnd()) {
            // As the recording reader passes them: white space simplified, empty lines skipped.
            const QString line = QString::fromUtf8(file.readLine()).simplified();
            if (line.isEmpty())
                continue;
            headLines += LabBookFormat::isHeadLine(line);
            store.ParseMark(line);
        }
        QVERIFY2(headLines >= 4, "session file, start, notes and at least one settings line");

        const QList<Marker *> markers = store.GetAllMarker();
        QCOMPARE(markers.size(), 1);
        auto *note = dynamic_cast<const Marker_WrittenNoteWithValues *>(markers.at(0));
        QVERIFY(note);
        QCOMPARE(int(note->GetType()), 0);
        QCOMPARE(note->GetNote(), "e2e note " + kind);
        QVERIFY(note->GetRelativeTime().isValid());
        QVERIFY(note->GetAbsoluteTime().isValid());
        QCOMPARE(note->GetChannel(), 1);

        QCOMPARE(note->GetVoltages()->size(), 1);
        const Measure voltage = note->GetVoltages()->at(0)->GetMeasure();
        QCOMPARE(note->GetVoltages()->at(0)->GetType(), QString("Mean Voltage"));
        QVERIFY(voltage.IsPresent());
        QCOMPARE(voltage.GetMultiplier(), -3);
        QCOMPARE(voltage.GetMeasureUnit(), UNIT_VOLT);
        QVERIFY2(qAbs(voltage.GetValue() - 100) < 1, "the simulated amplifier holds 100 mV");

        QCOMPARE(note->GetCurrents()->size(), 1);
        const Measure current = note->GetCurrents()->at(0)->GetMeasure();
        QCOMPARE(note->GetCurrents()->at(0)->GetType(), QString("Mean Current"));
        QVERIFY(current.IsPresent());
        QCOMPARE(current.GetMeasureUnit(), UNIT_AMPERE);
        qInfo().noquote() << kind << markers.at(0)->ToString();
    }
};

QTEST_APPLESS_MAIN(TestRecordedLabBooks)
#include "tst_recordedlabbooks.moc"
