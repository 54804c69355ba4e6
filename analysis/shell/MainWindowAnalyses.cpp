// The Analysis menu's commands, each opening an analysis window over a range
// of the selected recording, and the re-opening of a saved analysis file.
#include "analysis/shell/MainWindow.h"

#include "analysis/files/SectionLoader.h"
#include "analysis/offline/EventDetectView.h"
#include "analysis/offline/FFTView.h"
#include "analysis/offline/HistogramView.h"
#include "analysis/offline/SelectedSamplesDialog.h"
#include "analysis/offline/iv/IVGraphView.h"
#include "analysis/offline/reopen/AnalysisParser.h"
#include "analysis/offline/reopen/SavedFields.h"
#include "analysis/offline/stepview/CurrentStepView.h"
#include "analysis/views/ContentWidget.h"
#include "analysis/views/ControlledPlot.h"
#include "common/widgets/Seam.h"
#include "ui_MainWindow.h"

#include <QDir>
#include <QFile>
#include <QTextStream>

namespace pnq {

namespace {

template <typename View> AnalysisWidget *windowOver(IMultiFileReader *reader, double start, double end)
{
    return new View(reader, start, end);
}

// Each command opens a new window and nothing comes back to a closed one: it
// goes when closed, with its results and plots (a run still going stops first).
void showOwnWindow(AnalysisWidget *window)
{
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

} // namespace

void MainWindow::connectAnalysisCommands()
{
    connect(ui->actionHistogram, &QAction::triggered, this, &MainWindow::onHistogramButtonClicked);
    connect(ui->actionEvent_Detection, &QAction::triggered, this, &MainWindow::onEventDetectionClicked);
    connect(ui->actionFFT, &QAction::triggered, this, &MainWindow::onFFTClicked);
    connect(ui->actionI_V_Graph, &QAction::triggered, this, &MainWindow::onIVClicked);
    connect(ui->actionCurrent_Step_Detection, &QAction::triggered, this, &MainWindow::onCurrentStepClicked);
    connect(ui->actionOpen_Analysis, &QAction::triggered, this, &MainWindow::onOpenAnalysis);
}

void MainWindow::openAnalysisWindow(const std::function<AnalysisWidget *(IMultiFileReader *, double, double)> &make)
{
    SectionLoader *loader = selectedLoader();
    if (!loader)
        return;
    IMultiFileReader *reader = loader->getReader();
    double first = 0;
    double second = 0;
    if (selectedContentView) {
        first = selectedContentView->getCurrentPlot()->getFirstCursorValue();
        second = selectedContentView->getCurrentPlot()->getSecondCursorValue();
    }
    SelectedSamplesDialog dialog(this, reader, first, second);
    if (Seam::instance().execDialog(&dialog) != QDialog::Accepted)
        return;
    // No parent: the window outlives the recording's view.
    showOwnWindow(make(reader, dialog.getStartTime(), dialog.getEndTime()));
}

void MainWindow::onHistogramButtonClicked()
{
    openAnalysisWindow(&windowOver<HistogramView>);
}

void MainWindow::onFFTClicked()
{
    openAnalysisWindow(&windowOver<FFTView>);
}

void MainWindow::onEventDetectionClicked()
{
    openAnalysisWindow(&windowOver<EventDetectView>);
}

void MainWindow::onIVClicked()
{
    openAnalysisWindow(&windowOver<IVGraphView>);
}

void MainWindow::onCurrentStepClicked()
{
    openAnalysisWindow(&windowOver<CurrentStepView>);
}

void MainWindow::onOpenAnalysis()
{
    Seam &seam = Seam::instance();
    const QString name =
        seam.openFileName(this, QStringLiteral("Open Analysis"), QDir::homePath(), QStringLiteral("Analysis File (*.csv)"));
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        seam.message(this, QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("Unable to open file"));
        return;
    }
    QTextStream in(&file);
    QStringList fields;
    AnalysisWidget *window = nullptr;
    if (readSavedFields(in, &fields)) {
        AnalysisParser parser;
        window = parser.fromFile(&fields);
    }
    // A body that cannot be read whole is no more use than a wrong first line.
    if (!window) {
        seam.message(this, QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("File with wrong syntax"));
        return;
    }
    showOwnWindow(window);
}

} // namespace pnq
