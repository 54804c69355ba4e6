// The cut-frequency question of a filtered copy: what it offers and what a
// choice gives.
#include "analysis/files/export/FirFilter.h"
#include "analysis/offline/FilterFIRDialog.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardItemModel>
#include <QtTest>

class TestFilterFIRDialog : public QObject
{
    Q_OBJECT

private slots:
    // The filter's own list; its "no filtering" entry is never offered.
    void offered()
    {
        // Built without a rate, the dialog offers every cut of the table, in ascending order.
        pnq::FilterFIRDialog dialog(nullptr, FirTable::cutFrequencies());
        QStringList texts;
        for (int i = 0; i < dialog.comboBox()->count(); ++i)
            texts << dialog.comboBox()->itemText(i);
        QCOMPARE(texts, QStringList({"500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz"}));
        // The artifacts folder is created first, because saving the grabbed image does not create
        // missing folders.
        QDir().mkpath(TEST_ARTIFACTS_DIR);
        dialog.grab().save(TEST_ARTIFACTS_DIR "/fir_dialog.png");
    }

    // Every cut stays listed; only those below half the sampling rate can be
    // chosen, the others greyed with the reason. The first offered one is preset.
    void offeredBelowHalfTheRate_data()
    {
        // The half-rate text of each row is what the greyed entries' tooltip must quote; it is
        // empty where nothing is greyed. A cut equal to half the rate counts as too high: at 10000
        // Hz the 5 kHz cut is greyed. At 10000.5 Hz (half 5000.25) it is offered, and at 20000.5
        // Hz even 10 kHz is.
        QTest::addColumn<double>("rate");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("half");
        // 1220.703125 / 2 = 610.3515625, quoted as 610.352 Hz; only the 500 Hz cut lies below it.
        QTest::newRow("1.22 kHz") << 1220.703125 << QStringList({"500 Hz"}) << "610.352 Hz";
        QTest::newRow("10 kHz") << 9765.625 << QStringList({"500 Hz", "1 kHz", "2 kHz"}) << "4.88281 kHz";
        QTest::newRow("a cut at half the rate") << 10000.0 << QStringList({"500 Hz", "1 kHz", "2 kHz"}) << "5 kHz";
        QTest::newRow("50 kHz") << 50000.0 << QStringList({"500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz"}) << "";
        QTest::newRow("below 1 kHz") << 800.0 << QStringList() << "400 Hz";
        // Between prepared rates the filter is made for the recording's own rate.
        QTest::newRow("between prepared rates")
            << 25000.0 << QStringList({"500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz"}) << "";
        QTest::newRow("just above 10 kHz") << 10000.5 << QStringList({"500 Hz", "1 kHz", "2 kHz", "5 kHz"})
                                            << "5.00025 kHz";
        QTest::newRow("just above 20 kHz") << 20000.5 << QStringList({"500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz"})
                                            << "";
    }
    void offeredBelowHalfTheRate()
    {
        QFETCH(double, rate);
        QFETCH(QStringList, offered);
        QFETCH(QString, half);
        pnq::FilterFIRDialog dialog(nullptr, FirTable::cutFrequencies(), rate);
        QComboBox *combo = dialog.comboBox();
        // All five cuts stay listed whatever the rate; only their enabled flag and tooltip change.
        QCOMPARE(combo->count(), 5);
        // The enabled flags and tooltips are read through the combo's model, which must be a
        // QStandardItemModel for that.
        auto *model = qobject_cast<QStandardItemModel *>(combo->model());
        QVERIFY(model);
        QStringList enabled;
        for (int i = 0; i < combo->count(); ++i) {
            QStandardItem *item = model->item(i);
            if (item->isEnabled()) {
                enabled << item->text();
                QVERIFY(item->toolTip().isEmpty());
            } else {
                QCOMPARE(item->toolTip(), "At or above half the sampling rate (" + half
                                              + "): the copy would not be filtered.");
            }
        }
        QCOMPARE(enabled, offered);
        QPushButton *apply = dialog.findChild<QPushButton *>("applyBtn");
        if (offered.isEmpty()) {
            // With nothing offered, no entry is selected and apply stays disabled, so the dialog
            // cannot hand back a cut.
            QCOMPARE(combo->currentIndex(), -1);
            QVERIFY(!apply->isEnabled());
            return;
        }
        QVERIFY(apply->isEnabled());
        QCOMPARE(dialog.getFilterString(), offered.first());
        // The index counts from 1 for the first listed cut, as in chosen_data, where entry 0 gives
        // 1 and entry 4 gives 5.
        QCOMPARE(dialog.getFilterCutFrequencyIdx(), 1);
        // The keyboard passes over what is greyed.
        combo->setCurrentIndex(combo->findText(offered.last()));
        // From the last offered cut, Down must leave the choice where it is, whether greyed
        // entries or the end of the list follow.
        QTest::keyClick(combo, Qt::Key_Down);
        QCOMPARE(dialog.getFilterString(), offered.last());
    }

    void chosen_data()
    {
        QTest::addColumn<int>("entry");
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        // The index is the list position plus one, and the frequency is in Hz.
        QTest::newRow("first") << 0 << 500.0 << 1 << "500 Hz";
        QTest::newRow("2 kHz") << 2 << 2000.0 << 3 << "2 kHz";
        QTest::newRow("last") << 4 << 10000.0 << 5 << "10 kHz";
    }
    void chosen()
    {
        QFETCH(int, entry);
        QFETCH(double, frequency);
        QFETCH(int, index);
        QFETCH(QString, text);
        pnq::FilterFIRDialog dialog(nullptr, FirTable::cutFrequencies());
        dialog.comboBox()->setCurrentIndex(entry);
        QCOMPARE(dialog.getFilterCutFrequency(), frequency);
        QCOMPARE(dialog.getFilterCutFrequencyIdx(), index);
        QCOMPARE(dialog.getFilterString(), text);
    }

    void texts_data()
    {
        QTest::addColumn<double>("hz");
        QTest::addColumn<QString>("text");
        // Below 1000 Hz the text stays in Hz. From 1000 Hz on it is in kHz with up to six
        // significant digits, so 1234567 Hz becomes 1234.57 kHz.
        QTest::newRow("below a kHz") << 999.5 << "999.5 Hz";
        QTest::newRow("one kHz") << 1000.0 << "1 kHz";
        QTest::newRow("fraction") << 2500.0 << "2.5 kHz";
        QTest::newRow("six digits") << 1234567.0 << "1234.57 kHz";
    }
    void texts()
    {
        QFETCH(double, hz);
        QFETCH(QString, text);
        QCOMPARE(FirTable::cutText(hz), text);
    }

    void buttons()
    {
        pnq::FilterFIRDialog dialog(nullptr, FirTable::cutFrequencies());
        // One dialog takes both clicks. Its result is checked after each, so the cancel click must
        // overwrite the accepted result.
        dialog.findChild<QPushButton *>("applyBtn")->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        dialog.findChild<QPushButton *>("cancelBtn")->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // The label's text ends with a space, which the comparison keeps.
        QCOMPARE(dialog.findChild<QLabel *>("cutLabel")->text(), QString("FIR cut frequency: "));
    }
};

QTEST_MAIN(TestFilterFIRDialog)
#include "tst_filterfirdialog.moc"
