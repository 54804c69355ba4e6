// The DAT recording the acquisition program made in its end-to-end run on the
// simulated amplifier, opened through "Open..." as a user opens it.
#include "helper_Open.h"

#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"
#include "analysis/views/PlotMarkerManager.h"

#include <QLabel>
#include <QTableWidget>
#include <QtTest>
#include <qwt_plot_curve.h>

class TestRecordedOpen : public QObject
{
    Q_OBJECT

    // The header of the recording of the given format, from the run's list.
    static QString headerOf(const QString &format)
    {
        QFile list(QStringLiteral(RECORDINGS_DIR "/recordings.txt"));
        if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
        while (!list.atEnd()) {
            // format, header path (blanks allowed), seconds, samples
            const QStringList words = QString::fromUtf8(list.readLine()).simplified().split(' ');
            if (words.size() >= 4 && words.first() == format)
                return words.mid(1, words.size() - 3).join(' ');
        }
        return QString();
    }

private slots:
    void initTestCase()
    {
        useAnalyzerIdentity();
    }

    void datRecording()
    {
        const QString header = headerOf("dat");
        if (header.isEmpty()) {
#ifdef RECORDINGS_EXPECTED
            QFAIL("No DAT recording listed in " RECORDINGS_DIR "/recordings.txt");
#else
            QSKIP("The acquisition program's end-to-end run is not part of this build");
#endif
        }
        ScriptedSeam seam;
        pnq::MainWindow w;
        w.show();
        ContentWidget *view = openRecording(w, seam, header);
        QVERIFY(view);
        QVERIFY(seam.unexpected.isEmpty());

        // Four currents and the voltage.
        QCOMPARE(w.getCurrentSectionLoader()->getChannelsCount(), 5);
        QCOMPARE(view->getCurrentPlot()->getTracePlot()->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 4);
        QCOMPARE(view->getVoltagePlot()->getTracePlot()->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 1);

        const MfrHeader_t h = w.getCurrentSectionLoader()->getReader()->getHeader();
        QVERIFY(!h.model.isEmpty());
        QCOMPARE(w.findChild<QLabel *>("lDevice")->text(), "Device: " + h.model);
        QVERIFY(h.samplingRateHz > 0);
        QCOMPARE(w.findChild<QLabel *>("lFrequency")->text(),
                 "Sample rate: " + QString::number(h.samplingRateHz, 'g', 6) + " Hz");
        // The simulated four-channel amplifier's model, as its header names it.
        QFile glv(header);
        QVERIFY(glv.open(QIODevice::ReadOnly | QIODevice::Text));
        QVERIFY(QString::fromUtf8(glv.readAll()).contains(h.model));

        // The note written during the recording, listed in the panes.
        auto *list = w.findChild<QTableWidget *>("markerList");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 1)->text(), QString("Note Marker"));
        list->setCurrentCell(0, 0);
        auto *detail = w.findChild<QTableWidget *>("markerDetail");
        QStringList rows;
        for (int r = 0; r < detail->rowCount(); ++r)
            rows << detail->item(r, 0)->text();
        QVERIFY2(rows.join('\n').contains("e2e note dat"), qPrintable(rows.join('\n')));
    }
};

QTEST_MAIN(TestRecordedOpen)
#include "tst_recordedopen.moc"
