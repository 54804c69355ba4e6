/*
 * Checks PlotMarkerManager and PlotMarker on a QwtPlot that is really shown. It covers where each
 * lab-book marker is drawn, with which colours and z order; how the type, channel and global
 * filters combine; how a modifier press or the arrow keys pick and step through markers; and where
 * the highlighted marker's label is placed. Fixture shows the plot at 800 by 400 and replots
 * before the manager is built, so the canvas map turns marker times into real pixels. Picks are
 * watched through the manager's SelectedMarker signal.
 */
#include "analysis/files/MarkerStore.h"
#include "helper_DrawnTexts.h"
#include "helper_MarkerLines.h"
#include "analysis/views/MarkerPicker.h"
#include "analysis/views/PlotMarker.h"
#include "analysis/views/PlotMarkerManager.h"

#include <QtTest>
#include <limits>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

// Needed for QSignalSpy arguments read back with value<Marker *>(); initTestCase also registers
// the type at run time.
Q_DECLARE_METATYPE(Marker *)

namespace {

const QStringList &Lines = ThreeMarkerLines;

// A plot over 0 .. 10 s with the three markers, on screen so that pixels mean something.
struct Fixture
{
    // Extra lines are parsed after the shared three, so start, events and late stay at indices 0
    // to 2 and an added marker is at index 3 or last.
    Fixture(bool withStore = true, const QStringList &more = {})
    {
        for (const QString &line : Lines + more)
            store.ParseMark(line);
        plot.setAxisScale(QwtPlot::xBottom, 0, 10);
        // Showing and replotting before the manager exists gives the canvas a real size for
        // pixelOf, mouse presses and key clicks.
        plot.resize(800, 400);
        plot.show();
        plot.replot();
        manager = new PlotMarkerManager(&plot, withStore ? &store : nullptr);
        const QList<Marker *> all = store.GetAllMarker();
        start = all[0];
        events = all[1];
        late = all[2];
    }

    QWidget *canvas() { return plot.canvas(); }
    // The marker's time goes through the bottom axis's canvas map and is rounded. On the 0 to 10 s
    // axis the 5 s marker lands at the middle of the map's span.
    int pixelOf(const Marker *marker)
    {
        return qRound(plot.canvasMap(QwtPlot::xBottom).transform(PlotMarkerManager::timeOf(marker)));
    }
    // Gives one digit per marker, in the order start, events, late; for example "010" means only
    // the events marker is visible.
    QString shown()
    {
        QString s;
        for (Marker *m : {start, events, late})
            s += manager->getPlotMarker(m)->isVisible() ? "1" : "0";
        return s;
    }

    MarkerStore store;
    QwtPlot plot;
    PlotMarkerManager *manager = nullptr;
    Marker *start = nullptr, *events = nullptr, *late = nullptr;
};

} // namespace

class TestMarkers : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<Marker *>(); }

    // The three markers sit at 2, 5 and 8 s on y = 0. Each has the default yellow, a vertical line
    // pen 2.5 wide, and a hidden label until it is highlighted.
    void markersStandAtTheirTimes()
    {
        Fixture f;
        QVERIFY(f.manager->MarkersAreLoaded());
        const struct
        {
            Marker *marker;
            double x;
        } expected[] = {{f.start, 2.0}, {f.events, 5.0}, {f.late, 8.0}};
        for (const auto &e : expected) {
            PlotMarker *drawn = f.manager->getPlotMarker(e.marker);
            QVERIFY(drawn);
            QCOMPARE(drawn->xValue(), e.x);
            QCOMPARE(drawn->yValue(), 0.0);
            QCOMPARE(drawn->GetDefaultColor(), QColor(255, 213, 0));
            QCOMPARE(drawn->GetSelectedColor(), QColor(255, 104, 232));
            QCOMPARE(drawn->symbol()->style(), QwtSymbol::VLine);
            QCOMPARE(drawn->symbol()->pen().color(), QColor(255, 213, 0));
            QCOMPARE(drawn->symbol()->pen().widthF(), 2.5);
            QCOMPARE(drawn->plot(), &f.plot);
            QVERIFY(drawn->isVisible());
            QVERIFY(!drawn->getLabelMarker()->isVisible());
            // A line sits at half of double's maximum and its label at the maximum, so labels
            // always draw above lines.
            QCOMPARE(drawn->z(), std::numeric_limits<double>::max() / 2);
            QCOMPARE(drawn->getLabelMarker()->z(), std::numeric_limits<double>::max());
        }
        // The label leaves out the first row, the absolute time.
        QCOMPARE(f.manager->getPlotMarker(f.start)->getLabelMarker()->label().text(),
                 QString("00:00:02.000\nWritten Note\nstart"));
        // GetMarkers(visible, hidden) picks by visibility: (true, false) gives the shown markers,
        // (false, true) the hidden ones, and (true, true) all of them.
        QCOMPARE(f.manager->GetMarkers(true, false).size(), 3);
        QVERIFY(f.manager->GetMarkers(false, true).isEmpty());
    }

    void markersAreListedByTime()
    {
        // Read last, but without a relative time it stands at 0 s.
        Fixture f(true, {"10:00:09.000, Not Recording, Written Note, 'session'"});
        Marker *unstamped = f.store.GetAllMarker().last();
        QCOMPARE(f.manager->getPlotMarker(unstamped)->xValue(), 0.0);
        QCOMPARE(f.manager->GetMarkers(true, true), (QList<Marker *>{unstamped, f.start, f.events, f.late}));
        // Turning channel 2 off with no exclusive flag hides only the events marker; the marker
        // with no channel stays shown.
        f.manager->SetVisibilityForChannel(false, false, 2);
        QCOMPARE(f.manager->GetMarkers(true, false), (QList<Marker *>{unstamped, f.start, f.late}));
        QCOMPARE(f.manager->GetMarkers(false, true), (QList<Marker *>{f.events}));
    }

    void labelTextAndSize_data()
    {
        // ElideText drops the first row and joins the fields of each other row with ": ". Zero
        // rows or one row therefore give an empty label.
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("text");
        QTest::newRow("no row") << QList<QStringList>{} << "";
        QTest::newRow("single row") << QList<QStringList>{{"10:00:00.000"}} << "";
        QTest::newRow("two rows") << QList<QStringList>{{"a"}, {"Channel", "2"}} << "Channel: 2";
        QTest::newRow("three rows") << QList<QStringList>{{"a"}, {"b"}, {"Resistance", "1 [GΩ]"}}
                                    << "b\nResistance: 1 [GΩ]";
    }

    void labelTextAndSize()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, text);
        QCOMPARE(PlotMarker::ElideText(rows), text);
        // The width is the widest line plus 10 px, and the height is the number of lines times the
        // font height. An empty text still splits into one empty line, so it gives a width of 10
        // and a height of one line.
        const QFontMetrics metrics{QFont()};
        const QStringList lines = text.split('\n');
        int widest = 0;
        for (const QString &l : lines)
            widest = qMax(widest, metrics.horizontalAdvance(l));
        QCOMPARE(PlotMarker::textWidth(text), widest + 10);
        QCOMPARE(PlotMarker::textHeight(text), lines.size() * metrics.height());
    }

    void filtersCombine_data()
    {
        // A step reads "type|channel visible exclusive value", "global on" or "single type". Type
        // 10 and channel 0 stand for every type and every channel, as the "then all" rows show.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");  // start (type 1, no channel), events (4, ch 2), late (0, ch 3)
        QTest::newRow("type 4, others hidden") << QStringList{"type 1 1 4"} << "010";
        QTest::newRow("then all types") << QStringList{"type 1 1 4", "type 1 1 10"} << "111";
        QTest::newRow("type 1 off alone") << QStringList{"type 0 0 1"} << "011";
        QTest::newRow("single type 0") << QStringList{"single 0"} << "001";
        QTest::newRow("channel 2 off alone") << QStringList{"channel 0 0 2"} << "101";
        QTest::newRow("then all channels") << QStringList{"channel 0 0 2", "channel 1 0 0"} << "111";
        QTest::newRow("channel 3 only") << QStringList{"channel 1 1 3"} << "001";
        QTest::newRow("global off") << QStringList{"global 0"} << "000";
        // Global off hides everything whatever the filters are. Switching it back on restores the
        // earlier filter, giving "010" and not "111".
        QTest::newRow("global off over filters") << QStringList{"type 1 1 10", "channel 1 0 0", "global 0"} << "000";
        QTest::newRow("global back on keeps filters") << QStringList{"type 1 1 4", "global 0", "global 1"} << "010";
    }

    void filtersCombine()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        Fixture f;
        for (const QString &step : steps) {
            // In w[1] and w[2] only "1" counts as true. Any step word not matched above is taken
            // as "single".
            const QStringList w = step.split(' ');
            if (w[0] == "type")
                f.manager->SetVisibilityForType(w[1] == "1", w[2] == "1", MarkerType(w[3].toInt()));
            else if (w[0] == "channel")
                f.manager->SetVisibilityForChannel(w[1] == "1", w[2] == "1", w[3].toInt());
            else if (w[0] == "global")
                f.manager->SetGlobalVisibility(w[1] == "1");
            else
                f.manager->HighlightSingleType(MarkerType(w[1].toInt()));
        }
        QCOMPARE(f.shown(), shown);
        // The visible and hidden counts from GetMarkers must agree with what is drawn.
        QCOMPARE(f.manager->GetMarkers(true, false).size(), shown.count('1'));
        QCOMPARE(f.manager->GetMarkers(false, true).size(), shown.count('0'));
    }

    void filtersAreRemembered()
    {
        Fixture f;
        // Before any filter the manager reports type 10 and channel 0, the values for every type
        // and every channel.
        QCOMPARE(int(f.manager->GetFilteredType()), 10);
        QCOMPARE(f.manager->GetFilteredChannel(), 0);
        f.manager->SetVisibilityForType(true, true, MarkerType(4));
        // The last value passed is remembered even when it hides rather than shows.
        f.manager->SetVisibilityForChannel(false, false, 3);
        QCOMPARE(int(f.manager->GetFilteredType()), 4);
        QCOMPARE(f.manager->GetFilteredChannel(), 3);
    }

    void hidingTheHighlightedTypeDropsTheHighlightSilently()
    {
        Fixture f;
        QSignalSpy selected(f.manager, &IPlotMarkerManager::SelectedMarker);
        f.manager->OnMarkerSelected(f.events);
        PlotMarker *drawn = f.manager->getPlotMarker(f.events);
        QCOMPARE(f.manager->GetHighlightedMarker(), f.events);
        QCOMPARE(drawn->symbol()->pen().color(), QColor(255, 104, 232));
        QVERIFY(drawn->getLabelMarker()->isVisible());
        // A highlighted line is raised to 1.25 times its usual z: 0.625 of the maximum, still
        // below its label at the maximum.
        QCOMPARE(drawn->z(), std::numeric_limits<double>::max() / 2 * 1.25);

        // Filtering the highlighted marker away restores its colour, hides its label and clears
        // the highlight. No SelectedMarker signal is sent.
        f.manager->SetVisibilityForType(false, false, MarkerType(4));
        QCOMPARE(f.manager->GetHighlightedMarker(), nullptr);
        QCOMPARE(drawn->symbol()->pen().color(), QColor(255, 213, 0));
        QVERIFY(!drawn->getLabelMarker()->isVisible());
        QCOMPARE(selected.count(), 0);
    }

    void aModifierPressPicksTheNearestLine_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("modifier");
        QTest::addColumn<bool>("picked");
        // A press within 9 px of a line picks it and one 11 px away does not; Ctrl, Shift and Alt
        // all count as the modifier.
        QTest::newRow("9 px right") << 9 << int(Qt::ControlModifier) << true;
        QTest::newRow("9 px left") << -9 << int(Qt::ShiftModifier) << true;
        QTest::newRow("11 px right") << 11 << int(Qt::ControlModifier) << false;
        QTest::newRow("11 px left") << -11 << int(Qt::AltModifier) << false;
    }

    void aModifierPressPicksTheNearestLine()
    {
        QFETCH(int, offset);
        QFETCH(int, modifier);
        QFETCH(bool, picked);
        Fixture f;
        // Something else highlighted first: a press always starts afresh.
        f.manager->OnMarkerSelected(f.late);
        QSignalSpy selected(f.manager, &IPlotMarkerManager::SelectedMarker);
        const QPoint at(f.pixelOf(f.events) + offset, f.canvas()->height() / 2);
        QTest::mousePress(f.canvas(), Qt::LeftButton, Qt::KeyboardModifiers(modifier), at);
        // Exactly one signal per press, carrying null when no line is near. Either way the earlier
        // highlight on the late marker is dropped.
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().first().value<Marker *>(), picked ? f.events : nullptr);
        QCOMPARE(f.manager->GetHighlightedMarker(), picked ? f.events : nullptr);
        QCOMPARE(f.manager->getPlotMarker(f.late)->symbol()->pen().color(), QColor(255, 213, 0));
    }

    void aPlainPressIsLeftToTheOtherPickers()
    {
        Fixture f;
        QSignalSpy selected(f.manager, &IPlotMarkerManager::SelectedMarker);
        // The press and release are right on the events line but carry no modifier.
        QTest::mousePress(f.canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(f.pixelOf(f.events), 10));
        QTest::mouseRelease(f.canvas(), Qt::LeftButton, Qt::NoModifier, QPoint(f.pixelOf(f.events), 10));
        QCOMPARE(selected.count(), 0);
        QCOMPARE(f.manager->GetHighlightedMarker(), nullptr);
    }

    void keysStepThroughTheShownMarkers_data()
    {
        // Stepping wraps at both ends, and Right with nothing highlighted starts at the first
        // marker. Escape clears the highlight but keeps the place, so a following Right moves on
        // from start to events.
        QTest::addColumn<QString>("first");  // highlighted before the keys: "", "start", "events" or "late"
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("last");
        QTest::newRow("right from the last") << "late" << QList<int>{Qt::Key_Right} << "start";
        QTest::newRow("left from the first") << "start" << QList<int>{Qt::Key_Left} << "late";
        QTest::newRow("right from none") << "" << QList<int>{Qt::Key_Right} << "start";
        QTest::newRow("right twice") << "start" << QList<int>{Qt::Key_Right, Qt::Key_Right} << "late";
        QTest::newRow("escape keeps the place") << "start" << QList<int>{Qt::Key_Escape, Qt::Key_Right} << "events";
        QTest::newRow("escape") << "events" << QList<int>{Qt::Key_Escape} << "";
        QTest::newRow("another key") << "events" << QList<int>{Qt::Key_A} << "events";
    }

    void keysStepThroughTheShownMarkers()
    {
        QFETCH(QString, first);
        QFETCH(QList<int>, keys);
        QFETCH(QString, last);
        Fixture f;
        const QMap<QString, Marker *> byName{{"", nullptr}, {"start", f.start}, {"events", f.events}, {"late", f.late}};
        f.manager->OnMarkerSelected(byName[first]);
        QSignalSpy selected(f.manager, &IPlotMarkerManager::SelectedMarker);
        for (int key : keys)
            QTest::keyClick(f.canvas(), Qt::Key(key));
        // Every key sends one SelectedMarker, even a key that changes nothing, such as A.
        QCOMPARE(selected.count(), keys.size());
        QCOMPARE(selected.last().first().value<Marker *>(), byName[last]);
        QCOMPARE(f.manager->GetHighlightedMarker(), byName[last]);
        int lit = 0;
        for (Marker *m : {f.start, f.events, f.late})
            lit += f.manager->getPlotMarker(m)->symbol()->pen().color() == QColor(255, 104, 232);
        // At most one marker may carry the selected colour at a time.
        QCOMPARE(lit, last.isEmpty() ? 0 : 1);
    }

    void hiddenMarkersAreSteppedOver()
    {
        Fixture f;
        // With channel 2 off the events marker is hidden, so Right from start lands on late.
        f.manager->SetVisibilityForChannel(false, false, 2);
        f.manager->OnMarkerSelected(f.start);
        QTest::keyClick(f.canvas(), Qt::Key_Right);
        QCOMPARE(f.manager->GetHighlightedMarker(), f.late);
    }

    void upAndDownMoveTheLabel()
    {
        Fixture f;
        // On this y axis each Up or Down press moves the label by 10 units from its start at 0,
        // while the line itself stays at y = 0.
        f.plot.setAxisScale(QwtPlot::yLeft, -10, 40);
        f.plot.replot();
        f.manager->OnMarkerSelected(f.events);
        QwtPlotMarker *label = f.manager->getPlotMarker(f.events)->getLabelMarker();
        QTest::keyClick(f.canvas(), Qt::Key_Up);
        QCOMPARE(label->yValue(), 10.0);
        QTest::keyClick(f.canvas(), Qt::Key_Down);
        QTest::keyClick(f.canvas(), Qt::Key_Down);
        QCOMPARE(label->yValue(), -10.0);
        QCOMPARE(f.manager->getPlotMarker(f.events)->yValue(), 0.0);
    }

    // The highlighted marker's label is drawn whole inside the canvas, where
    // its point lies outside it or near an edge, and wrapped when the canvas
    // is narrower than its longest row.
    void theLabelIsDrawnWholeInsideTheCanvas_data()
    {
        // The x axis becomes 0 to 20 s. A y range of 100 to 200 puts y = 0 below the canvas; x =
        // 19.9 is close to the right edge; a width of 300 px is narrower than the note's longest
        // row.
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("yMin");
        QTest::addColumn<double>("yMax");
        QTest::addColumn<double>("x");
        QTest::newRow("traces far above 0") << 800 << 100.0 << 200.0 << 12.0;
        QTest::newRow("0 on the bottom edge") << 800 << 0.0 << 40.0 << 12.0;
        QTest::newRow("near the right edge") << 800 << -20.0 << 20.0 << 19.9;
        QTest::newRow("narrower than the note") << 300 << 0.0 << 40.0 << 14.0;
    }
    void theLabelIsDrawnWholeInsideTheCanvas()
    {
        QFETCH(int, width);
        QFETCH(double, yMin);
        QFETCH(double, yMax);
        QFETCH(double, x);
        // The relative time is x itself and the clock is ten hours later. For example, x = 19.9
        // gives "10:00:19.900, 00:00:19.900".
        const QTime at = QTime(0, 0).addMSecs(int(x * 1000));
        Fixture f(true, {at.addSecs(36000).toString("hh:mm:ss.zzz") + ", " + at.toString("hh:mm:ss.zzz")
                         + ", Written Note, '612272 samples (3.061 s) are missing before this point: the "
                           "amplifier's buffer overflowed (the computer did not read it in time)'"});
        Marker *gap = f.store.GetAllMarker().at(3);
        f.plot.resize(width, 400);
        f.plot.setAxisScale(QwtPlot::xBottom, 0, 20);
        f.plot.setAxisScale(QwtPlot::yLeft, yMin, yMax);
        f.plot.replot();
        f.manager->OnMarkerSelected(gap);
        const QRectF canvas(f.canvas()->rect());
        QStringList drawn;
        // Each text drawn on the canvas must lie wholly inside it; a failing rectangle is reported
        // by its text.
        for (const DrawnText &t : canvasTexts(&f.plot)) {
            QVERIFY2(canvas.contains(t.rect), qPrintable(t.text));
            drawn << t.text;
        }
        const QString label = PlotMarker::ElideText(gap->ToStringBase());
        // Comparing with whitespace simplified lets wrapping split the label into more lines while
        // the words stay the same.
        QCOMPARE(drawn.join(' ').simplified(), QString(label).replace('\n', ' ').simplified());
    }

    void withoutAStoreNothingIsPicked()
    {
        // Without a store nothing is loaded, so a modifier press and an arrow key both stay
        // silent.
        Fixture f(false);
        QVERIFY(!f.manager->MarkersAreLoaded());
        QVERIFY(f.manager->GetMarkers(true, true).isEmpty());
        QSignalSpy selected(f.manager, &IPlotMarkerManager::SelectedMarker);
        QTest::mousePress(f.canvas(), Qt::LeftButton, Qt::ControlModifier, QPoint(100, 10));
        QTest::keyClick(f.canvas(), Qt::Key_Right);
        QCOMPARE(selected.count(), 0);
    }

    void theCanvasTakesTheKeyboard()
    {
        Fixture f;
        // Strong focus lets key clicks reach the canvas; the item focus indicator is what Qwt
        // draws for it.
        QCOMPARE(f.canvas()->focusPolicy(), Qt::StrongFocus);
        QCOMPARE(qobject_cast<QwtPlotCanvas *>(f.canvas())->focusIndicator(), QwtPlotCanvas::ItemFocusIndicator);
    }
};

QTEST_MAIN(TestMarkers)
#include "tst_markers.moc"
