/*
 * These tests check Seam::instance() as the single route for message boxes, dialogs, file and
 * colour choosers and sleeps. A living ScriptedSeam becomes that instance and answers each call
 * from its scripted answers in order. It records the arguments each call brought, and it logs
 * every call it had no answer for in `unexpected`. Once it is destroyed, the instance is no longer
 * a ScriptedSeam. choiceBox also drives the unscripted box, clicking its buttons from a timer.
 */
#include "common/widgets/ScriptedSeam.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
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
        // The message answer and the file name answer are each consumed by their own kind of call.
        QCOMPARE(Seam::instance().message(nullptr, QMessageBox::Question, "T", "Sure?",
                                          QMessageBox::Yes | QMessageBox::No),
                 QMessageBox::Yes);
        QCOMPARE(Seam::instance().openFileName(nullptr, "Open", "", ""), QString("/tmp/a.trial"));
        // The open call passed no options, and a default Options value is recorded for it.
        QCOMPARE(seam.openOptions, QVector<QFileDialog::Options>{QFileDialog::Options()});
        // Only the recording in `sleeps` is checked here.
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
        // With nothing scripted, the dialog answers Rejected and the save chooser answers an empty
        // name. Each of these calls adds one entry to `unexpected`.
        QCOMPARE(Seam::instance().execDialog(&d), int(QDialog::Rejected));
        QCOMPARE(Seam::instance().saveFileName(nullptr, "Save as", "", ""), QString());
        QCOMPARE(seam.unexpected.size(), 2);
    }
    // The real box: the index of the button clicked, -1 when it goes without a click.
    void choiceBox_data()
    {
        QTest::addColumn<QString>("click");
        QTest::addColumn<int>("index");
        QTest::newRow("first") << "Overwrite" << 0;
        QTest::newRow("last") << "Do not save" << 2;
        QTest::newRow("closed") << QString() << -1;
    }
    void choiceBox()
    {
        QFETCH(QString, click);
        QFETCH(int, index);
        QStringList titles;
        // The zero timer fires once the box's own loop runs, when the box is the active modal
        // widget. It records the button texts, then either clicks the row's button or rejects the
        // box, which makes the answer -1.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            for (QAbstractButton *b : box->buttons())
                titles << b->text();
            if (click.isEmpty()) {
                box->reject();
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text() == click)
                    b->click();
        });
        // The buttons keep this order, so "Overwrite" is index 0 and "Do not save" is index 2.
        const QStringList buttons{"Overwrite", "Append", "Do not save"};
        QCOMPARE(Seam::instance().choice(nullptr, QMessageBox::NoIcon, "", "Which?", buttons), index);
        QCOMPARE(titles, buttons);

        // The same question is asked through a script. The scripted index is returned and the
        // button list is recorded. A second, unscripted question answers -1 and is logged as
        // unexpected.
        ScriptedSeam seam;
        seam.answerChoice(index);
        QCOMPARE(Seam::instance().choice(nullptr, QMessageBox::NoIcon, "", "Which?", buttons), index);
        QCOMPARE(seam.choiceButtons, QVector<QStringList>{buttons});
        QCOMPARE(seam.shown.size(), 1);
        QVERIFY(seam.unexpected.isEmpty());
        QCOMPARE(Seam::instance().choice(nullptr, QMessageBox::NoIcon, "", "Again?", buttons), -1);
        QCOMPARE(seam.unexpected.size(), 1);
    }
    void dialogAnswersWithItsOwnResult()
    {
        ScriptedSeam seam;
        QDialog d;
        // The first answer leaves the dialog alone, yet the call returns Rejected despite the
        // Accepted result left on the dialog, so the answer comes from what the callback does.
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
        // Only one answer was scripted: this call gets an empty name but still records "/tmp" as
        // where it started.
        QCOMPARE(Seam::instance().openFileName(nullptr, "Open", "/tmp", ""), QString());
        QCOMPARE(seam.fileStartDirs, QStringList({"/data/old/", "/tmp"}));
    }
    // The filtered save question reports the filter picked; a cancel keeps the one it started with.
    void saveQuestionReportsItsFilter()
    {
        ScriptedSeam seam;
        seam.answerSaveFile("/tmp/plot", ".svg");
        // A null name answers as a cancel. The filter then goes back to ".pdf", the one passed in,
        // rather than the scripted ".svg".
        seam.answerSaveFile(QString(), ".svg");
        QString filter = ".pdf";
        QCOMPARE(Seam::instance().saveFileNameFiltered(nullptr, "Export File", "data_export", ".pdf;;.svg", &filter),
                 QString("/tmp/plot"));
        QCOMPARE(filter, QString(".svg"));
        filter = ".pdf";
        QCOMPARE(Seam::instance().saveFileNameFiltered(nullptr, "Export File", "data_export", ".pdf;;.svg", &filter),
                 QString());
        QCOMPARE(filter, QString(".pdf"));
        QCOMPARE(seam.fileFilters, QStringList({".pdf;;.svg", ".pdf;;.svg"}));
        QCOMPARE(seam.startFilters, QStringList({".pdf", ".pdf"}));
        QVERIFY(seam.unexpected.isEmpty());
    }
    // A cancelled chooser answers an invalid colour; an unscripted one is a cancel that fails the test.
    void colourChooser()
    {
        ScriptedSeam seam;
        seam.answerColor(Qt::red);
        // An invalid colour scripts a cancel.
        seam.answerColor(QColor());
        QCOMPARE(Seam::instance().color(Qt::blue, nullptr), QColor(Qt::red));
        QVERIFY(!Seam::instance().color(Qt::green, nullptr).isValid());
        QCOMPARE(seam.colorStarts, QVector<QColor>({Qt::blue, Qt::green}));
        QVERIFY(seam.unexpected.isEmpty());
        // With no answer left, the chooser gives an invalid colour and logs one unexpected call.
        QVERIFY(!Seam::instance().color(Qt::black, nullptr).isValid());
        QCOMPARE(seam.unexpected.size(), 1);
    }
    void defaultSeamRestored()
    {
        {
            ScriptedSeam seam;
            // While the ScriptedSeam lives, it is the instance. After its scope ends, the instance
            // is no longer a ScriptedSeam.
            QCOMPARE(&Seam::instance(), static_cast<Seam *>(&seam));
        }
        QVERIFY(dynamic_cast<ScriptedSeam *>(&Seam::instance()) == nullptr);
    }
};

QTEST_MAIN(TestSeam)
#include "tst_seam.moc"
