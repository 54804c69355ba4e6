/*
 * Checks the marker navigation bar against a plot's marker manager filled from the shared lab-book
 * lines. It covers the list and detail tables the bar fills, the combo that filters both the list
 * and the plot, what a chosen row announces, when the group box hides, and how the bar follows a
 * project change. Window plays the main window: it hands the bar the manager and itself, and wires
 * the bar's VisibleMarkersChanged signal to the manager's type filter. Most cases call
 * OnVisibleMarkersChanged first so the list is filled, then read rows back as Marker pointers or
 * as text.
 */
#include "analysis/files/MarkerStore.h"
#include "helper_MarkerLines.h"
#include "analysis/views/IMainWindow.h"
#include "analysis/views/MarkerNavBar.h"
#include "analysis/views/PlotMarkerManager.h"

#include <QComboBox>
#include <QGroupBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtTest>
#include <qwt_plot.h>

// Lets QVariant and QSignalSpy carry these types. The pointer type is also registered at run time
// in initTestCase, which value<Marker *>() on a spied argument needs.
Q_DECLARE_METATYPE(Marker *)
Q_DECLARE_METATYPE(Marker_t)

namespace {

// The cases take GetAllMarker()[0..2] as the markers these lines give at 2, 5 and 8 s, and any
// extra line as index 3.
const QStringList &Lines = ThreeMarkerLines;

// The panes' widgets as the main window's form has them, over one plot's markers,
// with the main window's type filter wired in.
struct Window : IMainWindow
{
    // Extra lines are parsed after the shared ones, so start, events and late keep indices 0 to 2
    // whatever is added. With withStore false the manager gets no store, though the store is still
    // parsed and the three pointers are still set.
    explicit Window(bool withStore = true, const QStringList &more = {})
    {
        for (const QString &line : Lines + more)
            store.ParseMark(line);
        // A 0 to 10 s axis puts all three markers (2, 5 and 8 s) inside the plot.
        plot.setAxisScale(QwtPlot::xBottom, 0, 10);
        manager = new PlotMarkerManager(&plot, withStore ? &store : nullptr);
        auto *layout = new QVBoxLayout(&box);
        combo = new QComboBox;
        combo->addItems({"All Marker", "Note Marker", "RC Estimation Marker", "Histogram Peak Marker",
                         "Events Detection Marker", "I/V Graph Marker", "Noise Report Marker",
                         "Display Filter Marker", "Membrane Monitor Marker"});
        // The list has two columns, the time and the type's name; the detail table has one column,
        // one joined row per line.
        list = new QTableWidget(0, 2);
        detail = new QTableWidget(0, 1);
        layout->addWidget(combo);
        layout->addWidget(list);
        layout->addWidget(detail);
        // The bar is the last member, so it is destroyed before the box, combo, tables and plot it
        // was given.
        bar = std::make_unique<MarkerNavBar>(this, &box, combo, list, detail);
        // SetVisibilityForType(true, true, type) shows only that type, or every type for the all
        // value; the markers tests show this. The widget and count arguments are not used.
        QObject::connect(bar.get(), &IMarkerNavBar::VisibleMarkersChanged, manager,
                         [this](QWidget *, Marker_t type, int) { manager->SetVisibilityForType(true, true, type); });
        const QList<Marker *> all = store.GetAllMarker();
        start = all[0];
        events = all[1];
        late = all[2];
    }

    IPlotMarkerManager *GetMarkerManager() override { return manager; }
    IMarkerNavBar *GetMarkerNavBar() override { return bar.get(); }

    // Each row's marker is stored as a quintptr under Qt::UserRole in column 0 and is turned back
    // into a pointer here. Comparisons are therefore by identity and order, not by text.
    QList<Marker *> listed() const
    {
        QList<Marker *> markers;
        for (int row = 0; row < list->rowCount(); ++row)
            markers.append(reinterpret_cast<Marker *>(list->item(row, 0)->data(Qt::UserRole).value<quintptr>()));
        return markers;
    }
    // A row without an item reads as an empty string, so a row that stays but is cleared still
    // counts.
    QStringList details() const
    {
        QStringList rows;
        for (int row = 0; row < detail->rowCount(); ++row)
            rows.append(detail->item(row, 0) ? detail->item(row, 0)->text() : QString());
        return rows;
    }

    MarkerStore store;
    QwtPlot plot;
    PlotMarkerManager *manager = nullptr;
    QGroupBox box;
    QComboBox *combo = nullptr;
    QTableWidget *list = nullptr;
    QTableWidget *detail = nullptr;
    std::unique_ptr<MarkerNavBar> bar;
    Marker *start = nullptr, *events = nullptr, *late = nullptr;
};

// These are the detail rows the bar should show: each row of ToStringBase joined by ": ". For
// example {"Channel", "3"} becomes "Channel: 3".
QStringList joined(const Marker *marker)
{
    QStringList rows;
    for (const QStringList &row : marker->ToStringBase())
        rows.append(row.join(": "));
    return rows;
}

} // namespace

class TestMarkerNavBar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<Marker *>(); }

    // Pins the parse: both note spellings give 0, the all name 10, the events name 4, an unknown
    // name 9 and an empty text 8.
    void typeFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("type");
        QTest::newRow("notes with values") << "Note Marker" << 0;
        QTest::newRow("lab-book word") << "Written Note" << 0;
        QTest::newRow("all") << "All Marker" << 10;
        QTest::newRow("events") << "Events Detection Marker" << 4;
        QTest::newRow("unknown") << "Bogus Marker" << 9;
        QTest::newRow("empty") << "" << 8;
    }
    void typeFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, type);
        QCOMPARE(int(MarkerNavBar::markerTypeFromText(text)), type);
    }
    void displayNames()
    {
        QCOMPARE(MarkerNavBar::markerTypeDisplayName(MARKER_ALL), QString("All Marker"));
        // The none type has no display name; it gives an empty string, not a placeholder.
        QCOMPARE(MarkerNavBar::markerTypeDisplayName(MARKER_NONE), QString());
        QCOMPARE(MarkerNavBar::markerTypeDisplayName(MARKER_WRITTEN_NOTE_WITH_VALUES), QString("Note Marker"));
    }

    // Rows read hh:mm:ss and the type's name, sorted by time; detail rows are
    // joined by ": ", the first one included, and the marker's row is selected.
    void listAndDetailRows()
    {
        Window w;
        w.bar->OnVisibleMarkersChanged();
        QCOMPARE(w.listed(), (QList<Marker *>{w.start, w.events, w.late}));
        QCOMPARE(w.list->item(0, 0)->text(), QString("00:00:02"));
        QCOMPARE(w.list->item(2, 0)->text(), QString("00:00:08"));
        QCOMPARE(w.list->item(1, 1)->text(), QString("Events Detection Marker"));
        QCOMPARE(w.list->item(2, 1)->text(), QString("Note Marker"));

        // A marker chosen from outside the list still selects its row, here row 2 for the marker
        // at 8 s.
        w.bar->OnSelectedMarker(w.late);
        QCOMPARE(w.details(), joined(w.late));
        QVERIFY(w.details().size() >= 3);
        QVERIFY(w.details().contains("Channel: 3"));
        QCOMPARE(w.list->selectionModel()->selectedRows().size(), 1);
        QCOMPARE(w.list->selectionModel()->selectedRows().first().row(), 2);

        // A null marker leaves the detail table with no rows at all, not with empty ones.
        w.bar->OnSelectedMarker(nullptr);
        QVERIFY(w.details().isEmpty());
    }

    // Past a day each row gives the marker's whole days before its time: the
    // clock alone reads the next day's half past midnight as before noon.
    void rowsPastADay()
    {
        // Each line gives the clock time, then the relative time. The relative times 00:30 and
        // 00:54:55 come after the 12:00:00 note, and they must be listed after it with "1 d", not
        // sorted before the 2 s marker.
        Window w(true, {"22:00:00.000, 12:00:00.000, Written Note, 'noon'",
                        "10:30:00.000, 00:30:00.000, Written Note, 'the next day'",
                        "10:54:55.000, 00:54:55.000, Histogram, Channel: 1, Histogram Peak: 7 [pA]"});
        w.bar->OnVisibleMarkersChanged();
        QStringList times;
        for (int row = 0; row < w.list->rowCount(); ++row)
            times << w.list->item(row, 0)->text();
        QCOMPARE(times, (QStringList{"00:00:02", "00:00:05", "00:00:08", "12:00:00", "1 d 00:30:00", "1 d 00:54:55"}));
    }

    // A row cut to the pane's width is read whole as its tooltip: each detail
    // row its own text, each list row every detail row of its marker.
    void rowsTellTheirWholeText()
    {
        // This note is far longer than any pane row, so only the tooltip can show it whole.
        const QString gap = "612272 samples (3.061 s) are missing before this point: the amplifier's buffer "
                            "overflowed (the computer did not read it in time)";
        // The relative time of 9 s puts this marker after the 8 s one, in list row 3.
        Window w(true, {"10:00:09.000, 00:00:09.000, Written Note, '" + gap + "'"});
        Marker *missing = w.store.GetAllMarker().at(3);
        w.bar->OnVisibleMarkersChanged();
        QCOMPARE(w.listed().at(3), missing);
        for (int column = 0; column < 2; ++column)
            QCOMPARE(w.list->model()->index(3, column).data(Qt::ToolTipRole).toString(), joined(missing).join('\n'));
        w.bar->OnSelectedMarker(missing);
        QCOMPARE(w.details(), joined(missing));
        QVERIFY(w.details().contains(gap));
        for (int row = 0; row < w.detail->rowCount(); ++row)
            QCOMPARE(w.detail->model()->index(row, 0).data(Qt::ToolTipRole).toString(), w.details().at(row));
    }

    // The combo filters the plot and the list: notes with values only, then every type again.
    void comboFilters()
    {
        Window w;
        w.bar->OnVisibleMarkersChanged();
        // Changing the combo text alone must reach both the list and the manager, through the
        // bar's signal and the connection made in Window.
        w.combo->setCurrentText("Note Marker");
        QCOMPARE(w.listed(), (QList<Marker *>{w.late}));
        // The plot's shown markers follow the combo too, not only the list.
        QCOMPARE(w.manager->GetMarkers(true, false), (QList<Marker *>{w.late}));
        w.combo->setCurrentText("All Marker");
        QCOMPARE(w.listed(), (QList<Marker *>{w.start, w.events, w.late}));
    }

    // A row chosen announces its marker and fills the detail table; no row does nothing.
    void rowChosen()
    {
        Window w;
        w.bar->OnVisibleMarkersChanged();
        QSignalSpy selected(w.bar.get(), &IMarkerNavBar::SelectedMarker);
        w.list->setCurrentCell(1, 0);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.at(0).at(0).value<Marker *>(), w.events);
        QCOMPARE(w.details(), joined(w.events));
        // A current cell of -1 clears the current row, yet sends no second SelectedMarker and
        // keeps the details shown.
        w.list->setCurrentCell(-1, 0);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(w.details(), joined(w.events));
    }

    // The shown marker stays shown while its type is; filtered away, the detail table empties.
    void filteringTheShownMarkerAway()
    {
        Window w;
        w.bar->OnVisibleMarkersChanged();
        w.list->setCurrentCell(2, 0);
        // The note filter keeps the 8 s marker visible, so its details stay.
        w.combo->setCurrentText("Note Marker");
        QCOMPARE(w.details(), joined(w.late));
        w.combo->setCurrentText("Events Detection Marker");
        QCOMPARE(w.listed(), (QList<Marker *>{w.events}));
        // Joining the rows allows either outcome: the rows are removed, or they stay with empty
        // text.
        QVERIFY(w.details().join(QString()).isEmpty());
    }

    // search tool, detail table: which toggles leave the group box shown.
    void groupBoxRules_data()
    {
        // A step is "list" or "detail" followed by 1 for on or 0 for off. The box should hide only
        // while both panes are off, whatever their order.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<bool>("boxShown");
        QTest::newRow("list off") << "list0" << true;
        QTest::newRow("detail off") << "detail0" << true;
        QTest::newRow("list off, detail off") << "list0 detail0" << false;
        QTest::newRow("detail off, list off") << "detail0 list0" << false;
        QTest::newRow("both off, detail on") << "list0 detail0 detail1" << true;
        QTest::newRow("both off, list on") << "list0 detail0 list1" << true;
    }
    void groupBoxRules()
    {
        QFETCH(QString, steps);
        QFETCH(bool, boxShown);
        Window w;
        for (const QString &step : steps.split(' ')) {
            // Only the last character decides, so "list0" turns the search tool off and "detail1"
            // turns the info table on.
            const bool on = step.endsWith('1');
            if (step.startsWith("list"))
                w.bar->SetSearchToolVisible(on);
            else
                w.bar->SetInfoTableVisible(on);
        }
        QCOMPARE(!w.box.isHidden(), boxShown);
    }

    // A view without lab-book markers disables and hides every pane; one with
    // markers shows them with its filter's name in the combo.
    void followingTheSelectedView()
    {
        // A manager without a store has nothing to list, so after a project change every pane and
        // the box must be both hidden and disabled.
        Window empty(false);
        empty.bar->OnProjectChanged();
        // The casts give the initializer list a single element type.
        for (QWidget *pane : {static_cast<QWidget *>(empty.combo), static_cast<QWidget *>(empty.list),
                              static_cast<QWidget *>(empty.detail), static_cast<QWidget *>(&empty.box)}) {
            QVERIFY(pane->isHidden());
            QVERIFY(!pane->isEnabled());
        }

        Window w;
        // The filter and the highlight are set on the manager, and the bar is hidden, before the
        // project change. OnProjectChanged must take both from the manager and show the box again.
        w.manager->SetVisibilityForType(true, true, MARKER_EVENTS_DETECTION);
        w.manager->OnMarkerSelected(w.events);
        w.bar->SetVisible(false);
        w.bar->OnProjectChanged();
        QVERIFY(!w.box.isHidden());
        QVERIFY(w.combo->isEnabled());
        // The combo shows the manager's filtered type (events), not the default all entry.
        QCOMPARE(w.combo->currentText(), QString("Events Detection Marker"));
        QCOMPARE(w.listed(), (QList<Marker *>{w.events}));
        QCOMPARE(w.details(), joined(w.events));
    }
};

QTEST_MAIN(TestMarkerNavBar)
#include "tst_markernavbar.moc"
