// The lab books the acquisition program wrote in its end-to-end run, and in
// the recordings a kill or a full disk ended, read as the analysis program
// reads them: head and settings lines give no marker, the one note gives its
// marker with its channel and both means. A recording a full disk ended may
// also say, at its files' end, what the disk refused.
#include "analysis/files/MarkerKinds.h"
#include "analysis/files/MarkerStore.h"
#include "common/writers/LabBookFormat.h"

#include <QtTest>

class TestRecordedLabBooks : public QObject
{
    Q_OBJECT

    // The recordings of a list (one line each: kind, header path with blanks
    // allowed, seconds, samples), each with the note it was given: the prefix
    // and its kind. False when there is no list.
    static bool addList(const QString &folder, const QString &notePrefix)
    {
        QFile list(folder + "/recordings.txt");
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text)) {
#ifdef RECORDINGS_EXPECTED
            QTest::qFail(qPrintable("No list of recordings: " + list.fileName()), __FILE__, __LINE__);
#else
            QTest::qSkip("The acquisition program's recording runs are not part of this build", __FILE__, __LINE__);
#endif
            return false;
        }
        while (!list.atEnd()) {
            const QStringList words = QString::fromUtf8(list.readLine()).simplified().split(' ');
            if (words.size() < 4)
                continue;
            QString header = words.mid(1, words.size() - 3).join(' ');
            header.chop(QStringLiteral(".glv").size());
            QTest::newRow(qPrintable(words.at(0))) << notePrefix + words.at(0) << header + LabBookFormat::FileSuffix;
        }
        return true;
    }

private slots:
    void recordings_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<QString>("labBook");
        if (addList(QStringLiteral(RECORDINGS_DIR), QStringLiteral("e2e note ")))
            addList(QStringLiteral(ENDED_DIR), QStringLiteral("note "));
    }

    void recordings()
    {
        QFETCH(QString, note);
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

        QList<Marker *> markers = store.GetAllMarker();
        if (QString(QTest::currentDataTag()).startsWith("fulldisk") && markers.size() == 2) {
            auto *loss = dynamic_cast<const Marker_WrittenNote *>(markers.at(1));
            QVERIFY(loss);
            QVERIFY2(loss->GetNote().contains(" samples (")
                         && loss->GetNote().contains("missing before this point: the recording's files could not be written"),
                     qPrintable(loss->GetNote()));
            markers.removeLast();
        }
        QCOMPARE(markers.size(), 1);
        auto *written = dynamic_cast<const Marker_WrittenNoteWithValues *>(markers.at(0));
        QVERIFY(written);
        QCOMPARE(int(written->GetType()), 0);
        QCOMPARE(written->GetNote(), note);
        QVERIFY(written->GetRelativeTime().isValid());
        QVERIFY(written->GetAbsoluteTime().isValid());
        QCOMPARE(written->GetChannel(), 1);

        QCOMPARE(written->GetVoltages()->size(), 1);
        const Measure voltage = written->GetVoltages()->at(0)->GetMeasure();
        QCOMPARE(written->GetVoltages()->at(0)->GetType(), QString("Mean Voltage"));
        QVERIFY(voltage.IsPresent());
        QCOMPARE(voltage.GetMultiplier(), -3);
        QCOMPARE(voltage.GetMeasureUnit(), UNIT_VOLT);
        QVERIFY2(qAbs(voltage.GetValue() - 100) < 1, "the simulated amplifier holds 100 mV");

        QCOMPARE(written->GetCurrents()->size(), 1);
        const Measure current = written->GetCurrents()->at(0)->GetMeasure();
        QCOMPARE(written->GetCurrents()->at(0)->GetType(), QString("Mean Current"));
        QVERIFY(current.IsPresent());
        QCOMPARE(current.GetMeasureUnit(), UNIT_AMPERE);
        qInfo().noquote() << QTest::currentDataTag() << markers.at(0)->ToString();
    }
};

QTEST_APPLESS_MAIN(TestRecordedLabBooks)
#include "tst_recordedlabbooks.moc"
