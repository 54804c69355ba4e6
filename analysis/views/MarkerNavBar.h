#pragma once

#include "analysis/views/IMarkerNavBar.h"

#include <QString>

class IMainWindow;
class IPlotMarkerManager;
class QComboBox;
class QGroupBox;
class QTableWidget;

// The marker panes beside the recording views: a combo that chooses the
// marker type drawn, the list of the drawn markers (time into the recording,
// its days included, and type) and the detail rows of the chosen one. Always
// about the selected view, reached through the main window; holds nothing
// but the rows it shows.
class MarkerNavBar : public IMarkerNavBar
{
    Q_OBJECT
public:
    // The widgets belong to the main window's form.
    MarkerNavBar(IMainWindow *window, QGroupBox *box, QComboBox *typeCombo, QTableWidget *listTable,
                 QTableWidget *detailTable);

    void SetVisible(bool visible) override;

    // The name the panes show for a type (10: "All Marker", 9: empty).
    static QString markerTypeDisplayName(MarkerType type);
    // The lowest type whose names hold the text; 9 when none does.
    static MarkerType markerTypeFromText(const QString &text);

public slots:
    void OnVisibleMarkersChanged() override;
    void OnProjectChanged() override;
    void OnSelectedMarker(Marker *marker) override;
    void SetSearchToolVisible(bool visible) override;
    void SetInfoTableVisible(bool visible) override;

private slots:
    void onTypeChosen(const QString &text);
    void onRowChosen(int currentRow, int currentColumn, int previousRow, int previousColumn);

private:
    IPlotMarkerManager *manager() const;

    IMainWindow *window;
    QGroupBox *groupBox;
    QComboBox *typeCombo;
    QTableWidget *listTable;
    QTableWidget *detailTable;
    Marker *shownMarker = nullptr;
};
