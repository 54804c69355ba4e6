#include "common/widgets/ScriptedSeam.h"

#include <QDialog>
#include <QtTest>

class TestSeam : public QObject
{
    Q_OBJECT
private slots:
    void scriptedAnswersInOrder()
    {
        ScriptedSeam seam;
        seam.answerMessage(QMessageBox::Yes);
        seam.answerFileName("/tmp/a.trial");
        QCOMPARE(Seam::instance().message(nullptr, QMessageBox::Question, "T", "Sure?",
                                          QMessageBox::Yes | QMessageBox::No),
                 QMessageBox::Yes);
        QCOMPARE(Seam::instance().openFileName(nullptr, "Open", "", ""), QString("/tmp/a.trial"));
        QCOMPARE(seam.openOptions, QVector<QFileDialog::Options>{QFileDialog::Options()});
        Seam::instance().sleepMs(200);
        QCOMPARE(seam.sleeps, QVector<int>{200});
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].text, QString("Sure?"));
        QVERIFY(seam.unexpected.isEmpty());
    }
    void unscriptedDialogIsRecordedNotShown()
    {
        ScriptedSeam seam;
        QDialog d;
        d.setWindowTitle("Save");
        QCOMPARE(Seam::instance().execDialog(&d), int(QDialog::Rejected));
        QCOMPARE(Seam::instance().saveFileName(nullptr, "Save as", "", ""), QString());
        QCOMPARE(seam.unexpected.size(), 2);
    }
    void dialogAnswersWithItsOwnResult()
    {
        ScriptedSeam seam;
        QDialog d;
        d.setResult(QDialog::Accepted); // left from an earlier run
        seam.answerDialogBy([](QDialog *) {});
        seam.answerDialogBy([](QDialog *dialog) { dialog->accept(); });
        QCOMPARE(Seam::instance().execDialog(&d), int(QDialog::Rejected));
        QCOMPARE(Seam::instance().execDialog(&d), int(QDialog::Accepted));
        QVERIFY(seam.unexpected.isEmpty());
    }
    void fileDialogsRecordWhereTheyStart()
    {
        ScriptedSeam seam;
        seam.answerFileName("/data/new");
        QCOMPARE(Seam::instance().existingDirectory(nullptr, "Pick", "/data/old/"), QString("/data/new"));
        QCOMPARE(Seam::instance().openFileName(nullptr, "Open", "/tmp", ""), QString());
        QCOMPARE(seam.fileStartDirs, QStringList({"/data/old/", "/tmp"}));
    }
    void defaultSeamRestored()
    {
        {
            ScriptedSeam seam;
            QCOMPARE(&Seam::instance(), static_cast<Seam *>(&seam));
        }
        QVERIFY(dynamic_cast<ScriptedSeam *>(&Seam::instance()) == nullptr);
    }
};

QTEST_MAIN(TestSeam)
#include "tst_seam.moc"
