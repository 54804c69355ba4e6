#include "helper_Open.h"
#include "helper_Render.h"

#include "analysis/shell/DialogExport.h"
#include "analysis/shell/GraphicExport.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"
#include "analysis/views/TraceCurve.h"

#include <QAction>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QImage>
#include <QLineEdit>
#include <QMap>
#include <QRegularExpression>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>

#include <algorithm>
#include <cmath>
#include <vector>

class TestGraphicExport : public QObject
{
    Q_OBJECT

    QTemporaryDir data;
    QTemporaryDir out;
    std::unique_ptr<ScriptedSeam> seam;
    std::unique_ptr<pnq::MainWindow> window;
    ContentWidget *view = nullptr;

    pnq::DialogExport *newDialog()
    {
        window->findChild<QAction *>("actionExport")->trigger();
        return window->findChildren<pnq::DialogExport *>().last();
    }
    // The current plot in its band (for the SVG drawing 0-3307 of 7014 units) or
    // nothing there, the voltage plot in its own (3706-6813), nothing between nor around.
    static void checkBands(const QVector<bool> &rows, const Page &page, bool current)
    {
        const QRectF up = pnq::graphic::currentRect(page.target), down = pnq::graphic::voltageRect(page.target);
        QCOMPARE(inkBetween(rows, page.at(up.top()), page.at(up.bottom())), current);
        QVERIFY(!inkBetween(rows, page.at(up.bottom()), page.at(down.top())));
        QVERIFY(inkBetween(rows, page.at(down.top()), page.at(down.bottom())));
        QVERIFY(!inkBetween(rows, page.at(down.bottom()), 1));
        QVERIFY(!inkBetween(rows, 0, page.at(0)));
    }
    static void formats()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("svg") << ".svg";
        QTest::newRow("pdf") << ".pdf";
    }
    static void check(pnq::DialogExport *dialog, const char *name, bool on)
    {
        dialog->findChild<QCheckBox *>(name)->setChecked(on);
    }
    QString exportTo(const QString &stem, const QString &filter, bool current, bool cursors = false)
    {
        pnq::DialogExport *dialog = newDialog();
        check(dialog, "currentShow", current);
        check(dialog, "currentCursorsShow", cursors);
        check(dialog, "potentialCursorsShow", cursors);
        seam->answerSaveFile(out.path() + "/" + stem, filter);
        dialog->findChild<QPushButton *>("browseButton")->click();
        dialog->findChild<QPushButton *>("okButton")->click();
        return out.path() + "/" + stem + filter;
    }

    // A plot drawing only one black trace of these values, value j at x = j,
    // y from lo to hi: no grid, cursors, axes nor canvas frame.
    static void bareTrace(Plot &plot, const std::vector<float> &values, double pen, double lo, double hi)
    {
        for (QwtPlotItem *item : plot.itemList())
            item->setVisible(false); // the grid and the cursors
        for (int axis : {QwtPlot::yLeft, QwtPlot::xBottom})
            plot.enableAxis(axis, false);
        static_cast<QFrame *>(plot.canvas())->setFrameStyle(QFrame::NoFrame);
        plot.setAxisScale(QwtPlot::xBottom, 0, double(values.size()));
        plot.setAxisScale(QwtPlot::yLeft, lo, hi);
        auto *trace = new TraceCurve;
        trace->setTrace(values, 0, 1, 0);
        trace->setPen(QPen(Qt::black, pen, Qt::SolidLine));
        trace->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        trace->attach(&plot);
        plot.resize(800, 400);
        plot.replot();
    }
    // The plot alone exported to a file of the kind and rendered at the
    // screen's scale (PDF through the SVG renderer's rasterizer on request).
    QImage exported(Plot &plot, const QString &filter, const QString &name, bool svgRasterizer = false)
    {
        const QString file = out.path() + "/" + name + filter;
        const pnq::graphic::PlotChoice shown, hidden{false, false, false};
        if (!pnq::graphic::write(file, filter, {&plot, nullptr}, shown, hidden))
            return QImage();
        return render(file, "pnq_export_" + name + "_" + filter.mid(1), 96, svgRasterizer);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(data.isValid() && out.isValid());
        useAnalyzerIdentity();
        const fixture::Recording r = writeRecording(data.path(), "plots");
        QVERIFY(r.ok);
        seam = std::make_unique<ScriptedSeam>();
        window = std::make_unique<pnq::MainWindow>();
        window->show();
        view = openRecording(*window, *seam, r.header);
        QVERIFY(view);
    }
    void cleanupTestCase()
    {
        window.reset();
        seam.reset();
    }

    void form()
    {
        pnq::DialogExport *dialog = newDialog();
        QCOMPARE(dialog->windowTitle(), QString("Export"));
        // At least the form's 455 x 150, and what its controls need.
        QCOMPARE(dialog->minimumSize(), QSize(455, 150).expandedTo(dialog->minimumSizeHint()));
        QVERIFY(dialog->findChild<QCheckBox *>("currentShow")->isChecked());
        QVERIFY(dialog->findChild<QCheckBox *>("potentialShow")->isChecked());
        QVERIFY(!dialog->findChild<QCheckBox *>("currentLegendShow")->isChecked());
        QVERIFY(!dialog->findChild<QCheckBox *>("potentialCursorsShow")->isChecked());
        QVERIFY(dialog->findChild<QLineEdit *>("pathTxtEdit")->isReadOnly());
        // Without a path "Export" does nothing and the dialog stays.
        dialog->findChild<QPushButton *>("okButton")->click();
        QVERIFY(dialog->isVisible());
        dialog->findChild<QPushButton *>("cancelButton")->click();
        QVERIFY(!dialog->isVisible());
    }

    // At its first show every control lies inside the dialog with at least
    // the size it needs, and no two overlap.
    void firstShowReadable()
    {
        pnq::DialogExport *dialog = newDialog();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QList<QWidget *> controls;
        for (QWidget *w : dialog->findChildren<QWidget *>())
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QLabel *>(w)
                || qobject_cast<QGroupBox *>(w))
                controls << w;
        QCOMPARE(dialog->findChildren<QCheckBox *>().size(), 6);
        QCOMPARE(controls.size(), 13);
        const auto area = [dialog](QWidget *w) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); };
        for (QWidget *w : controls) {
            const QByteArray name = w->objectName().toLatin1();
            QVERIFY2(w->isVisible(), name);
            QVERIFY2(dialog->rect().contains(area(w)), name);
            const QSize needed = qobject_cast<QCheckBox *>(w) ? w->sizeHint() : w->minimumSizeHint();
            QVERIFY2(w->width() >= needed.width() && w->height() >= needed.height(),
                     name + QByteArray(" is ") + QByteArray::number(w->width()) + "x"
                         + QByteArray::number(w->height()));
        }
        for (QWidget *a : controls)
            for (QWidget *b : controls)
                if (a != b && !a->isAncestorOf(b) && !b->isAncestorOf(a))
                    QVERIFY2(!area(a).intersects(area(b)), (a->objectName() + " over " + b->objectName()).toLatin1());

        QDir().mkpath(TEST_ARTIFACTS_DIR);
        const QString shot = QString(TEST_ARTIFACTS_DIR) + "/pnq_export_dialog.png";
        QVERIFY(dialog->grab().save(shot));
        qInfo().noquote() << "Screenshot:" << shot;
        dialog->close();
    }

    void rectangles()
    {
        const QRect svg(0, 0, 4962, 7014);
        QCOMPARE(pnq::graphic::currentRect(svg), QRectF(0, 0, 4962, 3307));
        QCOMPARE(pnq::graphic::voltageRect(svg), QRectF(0, 3706, 4962, 3107));
    }

    // The filter chosen is the extension; an existing file is overwritten only
    // on Yes, else the question comes again starting at the filter picked.
    void pathChoice()
    {
        pnq::DialogExport *dialog = newDialog();
        seam->answerSaveFile(out.path() + "/a", ".pdf");
        dialog->findChild<QPushButton *>("browseButton")->click();
        QCOMPARE(dialog->getPath(), out.path() + "/a.pdf");
        QCOMPARE(dialog->getExtension(), QString(".pdf"));
        QCOMPARE(dialog->findChild<QLineEdit *>("pathTxtEdit")->text(), out.path() + "/a.pdf");
        QCOMPARE(seam->fileCaptions.last(), QString("Export File"));
        QCOMPARE(seam->fileStartDirs.last(), QString("data_export"));
        QCOMPARE(seam->fileFilters.last(), QString(".pdf;;.svg"));

        QVERIFY(QFile(out.path() + "/b.svg").open(QIODevice::WriteOnly));
        const int shownBefore = seam->shown.size();
        seam->answerSaveFile(out.path() + "/b", ".svg");
        seam->answerMessage(QMessageBox::No);
        seam->answerSaveFile(out.path() + "/c", ".svg");
        dialog->findChild<QPushButton *>("browseButton")->click();
        QCOMPARE(seam->shown.size(), shownBefore + 1);
        QCOMPARE(seam->shown.last().title, QString("Existing file"));
        QCOMPARE(seam->shown.last().text, QString("Do you want to overwrite existing file?"));
        QCOMPARE(seam->startFilters.last(), QString(".svg"));
        QCOMPARE(dialog->getPath(), out.path() + "/c.svg");

        seam->answerSaveFile(out.path() + "/b", ".svg");
        seam->answerMessage(QMessageBox::Yes);
        dialog->findChild<QPushButton *>("browseButton")->click();
        QCOMPARE(dialog->getPath(), out.path() + "/b.svg");

        // Cancelled: no path, and "Export" does nothing.
        seam->answerSaveFile(QString(), ".svg");
        dialog->findChild<QPushButton *>("browseButton")->click();
        QVERIFY(dialog->getPath().isEmpty());
        dialog->findChild<QPushButton *>("okButton")->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(seam->unexpected.isEmpty());
        dialog->close();
    }

    void svg()
    {
        const QString file = exportTo("both", ".svg", true);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QVERIFY(text.contains("viewBox=\"0 0 4962 7014\""));
        QVERIFY(!window->findChildren<pnq::DialogExport *>().last()->isVisible());

        const QImage page = render(file, "pnq_export_both_svg");
        QVERIFY(!page.isNull());
        checkBands(inkedRows(page), Page::of(".svg"), true);
    }

    void potentialOnly_data() { formats(); }
    void potentialOnly()
    {
        QFETCH(QString, filter);
        const QString file = exportTo("potential", filter, false);
        const QImage page = render(file, "pnq_export_potential_" + filter.mid(1));
        QVERIFY(!page.isNull());
        checkBands(inkedRows(page), Page::of(filter), false);
    }

    void pdf()
    {
        const QString file = exportTo("both", ".pdf", true);
        QProcess info;
        info.start("pdfinfo", {file});
        QVERIFY(info.waitForFinished(60000));
        const QString text = QString::fromUtf8(info.readAllStandardOutput());
        QVERIFY2(text.contains(QRegularExpression("Title:\\s+Corvida\\n")), qPrintable(text));
        QVERIFY(text.contains(QRegularExpression("Pages:\\s+1\\n")));
        const QImage page = render(file, "pnq_export_both_pdf");
        QVERIFY(!page.isNull());
        checkBands(inkedRows(page), Page::of(".pdf"), true);
    }

    // A flat dense trace inks each column as much on the PDF page as in the
    // SVG drawing and on the screen, each file rendered at the screen's scale
    // by a common renderer of its kind: the same pen everywhere. The view's
    // window of 10,000 values is dense on the screen only; 200,000 are dense
    // on the page too.
    void aDenseTraceInksAlikeInBothFiles_data()
    {
        QTest::addColumn<double>("pen");
        QTest::addColumn<int>("values");
        for (double pen : {1.0, 1.5, 2.0})
            for (int values : {10000, 200000})
                QTest::addRow("pen %.1f, %d values", pen, values) << pen << values;
    }
    void aDenseTraceInksAlikeInBothFiles()
    {
        QFETCH(double, pen);
        QFETCH(int, values);
        Plot plot;
        bareTrace(plot, std::vector<float>(size_t(values), 0.1f), pen, -1, 1);
        QMap<QString, double> ink;
        ink["screen"] = inkPerColumn(plot.canvas()->grab().toImage());
        for (const QString filter : {".pdf", ".svg"}) {
            const QImage page = exported(plot, filter, "dense");
            QVERIFY(!page.isNull());
            ink[filter] = inkPerColumn(page);
        }
        const QString said = QString("rows of ink per column: screen %1, PDF %2, SVG %3")
                                 .arg(ink["screen"], 0, 'f', 2)
                                 .arg(ink[".pdf"], 0, 'f', 2)
                                 .arg(ink[".svg"], 0, 'f', 2);
        qInfo().noquote() << said;
        // A renderer's smoothing samples a pixel at a few rows: within 12 %.
        for (const QString kind : {".pdf", ".svg"})
            QVERIFY2(qAbs(ink[kind] - ink["screen"]) < 0.12 * ink["screen"], qPrintable(kind + ": " + said));
    }

    // A sloping trace (one slow sine over the plot) inks as wide a line in
    // the PDF as in the SVG, the pen's width, whether a file strokes it or
    // fills its columns: 1,000 values are stroked in both files, the view's
    // window of 10,000 has its columns filled in the SVG (600 dots per inch)
    // and is stroked in the PDF (1,200), 200,000 have them filled in both.
    // Both files are rendered by one rasterizer, so only what they hold differs.
    void aSlopingTraceInksAlikeInBothFiles_data()
    {
        QTest::addColumn<int>("values");
        for (int values : {1000, 10000, 200000})
            QTest::addRow("%d values", values) << values;
    }
    void aSlopingTraceInksAlikeInBothFiles()
    {
        QFETCH(int, values);
        const double pen = 1.5;
        std::vector<float> sine(static_cast<size_t>(values));
        for (int i = 0; i < values; ++i)
            sine[size_t(i)] = float(std::sin(2 * M_PI * i / values));
        Plot plot;
        bareTrace(plot, sine, pen, -1.2, 1.2);
        QMap<QString, double> width;
        for (const QString filter : {".pdf", ".svg"}) {
            const QImage page = exported(plot, filter, "sine", true);
            QVERIFY(!page.isNull());
            width[filter] = inkPerLength(page);
        }
        const QString said = QString("line %1 pixels wide in the PDF, %2 in the SVG, pen %3")
                                 .arg(width[".pdf"], 0, 'f', 2)
                                 .arg(width[".svg"], 0, 'f', 2)
                                 .arg(pen);
        qInfo().noquote() << said;
        QVERIFY2(qAbs(width[".svg"] - width[".pdf"]) < 0.05 * width[".pdf"], qPrintable(said));
        for (const QString kind : {".pdf", ".svg"})
            QVERIFY2(qAbs(width[kind] - pen) < 0.1 * pen, qPrintable(kind + ": " + said));
    }

    // A trace sparse on the page (5,000 values: fewer than two a column of
    // either file) is written as the plot library writes its plain stroke,
    // its flat stretches as bars: the file no larger than 1.2 times.
    void aSparseTraceWeighsWhatItsStrokeWeighs_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("kind");
        for (const QString filter : {".pdf", ".svg"})
            for (const QString kind : {"noise", "steps"})
                QTest::addRow("%s, %s", qPrintable(filter.mid(1)), qPrintable(kind)) << filter << kind;
    }
    void aSparseTraceWeighsWhatItsStrokeWeighs()
    {
        QFETCH(QString, filter);
        QFETCH(QString, kind);
        const int values = 5000;
        std::vector<float> trace(static_cast<size_t>(values));
        for (int i = 0; i < values; ++i)
            trace[size_t(i)] = kind == "steps" ? ((i / 250) % 2 ? 0.5f : -0.5f)
                                               : float(std::sin(2 * M_PI * i / values) + 0.2 * std::sin(i * 2.7));
        Plot plot;
        bareTrace(plot, trace, 1.5, -1.2, 1.2);
        const pnq::graphic::PlotChoice shown, hidden{false, false, false};
        const QString file = out.path() + "/weight" + filter;
        QVERIFY(pnq::graphic::write(file, filter, {&plot, nullptr}, shown, hidden));
        const qint64 size = QFileInfo(file).size();
        // The same points and pen as the plot library's own curve.
        const QwtPlotItemList curves = plot.itemList(QwtPlotItem::Rtti_PlotCurve);
        QCOMPARE(curves.size(), 1);
        auto *drawn = static_cast<QwtPlotCurve *>(curves.first());
        QVector<QPointF> points(int(drawn->dataSize()));
        for (int i = 0; i < points.size(); ++i)
            points[i] = drawn->sample(i);
        auto *plain = new QwtPlotCurve;
        plain->setSamples(points);
        plain->setPen(drawn->pen());
        plain->setRenderHint(QwtPlotItem::RenderAntialiased, true);
        plain->attach(&plot);
        drawn->setVisible(false);
        QVERIFY(pnq::graphic::write(file, filter, {&plot, nullptr}, shown, hidden));
        const qint64 stroked = QFileInfo(file).size();
        const QString said = QString("%1 bytes, the plain stroke %2").arg(size).arg(stroked);
        qInfo().noquote() << said;
        QVERIFY2(size <= 1.2 * stroked, qPrintable(said));
    }

    // A trace that leaves the plot through its top for the middle third and
    // comes back leaves no ink where it is away: in a file each stretch on
    // the plot is drawn alone (the filled columns of one never joined to the
    // other's across the gap), dense or stroked.
    void aTraceAwayFromThePlotLeavesNoInk_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("values");
        for (const QString filter : {".pdf", ".svg"})
            for (int values : {2000, 60000})
                QTest::addRow("%s, %d values", qPrintable(filter.mid(1)), values) << filter << values;
    }
    void aTraceAwayFromThePlotLeavesNoInk()
    {
        QFETCH(QString, filter);
        QFETCH(int, values);
        std::vector<float> away(static_cast<size_t>(values), -0.8f);
        std::fill(away.begin() + values / 3, away.begin() + 2 * values / 3, 5.0f);
        Plot plot;
        bareTrace(plot, away, 1.5, -1, 1);
        const QImage page = exported(plot, filter, "away");
        QVERIFY(!page.isNull());
        const QVector<bool> inked = inkedColumns(page);
        const int first = int(inked.indexOf(true)), last = int(inked.lastIndexOf(true));
        QVERIFY(first >= 0);
        auto inkWithin = [&](double from, double to) {
            for (int x = first + int(from * (last - first)); x <= first + int(to * (last - first)); ++x)
                if (inked[x])
                    return true;
            return false;
        };
        QVERIFY(inkWithin(0.1, 0.25) && inkWithin(0.75, 0.9));
        QVERIFY2(!inkWithin(0.36, 0.64), "ink where the trace is off the plot");
    }

    // Hidden for the drawing, the cursors show again in the view.
    void cursorsShowAgain()
    {
        exportTo("cursors", ".svg", true, false);
        for (ControlledPlot *plot : {view->getCurrentPlot(), view->getVoltagePlot()})
            for (PlotCursor c : {FirstCursor, SecondCursor})
                QVERIFY(plot->getTracePlot()->getCursorMarker(c)->isVisible());
    }

    // A file that cannot be written is reported; nothing is written and the dialog stays.
    void unwritable_data() { formats(); }
    void unwritable()
    {
        QFETCH(QString, filter);
        pnq::DialogExport *dialog = newDialog();
        const QString stem = out.path() + "/missing/folder/plot";
        seam->answerSaveFile(stem, filter);
        dialog->findChild<QPushButton *>("browseButton")->click();
        const int shownBefore = seam->shown.size();
        dialog->findChild<QPushButton *>("okButton")->click();
        QCOMPARE(seam->shown.size(), shownBefore + 1);
        QCOMPARE(seam->shown.last().icon, QMessageBox::Critical);
        QCOMPARE(seam->shown.last().title, QString("Error"));
        QCOMPARE(seam->shown.last().text, "Unable to write file " + stem + filter);
        QVERIFY(dialog->isVisible());
        QVERIFY(!QFileInfo::exists(stem + filter));
        for (PlotCursor c : {FirstCursor, SecondCursor})
            QVERIFY(view->getCurrentPlot()->getTracePlot()->getCursorMarker(c)->isVisible());
        dialog->close();
    }
};

QTEST_MAIN(TestGraphicExport)
#include "tst_graphicexport.moc"
