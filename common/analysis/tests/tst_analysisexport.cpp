// The shared export procedure with another program's texts: its dialog, its
// default folder and its error box (the acquisition program's controller
// tests cover every branch with its own).
#include "common/analysis/AnalysisExport.h"

#include "common/testsupport/TestHome.h"
#include "common/widgets/ScriptedSeam.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextStream>
#include <QWidget>
#include <QtTest>

namespace {

const AnalysisExportTexts Texts{"PNQ", "/PNQ/Analysis/", "PNQ - select directory", "PNQ"};

} // namespace

class TestAnalysisExport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(useTemporaryHome(home, "tst_analysisexport")); }

    void envelope()
    {
        QString text;
        QTextStream stream(&text);
        utils::writeAnalysisCsv(stream, "\t", "FFT", "a\tb\n");
        stream.flush();
        QCOMPARE(text, QString("Analysis\tFFT\na\tb\n"));
    }

    // The program's folder and titles; the body is asked once, with the separator.
    void savesWithTheProgramsTexts()
    {
        ScriptedSeam seam;
        QString title;
        seam.answerDialog(QDialog::Accepted, [&](QDialog *d) { title = d->windowTitle(); });
        QWidget parent;
        QStringList asked;
        utils::saveAnalysis(&parent, Texts, "Histogram", [&](const QString &separator) {
            asked << separator;
            return QStringLiteral("1,2\n");
        });
        QCOMPARE(title, QString("PNQ"));
        QCOMPARE(asked, QStringList{","});
        QFile saved(QDir::homePath() + "/PNQ/Analysis/Histogram.csv");
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("Analysis,Histogram\n1,2\n"));
        QVERIFY(seam.shown.isEmpty());
        QVERIFY(seam.unexpected.isEmpty());
    }

    // A file that cannot be opened is told, under the program's title.
    void unopenableFile()
    {
        const QString folder = home.path() + "/taken/";
        QVERIFY(QDir().mkpath(folder + "FFT.csv")); // a folder where the file would go
        ScriptedSeam seam;
        seam.answerDialog(QDialog::Accepted,
                          [&](QDialog *d) { d->findChild<QLineEdit *>("dirPath")->setText(folder); });
        QWidget parent;
        utils::saveAnalysis(&parent, Texts, "FFT", [](const QString &) { return QString("x\n"); });
        QCOMPARE(seam.shown.size(), 1);
        QCOMPARE(seam.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(seam.shown[0].title, QString("PNQ"));
        QCOMPARE(seam.shown[0].text, QString("Cannot open the file for writing"));
    }

private:
    QTemporaryDir home;
};

QTEST_MAIN(TestAnalysisExport)
#include "tst_analysisexport.moc"
