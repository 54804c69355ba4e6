// The main window's frame: form, commands and their states, the filter
// folder, the About box, and the dialogs of the preferences and the export.
#include "analysis/shell/MainWindow.h"

#include "analysis/files/SectionLoader.h"
#include "analysis/shell/AnalyzerIdentity.h"
#include "analysis/shell/DialogColorsPreferences.h"
#include "analysis/shell/DialogExport.h"
#include "analysis/shell/FilterFolder.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/views/ContentWidget.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/MarkerNavBar.h"
#include "analysis/views/PlotMarkerManager.h"
#include "common/widgets/About.h"
#include "ui_MainWindow.h"

namespace pnq {

MainWindow::MainWindow(QWidget *parent) : QMainWindow(parent), ui(std::make_unique<Ui::MainWindow>())
{
    ui->setupUi(this);
    setWindowTitle(QString(ApplicationName) + " - " + VersionText);

    currentSectionLoader = nullptr;
    // The form holds the status bar from the start, and the views' column
    // takes the room the side column leaves, the top bar's width having no
    // say: a job's first status line, its bar and stop button, or a long
    // device name move no recording view (a view moved or resized is drawn
    // again whole). In a top bar too narrow for all of it a job's bar gives
    // up its room first (down to its least width), then the labels give up
    // their words ("Acquisition date:", "Sample rate:", "Device:") before
    // any value loses a character: a device name then loses its end, though
    // never its first 16 characters (the amplifiers' model names stay
    // whole), then the date its time, whole; only a bar too short even for
    // that sees a value give way whole to "…", the date's first.
    ui->lDevice->setValueCutDownTo(16);
    ui->lDate->setValueWordsMayGo(true);
    ui->topWidget->installEventFilter(this);
    ui->progressBar->hide();
    ui->stopProcessBtn->hide();
    ui->menuDigital_Filter->setTitle("Filter");

    setEnableCommands(false);

    markerNavBar = std::make_unique<MarkerNavBar>(this, ui->markerNavBar, ui->markerComboBox, ui->markerList,
                                                  ui->markerDetail);

    connect(ui->actionOpen, &QAction::triggered, this, &MainWindow::openFile);
    connect(ui->actionExport, &QAction::triggered, this, &MainWindow::onExportPressed);
    connect(ui->actionMerge_and_Export_Data, &QAction::triggered, this, &MainWindow::mergeAndExportData);
    connect(ui->actionPreferences, &QAction::triggered, this, &MainWindow::changeCurveColors);
    connect(ui->actionAbout_PNQ, &QAction::triggered, this, &MainWindow::showAbout);
    jobs = new JobRunner(this, ui->progressBar, ui->stopProcessBtn);
    connect(ui->actionExport_Data, &QAction::triggered, this, &MainWindow::exportData);
    connect(ui->actionFIR, &QAction::triggered, this, &MainWindow::onFIRClicked);
    connectAnalysisCommands();
    // The plot's markers switch first, so that the list then shows what the plot shows.
    connect(ui->show_in_plot, &QAction::toggled, this, &MainWindow::setMarkerGlobalVisibility);
    connect(ui->show_in_plot, &QAction::toggled, markerNavBar.get(), &MarkerNavBar::OnVisibleMarkersChanged);

    connect(this, &MainWindow::NewContent, this, &MainWindow::wireMarkers);

    connect(markerNavBar.get(), &MarkerNavBar::SelectedMarker, this, &MainWindow::OnMarkerSelected);
    connect(ui->show_marker_search_tab, &QAction::toggled, markerNavBar.get(), &MarkerNavBar::SetSearchToolVisible);
    connect(ui->show_marker_detail_tab, &QAction::toggled, markerNavBar.get(), &MarkerNavBar::SetInfoTableVisible);
    connect(markerNavBar.get(), &MarkerNavBar::VisibleMarkersChanged, this, &MainWindow::onTypeFilter);

    // After the tree's own handling, which shows and focuses the entity's view.
    connect(ui->treeWidget, &QTreeWidget::itemDoubleClicked, this, &MainWindow::onTreeDoubleClick);
    connect(ui->treeWidget, &QTreeWidget::itemDoubleClicked, markerNavBar.get(), &MarkerNavBar::OnProjectChanged);

    initializeFilterFolder();
}

MainWindow::~MainWindow()
{
    // The copies being written go before their folder does.
    jobs->stopAll();
    emptyFilterFolder();
    runFolder.reset();
}

IPlotMarkerManager *MainWindow::GetMarkerManager()
{
    return selectedContentView ? selectedContentView->GetPlotMarkerManager() : nullptr;
}

IMarkerNavBar *MainWindow::GetMarkerNavBar()
{
    return markerNavBar.get();
}

void MainWindow::initializeFilterFolder()
{
    // The copies of this run go to a folder of its own, which no other running program removes.
    runFolder.reset();
    runFolder = std::make_unique<filterfolder::RunFolder>(filterfolder::path());
    filterFolder = runFolder->path();
}

void MainWindow::emptyFilterFolder()
{
    filterfolder::empty(filterFolder);
}

void MainWindow::setEnableCommands(bool b)
{
    for (QAction *a : {ui->actionHistogram, ui->actionExport, ui->actionPreferences, ui->actionEvent_Detection,
                       ui->actionFFT, ui->actionI_V_Graph, ui->actionCurrent_Step_Detection, ui->actionFIR,
                       ui->actionExport_Data, ui->actionMerge_and_Export_Data})
        a->setEnabled(b);
    ui->actionFIR->setEnabled(b && !filtering);
    ui->topWidget->setEnabled(b);
    ui->menuAnalysis->setEnabled(b);
    ui->menuDigital_Filter->setEnabled(b);
}

void MainWindow::onProcFinished()
{
    ui->progressBar->hide();
}

void MainWindow::showAbout()
{
    auto *about = new About(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->setVersion(VersionText);
    about->centreOnScreen();
    about->show();
}

void MainWindow::changeCurveColors()
{
    if (!currentSectionLoader)
        return;
    auto *dialog = new DialogColorsPreferences(this, currentSectionLoader->getChannelsCount());
    dialog->show();
}

void MainWindow::onExportPressed()
{
    if (!selectedContentView)
        return;
    std::vector<Plot *> plots{selectedContentView->getCurrentPlot()->getTracePlot(),
                              selectedContentView->getVoltagePlot()->getTracePlot()};
    auto *dialog = new DialogExport(this, plots);
    dialog->show();
}

} // namespace pnq
