// The main window's merge: opened recordings chosen in the merge dialog,
// checked against each other, aligned on their first cursors and written as
// one recording by an export job.
#include "analysis/shell/MainWindow.h"

#include "analysis/files/SectionLoader.h"
#include "analysis/files/export/ExportJob.h"
#include "analysis/files/export/MovedLabBook.h"
#include "analysis/files/projects/ProjectsContainer.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/shell/MergeAndExportDialog.h"
#include "analysis/shell/MergePlan.h"
#include "common/widgets/Seam.h"

namespace pnq {

namespace {

// The recording a project was opened with: its first entity's reader.
IMultiFileReader *readerOf(const Project *project)
{
    // Only the first entity is looked at. If its model is not a SectionLoader, the result is null,
    // and the merge then skips that project, or returns if it is the reference.
    const QVector<ProjectEntity *> entities = project->getEntities();
    if (entities.isEmpty())
        return nullptr;
    auto *loader = dynamic_cast<SectionLoader *>(entities.first()->getModel());
    return loader ? loader->getReader() : nullptr;
}

// A recording's lab book as the merge keeps it; no lines when it has none.
merge::LabBook labBookOf(IMultiFileReader *reader, const MfrHeader_t &header, int firstMergedChannel)
{
    merge::LabBook book;
    book.name = reader->getHeaderFilePath();
    book.channels = header.activeChannels;
    // This is the merged index of this recording's first active channel; mergedChannels adds a
    // channel's position in activeChannels to it.
    book.firstMergedChannel = firstMergedChannel;
    book.lines = movedlabbook::readLines(reader->getLabbookFileName());
    return book;
}

merge::Entry entryOf(const Project *project, IMultiFileReader *reader, const MfrHeader_t &header)
{
    merge::Entry entry;
    entry.acquisitionTime = header.acquisitionTime;
    // The first cursor is what plan uses to place this recording against the first entry.
    entry.firstCursorS = project->getCursorsPosition().first;
    entry.samples = reader->getSize();
    return entry;
}

} // namespace

void MainWindow::mergeAndExportData()
{
    const QVector<Project *> projects = ProjectsContainer::getInstance()->getAllProjects();
    QStringList names;
    for (const Project *p : projects)
        names.append(p->getName());
    // Item tags are positions in names, which follow projects, so the indexes the dialog returns
    // are indexes into projects.
    MergeAndExportDialog dialog(names, this);
    if (!dialog.show())
        return;
    const int referenceIdx = dialog.getCurrVoltSelectedIdx();
    // The value is -1 when no voltage item was accepted.
    if (referenceIdx < 0 || referenceIdx >= projects.size())
        return;
    IMultiFileReader *reference = readerOf(projects.at(referenceIdx));
    if (!reference)
        return;
    const MfrHeader_t referenceHeader = reference->getHeader();

    // Starts at the reference's count; each current-only recording adds its own.
    int currents = referenceHeader.activeChannelsNumber;
    std::vector<IMultiFileReader *> currentReaders;
    QVector<merge::Entry> entries;
    QVector<merge::LabBook> labBooks;
    // Current-only recordings take merged channels from 0 in their order, and the reference comes
    // after them. For example, recordings with 2 and 3 active channels take 0–1 and 2–4, and the
    // reference starts at 5.
    int firstChannel = 0;
    const QVector<bool> currentOnly = dialog.getCurrOnlySelectedIdx();
    // The reference is skipped here even if it was also dropped into "Current Only".
    for (int k = 0; k < projects.size() && k < currentOnly.size(); ++k) {
        IMultiFileReader *reader = currentOnly.at(k) && k != referenceIdx ? readerOf(projects.at(k)) : nullptr;
        if (!reader)
            continue;
        const MfrHeader_t header = reader->getHeader();
        // The first mismatching recording stops the whole merge, before any writer exists.
        const QString why = merge::mismatch(referenceHeader, header);
        if (!why.isEmpty()) {
            Seam::instance().message(this, QMessageBox::Critical, QStringLiteral("Error"), why);
            return;
        }
        currents += header.activeChannelsNumber;
        currentReaders.push_back(reader);
        entries.append(entryOf(projects.at(k), reader, header));
        labBooks.append(labBookOf(reader, header, firstChannel));
        firstChannel += header.activeChannelsNumber;
    }
    // Appended last, the reference has index currentReaders.size() in entries and labBooks, and
    // the other indexes match currentReaders.
    entries.append(entryOf(projects.at(referenceIdx), reference, referenceHeader));
    labBooks.append(labBookOf(reference, referenceHeader, firstChannel));

    // Offsets follow the order of entries; length is the fewest samples any recording has left
    // after its offset.
    const merge::Plan plan = merge::plan(entries, referenceHeader.samplingRateHz);
    // Nothing is written for recordings that share no instant.
    if (plan.length <= 0) {
        Seam::instance().message(this, QMessageBox::Critical, QStringLiteral("Error"),
                                 QStringLiteral("Merged projects do not overlap in time"));
        return;
    }

    pnq::DataWriter *writer = ExportJob::makeWriter(dialog.getFileType(), referenceHeader);
    ::DataWriter *common = writer->writer();
    common->setFileDir(dialog.getDirPath());
    common->setFileName(dialog.getFileName());
    common->setSplitRequest(dialog.requestSplitting());
    // A negative value becomes 0 before the unsigned conversion.
    common->setSplitEveryMinutes(unsigned(qMax(0, dialog.splitMinutes())));
    // Every merged current is recorded, not only the reference's.
    common->setChannels(merge::channels(currents), merge::channels(currents));

    // plan.latest indexes entries: below currentReaders.size() it is a current-only recording,
    // otherwise the reference. Its header text is the one the merged header is built from.
    IMultiFileReader *latest =
        plan.latest < int(currentReaders.size()) ? currentReaders.at(std::size_t(plan.latest)) : reference;
    const QString headerText =
        merge::headerText(ExportJob::readHeaderText(latest->getHeaderFilePath()), currents);
    // Every recording's notes, each at its time in the merged recording.
    const QString labBook = merge::labBook(labBooks, plan, referenceHeader.samplingRateHz);
    // The text is empty when no recording has lab book lines.
    if (!labBook.isEmpty())
        writer->setLabBookText(labBook);
    common->setWorkingFolder(true);
    const bool started = writer->startSaving(headerText, {}, QString(), false);
    jobs->launch(writer, started,
                 std::make_unique<FileReaderProducer>(reference, currentReaders, plan.offsets, plan.length),
                 JobRunner::ExportErrorText, started ? JobRunner::incompleteFolderText(writer) : QString(),
                 QStringLiteral("Merge"));
}

} // namespace pnq
