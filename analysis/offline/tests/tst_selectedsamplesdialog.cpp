// The range question: the cursors' range or the whole recording, as shown and as returned.
#include "analysis/files/tests/helper_fakereader.h"
#include "analysis/offline/SelectedSamplesDialog.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

// Each row builds a reader and a dialog from its cursors, optionally ticks the whole-recording
// box, and checks the three labels and the accepted start and end times.
class TestSelectedSamplesDialog : public QObject
{
    Q_OBJECT

private slots:
    // Samples are the span times the rate. At 1000 Hz, 1.5 s to 2.25 s is 0.75 × 1000 = 750. At 3
    // Hz, 1/3 s to 100/3 s is 33 × 3 = 99, and times are shown to six significant digits. The
    // first row ticks the box: 500000 samples at 50000 Hz run from 0 s to 10 s.
    void range_data()
    {
        QTest::addColumn<qint64>("samples");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("cursor1");
        QTest::addColumn<double>("cursor2");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<double>("start");
        QTest::addColumn<double>("end");
        QTest::newRow("all samples") << qint64(500000) << 50000.0 << 1.0 << 2.0 << true
                                     << QStringList{"0 s", "10 s", "500000"} << 0.0 << 10.0;
        QTest::newRow("cursors") << qint64(500000) << 1000.0 << 1.5 << 2.25 << false
                                 << QStringList{"1.5 s", "2.25 s", "750"} << 1.5 << 2.25;
        QTest::newRow("six digits") << qint64(1000) << 3.0 << 1.0 / 3 << 100.0 / 3 << false
                                    << QStringList{"0.333333 s", "33.3333 s", "99"} << 1.0 / 3 << 100.0 / 3;
    }
    void range()
    {
        QFETCH(qint64, samples);
        QFETCH(double, rate);
        QFETCH(double, cursor1);
        QFETCH(double, cursor2);
        QFETCH(bool, all);
        QFETCH(QStringList, shown);
        // The reader is built from the row's sample count and rate; the dialog takes its times
        // from it.
        FakeReader reader(samples, 1, rate);
        QWidget parent;
        pnq::SelectedSamplesDialog dialog(&parent, &reader, cursor1, cursor2);
        QCOMPARE(dialog.parent(), &parent);
        QVERIFY(!(dialog.windowFlags() & Qt::WindowContextHelpButtonHint));
        // Ticking the box replaces the cursors' range with the whole recording, in the labels and
        // in the returned times.
        if (all)
            dialog.findChild<QCheckBox *>("allBox")->click();
        QStringList labels;
        for (const char *name : {"startLabel", "finishLabel", "samplesLabel"})
            labels << dialog.findChild<QLabel *>(name)->text();
        QCOMPARE(labels, shown);
        // The times are read after OK, so they must survive acceptance.
        dialog.findChild<QPushButton *>("okButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QTEST(dialog.getStartTime(), "start");
        QTEST(dialog.getEndTime(), "end");
    }

    // Unchecking shows the cursors again.
    void uncheck()
    {
        // Two clicks must bring back the cursors' end, both in the label and in getEndTime().
        FakeReader reader(500000, 1, 1000);
        pnq::SelectedSamplesDialog dialog(nullptr, &reader, 1.5, 2.25);
        QCheckBox *box = dialog.findChild<QCheckBox *>("allBox");
        box->click();
        box->click();
        QCOMPARE(dialog.findChild<QLabel *>("finishLabel")->text(), QString("2.25 s"));
        QCOMPARE(dialog.getEndTime(), 2.25);
        // Cancel must reject; the times are not checked after it.
        dialog.findChild<QPushButton *>("cancelButton")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }
};

// Makes the application and runs every private slot, each _data row feeding its test.
QTEST_MAIN(TestSelectedSamplesDialog)
#include "tst_selectedsamplesdialog.moc"
