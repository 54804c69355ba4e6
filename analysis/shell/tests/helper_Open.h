#pragma once

#include "analysis/files/IMultiFileReader.h"
#include "analysis/files/Marker.h"
#include "analysis/files/MarkerStore.h"
#include "analysis/files/projects/OpenProjectDialog.h"
#include "analysis/files/tests/RecordingFixture.h"
#include "analysis/shell/MainWindow.h"
#include "analysis/views/ContentWidget.h"
#include "common/widgets/ScriptedSeam.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>

// The settings identity the program runs under.
inline void useAnalyzerIdentity()
{
    QCoreApplication::setOrganizationName("Corvida S.R.L.");
    QCoreApplication::setApplicationName("Corvida Data Analyzer");
}

// The window shown at a size of its own, once the platform shows it.
inline bool showWindow(pnq::MainWindow &window, const QSize &size)
{
    window.resize(size);
    window.show();
    return QTest::qWaitForWindowExposed(&window);
}

// Opens a recording the way the user does: "Open...", the header chosen in
// the open dialog (answered by the seam), OK, then waits for the view.
inline ContentWidget *openRecording(pnq::MainWindow &window, ScriptedSeam &seam, const QString &header)
{
    qRegisterMetaType<ContentWidget *>();
    QSignalSpy created(&window, &pnq::MainWindow::NewContent);
    window.openFile();
    const QList<OpenProjectDialog *> dialogs = window.findChildren<OpenProjectDialog *>();
    if (dialogs.isEmpty())
        return nullptr;
    OpenProjectDialog *dialog = dialogs.last();
    seam.answerFileName(header);
    dialog->on_pushButton_clicked();
    dialog->on_okBtn_accepted();
    if (created.isEmpty() && !created.wait(20000))
        return nullptr;
    return window.getSelectedContentView();
}

// A recording in a folder of the given name: four channels at 10 kHz with a
// note at 0.05 s, or without a lab book.
inline fixture::Recording writeRecording(const QString &parent, const QString &name, bool labBook = true,
                                         double rateHz = 10000, int channels = 4)
{
    fixture::Spec spec = fixture::specIn(parent);
    spec.name = name;
    spec.rateHz = rateHz;
    spec.channels = channels;
    spec.samples = 2000;
    spec.labBook = labBook;
    if (labBook)
        spec.notes.push_back(fixture::note(50, "seal ok", 2));
    return fixture::write(spec);
}

// The files below a folder whose names match the pattern, sorted.
inline QStringList filesIn(const QString &folder, const QString &pattern)
{
    QStringList out;
    QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    out.sort();
    return out;
}

// The markers of a recording as the panes list them: "seconds channel note"
// (no note for other kinds), in reading order; none without a lab book.
inline QStringList markersOf(IMultiFileReader &reader)
{
    QStringList out;
    if (!reader.GetMarkerStore())
        return out;
    for (const Marker *m : reader.GetMarkerStore()->GetAllMarker()) {
        const auto *note = dynamic_cast<const IMarker_Note *>(m);
        out << QString("%1 %2 %3")
                   .arg(m->GetRelativeSeconds())
                   .arg(m->GetChannel())
                   .arg(note ? note->GetNote() : QString());
    }
    return out;
}
