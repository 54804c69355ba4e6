// Opening recordings: the open dialog, the recording view in a sub-window,
// the project it joins, the top bar's labels and the marker panes' wiring.
#include "analysis/shell/MainWindow.h"

#include "analysis/files/SectionLoader.h"
#include "analysis/files/projects/OpenProjectDialog.h"
#include "analysis/files/projects/Project.h"
#include "analysis/files/projects/ProjectEntity.h"
#include "analysis/files/projects/ProjectsContainer.h"
#include "analysis/shell/ElidedLabel.h"
#include "analysis/shell/RecordingLabels.h"
#include "analysis/views/ContentWidget.h"
#include "analysis/views/ControlledPlot.h"
#include "analysis/views/LoadedIcon.h"
#include "analysis/views/MarkerNavBar.h"
#include "analysis/views/PlotMarkerManager.h"
#include "common/widgets/DeferredProgress.h"
#include "ui_MainWindow.h"

#include <QEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTimer>
#include <QVector>

#include <functional>

namespace pnq {

namespace {

// The steps one per turn of the event loop, each after a timer, so that the
// window answers (input, timers, paints) between them: a step posted to the
// loop instead would run right after what was posted before it, in the same
// turn. Nothing runs once context is gone.
void inTurns(QObject *context, QVector<std::function<void()>> steps)
{
    if (steps.isEmpty())
        return;
    QTimer::singleShot(1, context, [context, steps]() mutable {
        const std::function<void()> step = steps.takeFirst();
        step();
        inTurns(context, steps);
    });
}

} // namespace

void MainWindow::openFile()
{
    auto *dialog = new OpenProjectDialog(this);
    connect(dialog, &OpenProjectDialog::onLoad, this, &MainWindow::onLoad);
    dialog->show();
}

void MainWindow::onLoad(SectionLoader *loader)
{
    currentSectionLoader = loader;
    // Every later load of this recording (zoom, slide, revert) shows its progress here.
    connect(loader, &SectionLoader::onStart, ui->progressBar, &QWidget::show);
    connect(loader, &SectionLoader::onProgress, ui->progressBar,
            [bar = ui->progressBar](int percent) { setProgressDeferred(bar, percent); });
    connect(loader, &SectionLoader::procFinished, this, &MainWindow::onProcFinished);
    buildInTurns(loader, [this, loader](ContentWidget *view) { showRecording(loader, view); });
}

void MainWindow::buildInTurns(SectionLoader *loader, const std::function<void(ContentWidget *)> &place)
{
    // The view's frame in this turn of the event loop, the recording put in
    // it in the next. Till then the frame is the window's hidden child, gone
    // with it; it leaves the window before it is placed, as its focus chain
    // must start anew in its sub-window, which passes the focus to the first
    // control along it.
    const QPointer<ContentWidget> view = new ContentWidget(static_cast<QWidget *>(this));
    inTurns(this, {[view, loader, place] {
                if (!view)
                    return;
                view->setParent(nullptr);
                view->setRecording(loader);
                place(view);
            }});
}

void MainWindow::showRecording(SectionLoader *loader, ContentWidget *view)
{
    selectedContentView = view;
    emit NewContent(view);

    view->getCurrentPlot()->chSelect(0);
    view->getVoltagePlot()->chSelect(0);

    IMultiFileReader *reader = loader->getReader();
    const MfrHeader_t header = reader->getHeader();
    ui->lDevice->setText(labels::device(header));
    ui->lFrequency->setText(labels::frequency(header));
    ui->lDate->setText(labels::date(header));

    setEnableCommands(true);
    view->setEnabled(true);

    QMdiSubWindow *sub = ui->contentWidget->addSubWindow(view);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setMinimumSize(600, 400);
    sub->setWindowIcon(loadedIcon(":/imgs/TWK.ico.icns"));
    sub->showMaximized();
    drawInTurns(sub, view);
    // A closed sub-window only hides; showing its view again (a double click
    // in the project tree) brings the sub-window back with it.
    view->installEventFilter(this);

    auto *project = new Project(labels::projectName(reader->getHeaderFilePath()));
    auto *entity = new ProjectEntity(project, "default");
    entity->setModel(loader);
    entity->setView(view);
    project->addEntity(entity);
    ProjectsContainer::getInstance()->addProject(project);

    connect(project, &Project::selectedContentView, this, &MainWindow::setSelectedContentView);
    connect(view, &ContentWidget::saveSlidersPosition, project, &Project::onSaveSlidersPosition);
}

void MainWindow::drawInTurns(QMdiSubWindow *sub, ContentWidget *view)
{
    // The turn that placed the view ends with it laid out but not drawn: its
    // plots are drawn in turns of their own, and the view is shown in a last,
    // its canvases only showing their pictures.
    sub->setUpdatesEnabled(false);
    const QPointer<QMdiSubWindow> frame(sub);
    QVector<std::function<void()>> steps = view->firstDrawSteps();
    steps << [frame] {
        if (frame)
            frame->setUpdatesEnabled(true); // shown at the next paint
    };
    inTurns(this, steps);
}

void MainWindow::setSelectedContentView(ProjectEntityView *contentView)
{
    // Only recording views are selected; an entity's placeholder is not one.
    auto *view = qobject_cast<ContentWidget *>(contentView);
    if (!view || view == selectedContentView)
        return;
    selectedContentView = view;
    followSelectedView();
}

void MainWindow::followSelectedView()
{
    IPlotMarkerManager *manager = GetMarkerManager();
    markerNavBar->OnProjectChanged();
    setMarkerCommands(manager && manager->MarkersAreLoaded());
}

void MainWindow::fitTopBar()
{
    const QVector<ElidedLabel *> labels{ui->lDevice, ui->lFrequency, ui->lDate};
    // The room the rest of the bar leaves at its least: its logo, a job's
    // bar and stop button when shown, the spacing.
    int room = ui->topWidget->contentsRect().width() - ui->horizontalLayout->minimumSize().width();
    QVector<labels::Fit> fits;
    for (ElidedLabel *label : labels) {
        room += label->minimumSizeHint().width();
        labels::Fit fit;
        fit.valueGoesAt = label->valueGoesAt();
        for (int i = 0; i < label->forms().size(); ++i)
            fit.widths << label->widthOf(i);
        fits << fit;
    }
    const QVector<int> shown = labels::fitTopBar(fits, room);
    for (int i = 0; i < labels.size(); ++i)
        labels.at(i)->setAskedForm(shown.at(i));
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Its width, a label's text or a job's bar shown or hidden.
    if (watched == ui->topWidget && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        fitTopBar();
    if (event->type() == QEvent::ShowToParent) {
        auto *view = qobject_cast<QWidget *>(watched);
        QMdiSubWindow *sub = view ? qobject_cast<QMdiSubWindow *>(view->parentWidget()) : nullptr;
        if (sub && sub->isHidden()) {
            sub->show();
            view->setFocus();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::setMarkerCommands(bool on)
{
    ui->menuMarker->setEnabled(on);
    ui->show_marker_search_tab->setChecked(on);
    ui->show_marker_detail_tab->setChecked(on);
}

void MainWindow::wireMarkers(ContentWidget *view)
{
    connect(view, &ContentWidget::MarkerFiltered, markerNavBar.get(), &MarkerNavBar::OnVisibleMarkersChanged);
    connect(view->GetPlotMarkerManager(), &IPlotMarkerManager::SelectedMarker, markerNavBar.get(),
            &MarkerNavBar::OnSelectedMarker);
    // A view opens as the selected one (a recording, a filtered copy).
    if (view == selectedContentView)
        followSelectedView();
}

void MainWindow::onTypeFilter(QWidget *, Marker_t type, int)
{
    if (IPlotMarkerManager *manager = GetMarkerManager())
        manager->SetVisibilityForType(true, true, type);
}

void MainWindow::onTreeDoubleClick(QTreeWidgetItem *, int)
{
    IPlotMarkerManager *manager = GetMarkerManager();
    setMarkerCommands(manager && manager->MarkersAreLoaded());
}

void MainWindow::setMarkerGlobalVisibility(bool flag)
{
    if (IPlotMarkerManager *manager = GetMarkerManager())
        manager->SetGlobalVisibility(flag);
}

void MainWindow::OnMarkerSelected(Marker *marker)
{
    if (selectedContentView)
        selectedContentView->OnMarkerSelected(marker);
}

} // namespace pnq
