#pragma once

#include "analysis/files/Marker.h"
#include "analysis/views/IMainWindow.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class ContentWidget;
class FileReaderProducer;
class MarkerNavBar;
class ProjectEntityView;
class QMdiSubWindow;
class QTreeWidgetItem;
class SectionLoader;

namespace pnq {

namespace Ui {
class MainWindow;
}
class DataWriter;

// The analysis program's one main window: the menus that start every
// command, the project tree, the marker panes, one sub-window per opened
// recording and the top bar with the latest recording's labels, a progress
// bar and a stop button. The recording-dependent commands are enabled once
// the first recording is open, and stay so.
class MainWindow : public QMainWindow, public IMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    IPlotMarkerManager *GetMarkerManager() override;
    IMarkerNavBar *GetMarkerNavBar() override;

    ContentWidget *getSelectedContentView() const { return selectedContentView; }
    SectionLoader *getCurrentSectionLoader() const { return currentSectionLoader; }
    QString getFilterFolder() const { return filterFolder; }

    void initializeFilterFolder();
    void emptyFilterFolder();

signals:
    void NewContent(ContentWidget *view);

public slots:
    void openFile();
    void onLoad(SectionLoader *sectionLoader);
    void onProcFinished();
    void changeCurveColors();
    void onExportPressed();
    void mergeAndExportData();
    void showAbout();
    void setEnableCommands(bool b);
    void setSelectedContentView(ProjectEntityView *contentView);
    void setMarkerGlobalVisibility(bool flag);
    void OnMarkerSelected(Marker *marker);

private slots:
    void wireMarkers(ContentWidget *view);
    void onTypeFilter(QWidget *source, Marker_t type, int channel);
    void onTreeDoubleClick(QTreeWidgetItem *item, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setMarkerCommands(bool on);
    void startMergeJob(std::unique_ptr<FileReaderProducer> producer, pnq::DataWriter *writer);

    std::unique_ptr<Ui::MainWindow> ui;
    ContentWidget *selectedContentView = nullptr;
    SectionLoader *currentSectionLoader = nullptr;
    QString filterFolder;
    std::unique_ptr<MarkerNavBar> markerNavBar;
};

} // namespace pnq
