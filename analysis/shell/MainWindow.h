#pragma once

#include "analysis/files/Marker.h"
#include "analysis/views/IMainWindow.h"

#include <QHash>
#include <QMainWindow>
#include <QString>

#include <functional>
#include <memory>

class ContentWidget;
class IMultiFileReader;
class MarkerNavBar;
class Project;
class ProjectEntityView;
class QMdiSubWindow;
class QTreeWidgetItem;
class SectionLoader;

namespace pnq {

namespace Ui {
class MainWindow;
}

class AnalysisWidget;
class JobRunner;
namespace filterfolder {
class RunFolder;
}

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
    // The next free name in the filter folder: "000", "001", ...
    QString getFilteredDataName();
    // The export, filtering and merge jobs: their one start and error handling.
    JobRunner *getJobRunner() const { return jobs; }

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
    void exportData();
    void onFIRClicked();
    void onLoadFilteredData();

    // The Analysis menu, and the hidden re-opening of a saved analysis.
    void onHistogramButtonClicked();
    void onFFTClicked();
    void onEventDetectionClicked();
    void onIVClicked();
    void onCurrentStepClicked();
    void onOpenAnalysis();

private slots:
    void wireMarkers(ContentWidget *view);
    void onTypeFilter(QWidget *source, Marker_t type, int channel);
    void onTreeDoubleClick(QTreeWidgetItem *item, int column);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Each top-bar label asks for the longest form the bar's room holds.
    void fitTopBar();
    void setMarkerCommands(bool on);
    // The marker panes and commands shown for the selected view.
    void followSelectedView();
    void connectAnalysisCommands();
    // Asks for the range over the selected entity's recording and opens the
    // window `make` builds for it; nothing when there is no recording or the
    // question is cancelled.
    void openAnalysisWindow(const std::function<AnalysisWidget *(IMultiFileReader *, double, double)> &make);
    // The selected project's selected recording, or null.
    SectionLoader *selectedLoader() const;
    void showFilteredCopy(SectionLoader *loader);
    // A view of a loaded recording is built in two turns of the event loop,
    // the window answering between them; place then places it.
    void buildInTurns(SectionLoader *loader, const std::function<void(ContentWidget *)> &place);
    void showRecording(SectionLoader *loader, ContentWidget *view);
    void placeFilteredCopy(SectionLoader *loader, ContentWidget *view);
    // A view just placed in its sub-window is shown a few turns of the event
    // loop later, each plot drawn in a turn between: the window answers
    // while a view of many traces opens.
    void drawInTurns(QMdiSubWindow *sub, ContentWidget *view);
    // The filtering job is over (its copy open, or gone): FIR is offered again.
    void endFiltering();
    // The header text a job writes from a recording: a filtered copy's own
    // (it says the copy is filtered), though the copy reports its source's path.
    QString headerTextOf(IMultiFileReader *reader) const;

    std::unique_ptr<Ui::MainWindow> ui;
    ContentWidget *selectedContentView = nullptr;
    SectionLoader *currentSectionLoader = nullptr;
    QString filterFolder;
    std::unique_ptr<filterfolder::RunFolder> runFolder;
    std::unique_ptr<MarkerNavBar> markerNavBar;
    JobRunner *jobs = nullptr;

    // One filtering job at a time, from its start until its copy is open.
    bool filtering = false;
    int filteredCopyCounter = 0;
    QString filterCopyHeader;
    QString filterSourceHeaderPath;
    QString filterText;
    Project *filterProject = nullptr;
    // Each opened copy's own header file.
    QHash<const IMultiFileReader *, QString> copyHeaders;
};

} // namespace pnq
