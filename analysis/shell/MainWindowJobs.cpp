// The jobs that write new recordings from an opened one: "Export Data..."
// and the filtered copies of "FIR", which open as entities of their project.
#include "analysis/shell/MainWindow.h"

#include "analysis/files/MultiFileReader.h"
#include "analysis/files/SectionLoader.h"
#include "analysis/files/export/BinaryDataWriter.h"
#include "analysis/files/export/ExportJob.h"
#include "analysis/files/export/FirFilter.h"
#include "analysis/files/export/MovedLabBook.h"
#include "analysis/files/projects/Project.h"
#include "analysis/files/projects/ProjectEntity.h"
#include "analysis/files/projects/ProjectsContainer.h"
#include "analysis/offline/FilterFIRDialog.h"
#include "analysis/offline/SelectedSamplesDialog.h"
#include "analysis/shell/FilterFolder.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/shell/SaveDialog.h"
#include "analysis/views/ContentWidget.h"
#include "analysis/views/ControlledPlot.h"
#include "common/widgets/DeferredProgress.h"
#include "common/widgets/Seam.h"
#include "common/writers/RecordingFolder.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QDir>
#include <QMdiSubWindow>

#include <algorithm>
#include <cmath>

namespace pnq {

namespace {

const char *const EmptyRangeTitle = "Export Data";
const char *const EmptyRangeText = "The selected range holds no samples.";
const char *const FirTitle = "FIR";
const QString NoCutText = QStringLiteral(
    "Every cut frequency is at or above half the recording's sampling rate (%1): no filtered copy can be made.");
const char *const StoppedCopyText = "The filtering was stopped before its end.\nNo filtered copy was made.";

} // namespace

SectionLoader *MainWindow::selectedLoader() const
{
    Project *project = ProjectsContainer::getInstance()->getSelectedProject();
    ProjectEntity *entity = project ? project->getSelectedEntity() : nullptr;
    return entity ? dynamic_cast<SectionLoader *>(entity->getModel()) : nullptr;
}

void MainWindow::exportData()
{
    SectionLoader *loader = selectedLoader();
    if (!loader || !selectedContentView)
        return;
    IMultiFileReader *reader = loader->getReader();
    ControlledPlot *plot = selectedContentView->getCurrentPlot();
    SelectedSamplesDialog range(this, reader, plot->getFirstCursorValue(), plot->getSecondCursorValue());
    if (Seam::instance().execDialog(&range) != QDialog::Accepted)
        return;

    // Whole samples inside the recording: a range past either end is cut there.
    const MfrHeader_t header = reader->getHeader();
    const double rate = header.samplingRateHz;
    const long long size = reader->getSize();
    const long long offset = std::clamp<long long>(std::llround(range.getStartTime() * rate), 0, size);
    const long long length =
        std::clamp<long long>(std::llround((range.getEndTime() - range.getStartTime()) * rate), 0, size - offset);
    if (length <= 0) {
        Seam::instance().message(this, QMessageBox::Warning, EmptyRangeTitle, EmptyRangeText);
        return;
    }

    const QString headerText = headerTextOf(reader);
    SaveDialog save(this);
    if (!save.show())
        return;

    DataWriter *writer = ExportJob::makeWriter(save.getFileType(), header);
    ::DataWriter *common = writer->writer();
    common->setFileDir(save.getDirPath());
    common->setFileName(save.getFileName());
    common->setSplitRequest(save.requestSplitting());
    common->setSplitEveryMinutes(save.splitMinutes());
    // A range's notes at their times in it; the whole recording's lab book is copied as it is.
    if (const std::optional<QString> book = movedlabbook::forExport(
            reader->getLabbookFileName(), reader->getHeaderFilePath(), offset, length, size, rate))
        writer->setLabBookText(*book);
    writer->setFirstSample(offset);
    common->setWorkingFolder(true);
    const bool started = writer->startSaving(headerText, {}, reader->getLabbookFileName(), save.requestTimeStamp());
    jobs->launch(writer, started,
                 std::make_unique<FileReaderProducer>(reader, std::vector<IMultiFileReader *>(),
                                                      std::vector<long long>{offset}, length),
                 JobRunner::ExportErrorText, started ? JobRunner::incompleteFolderText(writer) : QString(),
                 QStringLiteral("Export"));
}

void MainWindow::onFIRClicked()
{
    // One filtering job at a time: a second would replace the first one's copy.
    if (filtering)
        return;
    // Copies only into a folder this run holds: any other start may remove one it does not.
    if (!runFolder->hold()) {
        Seam::instance().message(this, QMessageBox::Warning, FirTitle,
                                 "No filtered copy can be made: " + runFolder->failure() + ".");
        return;
    }
    filterFolder = runFolder->path();
    Project *project = ProjectsContainer::getInstance()->getSelectedProject();
    SectionLoader *loader = selectedLoader();
    if (!loader)
        return;
    IMultiFileReader *reader = loader->getReader();
    // A copy through a cut that cannot low-pass the recording would equal it.
    const double rate = reader->getHeader().samplingRateHz;
    const QVector<double> &cuts = FirTable::cutFrequencies();
    if (std::none_of(cuts.begin(), cuts.end(), [rate](double cut) { return FirTable::lowPasses(cut, rate); })) {
        Seam::instance().message(this, QMessageBox::Information, FirTitle,
                                 NoCutText.arg(FirTable::cutText(FirTable::lowPassLimit(rate))));
        return;
    }
    const QString headerText = headerTextOf(reader);
    auto *writer = new BinaryDataWriter(reader->getHeader(), 0);

    FilterFIRDialog dialog(this, writer->getCutFrequencies(), rate);
    if (Seam::instance().execDialog(&dialog) != QDialog::Accepted) {
        delete writer;
        return;
    }
    ::DataWriter *common = writer->writer();
    common->setFileDir(filterFolder);
    common->setFileName(getFilteredDataName());
    common->setSplitRequest(false);
    common->setSplitEveryMinutes(0);
    writer->setCutFrequency(dialog.getFilterCutFrequencyIdx());
    filterProject = project;
    filterText = dialog.getFilterString();
    filterSourceHeaderPath = reader->getHeaderFilePath();

    const bool started = writer->startSaving(headerText, {}, reader->getLabbookFileName(), false);
    filterCopyHeader = started ? writer->getHeaderFileName() : QString();
    const QString copyFolder = started ? common->getSavePath() : QString();
    ExportJob *job = jobs->launch(writer, started, std::make_unique<FileReaderProducer>(reader),
                                  JobRunner::FilterErrorText, JobRunner::NoCopyText);
    if (!job)
        return;
    filtering = true;
    ui->actionFIR->setEnabled(false);
    // A copy cut short (a write error, the stop button) is no filtered
    // recording: it goes, and FIR is offered again once the job is over,
    // whatever box is open then. A stop is told here; a write error by the
    // job's own box.
    connect(job, &ExportJob::finished, this, [this, job, copyFolder] {
        if (job->isWhole()) {
            onLoadFilteredData();
            return;
        }
        QDir(copyFolder).removeRecursively();
        const bool stopped = !job->hasFailed();
        endFiltering();
        if (stopped) {
            // Not inside the job's signal: the box's event loop may release it.
            QMetaObject::invokeMethod(this, [this] {
                Seam::instance().message(this, QMessageBox::Information, FirTitle, StoppedCopyText);
            }, Qt::QueuedConnection);
        }
    });
}

void MainWindow::endFiltering()
{
    filtering = false;
    filterCopyHeader.clear();
    ui->actionFIR->setEnabled(ui->menuDigital_Filter->isEnabled());
}

QString MainWindow::headerTextOf(IMultiFileReader *reader) const
{
    return ExportJob::readHeaderText(copyHeaders.value(reader, reader->getHeaderFilePath()));
}

QString MainWindow::getFilteredDataName()
{
    QString name;
    do
        name = QStringLiteral("%1").arg(filteredCopyCounter++, 3, 10, QLatin1Char('0'));
    while (utils::isNameTaken(QDir(filterFolder).filePath(name)));
    return name;
}

void MainWindow::onLoadFilteredData()
{
    auto *reader = new MultiFileReader(filterCopyHeader);
    // The copy is shown under its source's path; a further export or
    // filtering still writes the copy's own header.
    reader->setHeaderFilePath(filterSourceHeaderPath);
    copyHeaders.insert(reader, filterCopyHeader);
    auto *loader = new SectionLoader(reader);
    connect(loader, &SectionLoader::onStart, ui->progressBar, &QWidget::show);
    connect(loader, &SectionLoader::onProgress, ui->progressBar,
            [bar = ui->progressBar](int percent) { setProgressDeferred(bar, percent); });
    connect(loader, &SectionLoader::procFinished, this, [this, loader] { showFilteredCopy(loader); });
    if (!loader->loadSection(0, reader->getSize()))
        showFilteredCopy(loader);
}

void MainWindow::showFilteredCopy(SectionLoader *loader)
{
    ui->progressBar->hide();
    disconnect(loader, &SectionLoader::procFinished, nullptr, nullptr);
    connect(loader, &SectionLoader::procFinished, ui->progressBar, &QWidget::hide);
    buildInTurns(loader, [this, loader](ContentWidget *view) { placeFilteredCopy(loader, view); });
}

void MainWindow::placeFilteredCopy(SectionLoader *loader, ContentWidget *view)
{
    // Its entity becomes its project's selected one below: the view is the selected view.
    selectedContentView = view;
    emit NewContent(view);
    view->setWindowTitle(view->windowTitle() + " " + filterText);
    view->setEnabled(true);
    QMdiSubWindow *sub = ui->contentWidget->addSubWindow(view);
    sub->setAttribute(Qt::WA_DeleteOnClose, false);
    sub->setMinimumSize(600, 400);
    sub->showNormal();
    drawInTurns(sub, view);
    view->installEventFilter(this);

    if (filterProject) {
        auto *entity = new ProjectEntity(filterProject, "FIR " + filterText);
        entity->setModel(loader);
        entity->setView(view);
        filterProject->addEntity(entity);
    }
    endFiltering();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Every job stops as with the stop button, its writer finishing its files.
    jobs->stopAll();
    QMainWindow::closeEvent(event);
}

} // namespace pnq
