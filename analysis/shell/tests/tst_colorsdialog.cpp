/*
 * Tests the preferences dialog for colours and line thickness: one row per current channel, the
 * thickness box's step and floor, a colour chosen through the seam reaching every open view and
 * every open dialog, and "Reset defaults". The preferences are read and written through the global
 * PREFERENCES, so init reloads the defaults before each test and what one test sets never reaches
 * the next. The colour test opens two recordings in one main window and two dialogs from its
 * Preferences action, then checks a change made in one dialog against all of them.
 */
#include "helper_Open.h"

#include "analysis/shell/ColoredChannelButton.h"
#include "analysis/shell/DialogColorsPreferences.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/Plot.h"
#include "analysis/views/Preferences.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <qwt_plot_curve.h>
#include <qwt_plot_marker.h>

namespace {

// The texts of every label below the widget, in no set order; the layout test only asks whether a
// text is among them.
QStringList labelTexts(QWidget &w)
{
    QStringList texts;
    for (QLabel *label : w.findChildren<QLabel *>())
        texts << label->text();
    return texts;
}

// The colour a button shows: the button brush of its active palette, which the tests compare with
// the preference the button stands for.
QColor buttonColor(QPushButton *button)
{
    return button->palette().brush(QPalette::Active, QPalette::Button).color();
}

// The pen of the first drawn curve of a plot.
QColor firstCurveColor(Plot *plot)
{
    // Returns on the first curve found; a plot with no curve gives an invalid QColor, which
    // compares unequal to any colour chosen.
    for (QwtPlotItem *item : plot->itemList(QwtPlotItem::Rtti_PlotCurve))
        return static_cast<QwtPlotCurve *>(item)->pen().color();
    return QColor();
}

} // namespace

class TestColorsDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir data;

private slots:
    void initTestCase()
    {
        QVERIFY(data.isValid());
        useAnalyzerIdentity();
    }
    // Runs before each test, so every test starts from the default colours and thickness.
    void init() { PREFERENCES->loadDefaults(); }

    // n channels (currents + voltage) give n - 1 channel rows.
    void layout_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("rows");
        QTest::newRow("four currents") << 5 << 4;
        QTest::newRow("one current") << 2 << 1;
        QTest::newRow("voltage only") << 1 << 0;
        QTest::newRow("none") << 0 << 0;
    }
    void layout()
    {
        QFETCH(int, channels);
        QFETCH(int, rows);
        // No parent; the count includes the voltage channel.
        pnq::DialogColorsPreferences dialog(nullptr, channels);
        QCOMPARE(dialog.objectName(), QString("DialogColorsPreferences"));
        QCOMPARE(dialog.windowTitle(), QString("Preferences"));
        // Rows are channels less one, e.g. 5 channels give 4 rows; 1 and 0 channels both give
        // none, not a negative count.
        QCOMPARE(dialog.channelButtons().size(), rows);
        const QStringList texts = labelTexts(dialog);
        for (int i = 0; i < rows; ++i) {
            QVERIFY(texts.contains("Channel " + QString::number(i)));
            QCOMPARE(dialog.channelButtons().at(i)->getIndex(), i);
            QCOMPARE(buttonColor(dialog.channelButtons().at(i)), PREFERENCES->getChannelColor(i));
            QCOMPARE(dialog.channelButtons().at(i)->width(), 50);
            QVERIFY(dialog.channelButtons().at(i)->isFlat());
        }
        // No row is made past the last current channel.
        QVERIFY(!texts.contains("Channel " + QString::number(rows)));
        for (const char *text : {"Current channels colors:", "Voltage channel color:", "Cursors color:", "Line thickness"})
            QVERIFY2(texts.contains(text), text);
        QCOMPARE(buttonColor(dialog.voltageButton()), PREFERENCES->getVoltageColor());
        QCOMPARE(buttonColor(dialog.cursorButton()), PREFERENCES->getCursorColor());
        QCOMPARE(dialog.resetButton()->text(), QString("Reset defaults"));
    }

    void thickness()
    {
        pnq::DialogColorsPreferences dialog(nullptr, 5);
        QDoubleSpinBox *box = dialog.thicknessBox();
        QCOMPARE(box->singleStep(), 0.1);
        QCOMPARE(box->minimum(), 0.1);
        QCOMPARE(box->value(), double(PREFERENCES->getMainThickness()));
        // Below the minimum the box clamps to 0.1, and the clamped value, not 0.0, is the one
        // stored in the preferences.
        box->setValue(0.0);
        QCOMPARE(box->value(), 0.1);
        QCOMPARE(PREFERENCES->getMainThickness(), 0.1f);
        // One step of 0.1 from 0.1 gives 0.2; compared as float because the preference is held as
        // float.
        box->stepUp();
        QCOMPARE(PREFERENCES->getMainThickness(), 0.2f);
    }

    // A colour chosen recolours every open view and every open dialog; a
    // cancelled chooser changes nothing.
    void chosenColourReachesEveryView()
    {
        const fixture::Recording one = writeRecording(data.path(), "one");
        const fixture::Recording two = writeRecording(data.path(), "two");
        QVERIFY(one.ok && two.ok);
        ScriptedSeam seam;
        pnq::MainWindow w;
        w.show();
        ContentWidget *first = openRecording(w, seam, one.header);
        ContentWidget *second = openRecording(w, seam, two.header);
        QVERIFY(first && second);
        // Triggered twice: each trigger opens a dialog of its own under the window, so two exist
        // at once.
        w.findChild<QAction *>("actionPreferences")->trigger();
        w.findChild<QAction *>("actionPreferences")->trigger();
        const QList<pnq::DialogColorsPreferences *> dialogs = w.findChildren<pnq::DialogColorsPreferences *>();
        QCOMPARE(dialogs.size(), 2);
        // The recordings' four channels give four channel rows.
        QCOMPARE(dialogs.first()->channelButtons().size(), 4);

        const QColor pick(12, 34, 56);
        const QColor before = PREFERENCES->getChannelColor(0);
        seam.answerColor(pick);
        dialogs.first()->channelButtons().at(0)->click();
        // Exactly one chooser was asked, and it started at the colour the button had before.
        QCOMPARE(seam.colorStarts, QVector<QColor>({before}));
        QCOMPARE(PREFERENCES->getChannelColor(0), pick);
        // Both views are recoloured, not only the one the dialog was opened over.
        for (ContentWidget *view : {first, second})
            QCOMPARE(firstCurveColor(view->getCurrentPlot()->getTracePlot()), pick);
        // The other dialog's button follows as well, although only the first was clicked.
        for (pnq::DialogColorsPreferences *dialog : dialogs)
            QCOMPARE(buttonColor(dialog->channelButtons().at(0)), pick);

        seam.answerColor(QColor(200, 100, 0));
        dialogs.first()->voltageButton()->click();
        QCOMPARE(PREFERENCES->getVoltageColor(), QColor(200, 100, 0));
        QCOMPARE(firstCurveColor(first->getVoltagePlot()->getTracePlot()), QColor(200, 100, 0));
        seam.answerColor(QColor(0, 200, 100));
        // Clicked in the second dialog: a change from either one reaches the preferences.
        dialogs.last()->cursorButton()->click();
        QCOMPARE(PREFERENCES->getCursorColor(), QColor(0, 200, 100));
        // The cursor colour reaches the pen of the first cursor's marker in the current plot.
        QCOMPARE(first->getCurrentPlot()->getTracePlot()->getCursorMarker(FirstCursor)->linePen().color(),
                 QColor(0, 200, 100));

        // Cancelled: an invalid colour, which changes nothing.
        for (QPushButton *button : {static_cast<QPushButton *>(dialogs.first()->channelButtons().at(0)),
                                    dialogs.first()->voltageButton(), dialogs.first()->cursorButton()}) {
            // An invalid colour is the seam's answer for a cancelled chooser.
            seam.answerColor(QColor());
            button->click();
        }
        QCOMPARE(PREFERENCES->getChannelColor(0), pick);
        QCOMPARE(PREFERENCES->getVoltageColor(), QColor(200, 100, 0));
        QCOMPARE(PREFERENCES->getCursorColor(), QColor(0, 200, 100));
        QCOMPARE(buttonColor(dialogs.first()->channelButtons().at(0)), pick);
        QVERIFY(seam.unexpected.isEmpty());
    }

    // "Reset defaults" restores every colour and the thickness, and the dialog
    // shows them although the preferences announce nothing.
    void resetDefaults()
    {
        PREFERENCES->loadDefaults();
        const QColor channel0 = PREFERENCES->getChannelColor(0), channel3 = PREFERENCES->getChannelColor(3);
        const QColor voltage = PREFERENCES->getVoltageColor(), cursor = PREFERENCES->getCursorColor();
        const float thickness = PREFERENCES->getMainThickness();

        pnq::DialogColorsPreferences dialog(nullptr, 5);
        // Set after the dialog is built; the checks below show the dialog follows these changes.
        PREFERENCES->setChannelColor(0, Qt::magenta);
        PREFERENCES->setChannelColor(3, Qt::cyan);
        PREFERENCES->setVoltageColor(Qt::yellow);
        PREFERENCES->setCursorColor(Qt::darkGreen);
        PREFERENCES->setMainThickness(3.3f);
        QCOMPARE(buttonColor(dialog.channelButtons().at(3)), QColor(Qt::cyan));
        QCOMPARE(dialog.thicknessBox()->value(), 3.3);

        // Reset restores the values saved above, taken right after loadDefaults, and the dialog
        // shows them without any notice from the preferences.
        dialog.resetButton()->click();
        QCOMPARE(PREFERENCES->getChannelColor(0), channel0);
        QCOMPARE(PREFERENCES->getChannelColor(3), channel3);
        QCOMPARE(PREFERENCES->getVoltageColor(), voltage);
        QCOMPARE(PREFERENCES->getCursorColor(), cursor);
        QCOMPARE(PREFERENCES->getMainThickness(), thickness);
        QCOMPARE(buttonColor(dialog.channelButtons().at(0)), channel0);
        QCOMPARE(buttonColor(dialog.channelButtons().at(3)), channel3);
        QCOMPARE(buttonColor(dialog.voltageButton()), voltage);
        QCOMPARE(buttonColor(dialog.cursorButton()), cursor);
        QCOMPARE(dialog.thicknessBox()->value(), double(thickness));
    }
};

QTEST_MAIN(TestColorsDialog)
#include "tst_colorsdialog.moc"
