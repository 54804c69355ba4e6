/*
 * Fills the marker panes for whichever recording view the main window has selected, asking that
 * view's marker manager each time through manager() rather than keeping markers of its own. A type
 * chosen in the combo goes out as VisibleMarkersChanged, and the list is rebuilt afterwards. A row
 * chosen in the list fills the detail table and goes out as SelectedMarker. Each list item carries
 * its marker's address under MarkerRole, so a marker is found again by comparing addresses.
 * shownMarker is the marker the detail table is about, and a rebuild keeps it only while the
 * manager still lists it.
 */
#include "analysis/views/MarkerNavBar.h"

#include "analysis/files/Marker.h"
#include "analysis/views/IMainWindow.h"
#include "analysis/views/IPlotMarkerManager.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QPalette>
#include <QTableWidget>

namespace {

constexpr int MarkerRole = Qt::UserRole;

QVariant markerData(Marker *marker)
{
    // Stored as a plain integer: the item only compares it or hands it back, and never frees it.
    return QVariant::fromValue(reinterpret_cast<quintptr>(marker));
}

Marker *markerOf(const QTableWidgetItem *item)
{
    // A missing item, as in an empty cell, gives null.
    return item ? reinterpret_cast<Marker *>(item->data(MarkerRole).value<quintptr>()) : nullptr;
}

// The detail table's rows: each display row's items joined by ": ".
QStringList detailRows(const Marker *marker)
{
    QStringList rows;
    for (const QStringList &row : marker->ToStringBase())
        rows << row.join(QStringLiteral(": "));
    return rows;
}

void showWidget(QWidget *w, bool visible)
{
    // Disabled as well as hidden, so a hidden widget takes no input.
    w->setEnabled(visible);
    w->setVisible(visible);
}

// Shown unless hidden itself: the panes may sit in a window not on screen yet.
bool shown(const QWidget *w)
{
    return !w->isHidden();
}

} // namespace

MarkerNavBar::MarkerNavBar(IMainWindow *window, QGroupBox *box, QComboBox *typeCombo, QTableWidget *listTable,
                           QTableWidget *detailTable)
    : window(window), groupBox(box), typeCombo(typeCombo), listTable(listTable), detailTable(detailTable)
{
    listTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    detailTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    connect(typeCombo, &QComboBox::currentTextChanged, this, &MarkerNavBar::onTypeChosen);
    connect(listTable, &QTableWidget::currentCellChanged, this, &MarkerNavBar::onRowChosen);
    QPalette palette = listTable->palette();
    // The same highlight in every group, so the chosen row keeps its colour when the table loses
    // focus or is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Highlight, QColor(26, 83, 255));
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    listTable->setPalette(palette);
}

void MarkerNavBar::SetVisible(bool visible)
{
    for (QWidget *w : {static_cast<QWidget *>(typeCombo), static_cast<QWidget *>(listTable),
                       static_cast<QWidget *>(detailTable), static_cast<QWidget *>(groupBox)})
        showWidget(w, visible);
}

QString MarkerNavBar::markerTypeDisplayName(MarkerType type)
{
    // Example: names ["a", "b"] give "b", and ["a"] gives "a". A type missing from the map gives
    // an empty list, and so an empty string.
    const QStringList names = MARKER_TYPE_NAMES.value(type);
    if (names.size() >= 2)
        return names.at(1);
    return names.value(0);
}

MarkerType MarkerNavBar::markerTypeFromText(const QString &text)
{
    // Walks the map in key order and matches whole entries, not parts of them, so the lowest key
    // whose list holds exactly this text wins.
    for (auto it = MARKER_TYPE_NAMES.cbegin(); it != MARKER_TYPE_NAMES.cend(); ++it)
        if (it.value().contains(text))
            return MarkerType(it.key());
    return MARKER_NONE;
}

IPlotMarkerManager *MarkerNavBar::manager() const
{
    // No window, or no selected view, gives null, and the callers then show nothing.
    return window ? window->GetMarkerManager() : nullptr;
}

void MarkerNavBar::onTypeChosen(const QString &text)
{
    // Channel 0 asks for every channel.
    emit VisibleMarkersChanged(typeCombo, markerTypeFromText(text), 0);
    // The main window has applied the filter by now.
    OnVisibleMarkersChanged();
}

void MarkerNavBar::OnVisibleMarkersChanged()
{
    IPlotMarkerManager *m = manager();
    // Only the visible markers, not the hidden ones. Without a manager the list simply empties.
    const QList<Marker *> markers = m ? m->GetMarkers(true, false) : QList<Marker *>();
    // clearContents deletes the items, and setRowCount(0) drops the rows, so insertRow below
    // numbers the rows from 0.
    listTable->clearContents();
    listTable->setRowCount(0);
    for (int i = 0; i < markers.size(); ++i) {
        Marker *marker = markers.at(i);
        listTable->insertRow(i);
        auto *time = new QTableWidgetItem(marker->GetRelativeTimeText());
        auto *type = new QTableWidgetItem(markerTypeDisplayName(marker->GetType()));
        // The whole entry, a gap's reason and size included, where the row is pointed at.
        const QString whole = detailRows(marker).join(QLatin1Char('\n'));
        for (QTableWidgetItem *item : {time, type}) {
            item->setData(MarkerRole, markerData(marker));
            item->setToolTip(whole);
        }
        listTable->setItem(i, 0, time);
        listTable->setItem(i, 1, type);
    }
    // The detail table is restored only when its marker is still among the listed ones; otherwise
    // it stays empty and shownMarker stays null.
    Marker *remembered = shownMarker;
    shownMarker = nullptr;
    detailTable->clearContents();
    if (remembered && markers.contains(remembered))
        OnSelectedMarker(remembered);
}

void MarkerNavBar::OnSelectedMarker(Marker *marker)
{
    shownMarker = marker;
    detailTable->clearContents();
    detailTable->setRowCount(0);
    if (marker) {
        const QStringList rows = detailRows(marker);
        for (int r = 0; r < rows.size(); ++r) {
            detailTable->insertRow(r);
            auto *item = new QTableWidgetItem(rows.at(r));
            // The column cuts a long note; its tooltip does not.
            item->setToolTip(rows.at(r));
            detailTable->setItem(r, 0, item);
        }
    }
    // A null marker selects no row and leaves the list's selection as it was.
    for (int row = 0; row < listTable->rowCount(); ++row)
        if (marker && markerOf(listTable->item(row, 0)) == marker)
            listTable->selectRow(row);
}

void MarkerNavBar::onRowChosen(int currentRow, int, int, int)
{
    // The current row is -1 while the list is being emptied, and such reports are ignored.
    if (currentRow < 0 || currentRow >= listTable->rowCount())
        return;
    Marker *marker = markerOf(listTable->item(currentRow, 0));
    shownMarker = marker;
    OnSelectedMarker(marker);
    // Only a real marker goes to the main window; a row without one just empties the detail table.
    if (marker)
        emit SelectedMarker(marker);
}

void MarkerNavBar::OnProjectChanged()
{
    IPlotMarkerManager *m = manager();
    // With no selected view, or no markers loaded, every pane is hidden.
    if (!m || !m->MarkersAreLoaded()) {
        SetVisible(false);
        return;
    }
    SetVisible(true);
    // Shows the new view's own filter. When this changes the combo's item, currentTextChanged runs
    // onTypeChosen, which passes that same filter back.
    typeCombo->setCurrentText(markerTypeDisplayName(m->GetFilteredType()));
    listTable->clearContents();
    shownMarker = nullptr;
    detailTable->clearContents();
    OnVisibleMarkersChanged();
    // The detail table then follows what the view highlights; null leaves it empty.
    OnSelectedMarker(m->GetHighlightedMarker());
}

void MarkerNavBar::SetSearchToolVisible(bool visible)
{
    showWidget(typeCombo, visible);
    showWidget(listTable, visible);
    // The box stays up while either the search part or the detail table is still showing.
    groupBox->setVisible(visible || shown(detailTable));
}

void MarkerNavBar::SetInfoTableVisible(bool visible)
{
    detailTable->setVisible(visible);
    groupBox->setVisible(visible || shown(typeCombo));
}
