// The recordings the acquisition program made in its end-to-end run on the
// simulated amplifier, taken through the analysis program's window as a user
// takes them: each opened through "Open...", then the view's plots exported.
#include "helper_Open.h"
#include "helper_Render.h"

#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/shell/DialogExport.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"
#include "analysis/views/PlotMarkerManager.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <qwt_plot_curve.h>

namespace {

// One line of the run's list: format, header path (blanks allowed), seconds, samples.
struct Listed
{
    QString header;
    long long samples = -1;
};

Listed listed(const QString &format)
{
    QFile list(QStringLiteral(RECORDINGS_DIR "/recordings.txt"));
    if (!list.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!list.atEnd()) {
        const QStringList words = QString::fromUtf8(list.readLine()).simplified().split(' ');
        if (words.size() >= 4 && words.first() == format)
            return {words.mid(1, words.size() - 3).join(' '), words.last().toLongLong()};
    }
    return {};
}

// Rows of a rendered page that hold a coloured pixel: a trace, never the
// black and grey of axes, labels and frames.
QVector<bool> colouredRows(const QImage &image)
{
    QVector<bool> rows(image.height(), false);
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 0; x < argb.width() && !rows[y]; ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            rows[y] = qAlpha(line[x]) > 32 && qMax(r, qMax(g, b)) - qMin(r, qMin(g, b)) > 96;
        }
    }
    return rows;
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir out;
    std::unique_ptr<ScriptedSeam> seam;
    std::unique_ptr<pnq::MainWindow> window;
    QMap<QString, ContentWidget *> opened;

    // The recording of a format opened in the one window, once; null, with
    // the test failed or skipped, when it could not be.
    ContentWidget *open(const QString &format)
    {
        if (opened.contains(format))
            return opened[format];
        const Listed r = listed(format);
        if (r.header.isEmpty()) {
#ifdef RECORDINGS_EXPECTED
            QTest::qFail(qPrintable("No " + format + " recording listed in " RECORDINGS_DIR "/recordings.txt"),
                         __FILE__, __LINE__);
#else
            QTest::qSkip("The acquisition program's end-to-end run is not part of this build", __FILE__, __LINE__);
#endif
            return nullptr;
        }
        ContentWidget *view = openRecording(*window, *seam, r.header);
        if (!view)
            QTest::qFail(qPrintable("Not opened: " + r.header), __FILE__, __LINE__);
        opened[format] = view;
        return view;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(out.isValid());
        useAnalyzerIdentity();
        seam = std::make_unique<ScriptedSeam>();
        window = std::make_unique<pnq::MainWindow>();
        window->show();
    }
    void cleanupTestCase()
    {
        window.reset();
        seam.reset();
    }

    void openEach_data()
    {
        QTest::addColumn<QString>("format");
        for (const char *f : {"dat", "csv", "abf"})
            QTest::newRow(f) << f;
    }
    // Four currents and the voltage, every sample written, the note written
    // while recording as a marker, the amplifier's labels in the top bar.
    void openEach()
    {
        QFETCH(QString, format);
        ContentWidget *view = open(format);
        if (!view)
            return;
        QVERIFY(seam->unexpected.isEmpty());
        pnq::MainWindow &w = *window;
        SectionLoader *loader = w.getCurrentSectionLoader();
        QCOMPARE(loader->getChannelsCount(), 5);
        QCOMPARE(view->getCurrentPlot()->getTracePlot()->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 4);
        QCOMPARE(view->getVoltagePlot()->getTracePlot()->itemList(QwtPlotItem::Rtti_PlotCurve).size(), 1);
        QCOMPARE(loader->getReader()->getSize(), listed(format).samples);

        const MfrHeader_t h = loader->getReader()->getHeader();
        QVERIFY(!h.model.isEmpty());
        QCOMPARE(w.findChild<QLabel *>("lDevice")->text(), "Device: " + h.model);
        QVERIFY(h.samplingRateHz > 0);
        QCOMPARE(w.findChild<QLabel *>("lFrequency")->text(),
                 "Sample rate: " + QString::number(h.samplingRateHz, 'g', 6) + " Hz");
        QVERIFY(!h.acquisitionTime.isEmpty());
        QCOMPARE(w.findChild<QLabel *>("lDate")->text(), "Acquisition date: " + h.acquisitionTime);
        QVERIFY(w.findChild<QWidget *>("topWidget")->isEnabled());
        // The simulated four-channel amplifier's model, as its header names it.
        QFile glv(listed(format).header);
        QVERIFY(glv.open(QIODevice::ReadOnly | QIODevice::Text));
        QVERIFY(QString::fromUtf8(glv.readAll()).contains(h.model));

        auto *list = w.findChild<QTableWidget *>("markerList");
        QCOMPARE(list->rowCount(), 1);
        QCOMPARE(list->item(0, 1)->text(), QString("Note Marker"));
        list->setCurrentCell(0, 0);
        auto *detail = w.findChild<QTableWidget *>("markerDetail");
        QStringList rows;
        for (int r = 0; r < detail->rowCount(); ++r)
            rows << detail->item(r, 0)->text();
        QVERIFY2(rows.join('\n').contains("e2e note " + format), qPrintable(rows.join('\n')));

        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString shot = QString(TEST_ARTIFACTS_DIR) + "/pnq_endtoend_" + format + ".png";
        QVERIFY(w.grab().save(shot));
        qInfo().noquote() << "Screenshot:" << shot;
    }

    void exportPlots_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("svg") << ".svg";
        QTest::newRow("pdf") << ".pdf";
    }
    // The selected view (the last opened) through "Export...": rendered by
    // tools of their own, each band holds its traces.
    void exportPlots()
    {
        QFETCH(QString, filter);
        if (!window->getSelectedContentView() && !open("dat"))
            return;
        window->findChild<QAction *>("actionExport")->trigger();
        pnq::DialogExport *dialog = window->findChildren<pnq::DialogExport *>().last();
        const QString stem = out.path() + "/recorded";
        seam->answerSaveFile(stem, filter);
        dialog->findChild<QPushButton *>("browseButton")->click();
        dialog->findChild<QPushButton *>("okButton")->click();
        QVERIFY(!dialog->isVisible());
        QVERIFY(seam->unexpected.isEmpty());

        const QImage page = render(stem + filter, "pnq_endtoend_plots_" + filter.mid(1));
        QVERIFY(!page.isNull());
        const Page at = Page::of(filter);
        const QVector<bool> traces = colouredRows(page);
        const QRectF up = pnq::graphic::currentRect(at.target), down = pnq::graphic::voltageRect(at.target);
        QVERIFY(inkBetween(traces, at.at(up.top()), at.at(up.bottom())));
        QVERIFY(inkBetween(traces, at.at(down.top()), at.at(down.bottom())));
    }
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
