/*
 * Runs one analysis view's consumer on the device's packet manager and keeps its five buttons in
 * step with it. A start asks the subclass for a consumer. It then swaps out the previous consumer
 * once that one's worker has left, starts the new one, lists it with the manager and starts the
 * one-second redraw timer. A stop unlists the consumer and stops the timer but keeps the pointer,
 * so the next start or the destructor can free it. Rate and range changes restart a running view
 * through the virtual onStop() and onStart(), and export goes through utils::saveAnalysis.
 */
#include "acquisition/analyses/AnalysisController.h"

#include "common/analysis/AnalysisExport.h"
#include "common/pipeline/SeamClock.h"

#include <QDebug>
#include <QIcon>
#include <QPushButton>
#include <QTextStream>

namespace {

// Made without a parent; the destructor frees only the buttons that no view has placed in a
// layout.
QPushButton *makeButton(const QString &icon, const QString &toolTip)
{
    auto *button = new QPushButton();
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(30, 30));
    button->setFixedSize(32, 32);
    button->setToolTip(toolTip);
    return button;
}

} // namespace

AnalysisController::AnalysisController(DeviceManager *manager, QWidget *parent)
    : QWidget(parent), manager(manager)
{
    setMinimumHeight(300);
    viewTimer.setInterval(RefreshMs);

    startButton = makeButton(QStringLiteral(":/imgs/analysis start.png"), QStringLiteral("Start analysis"));
    stopButton = makeButton(QStringLiteral(":/imgs/analysis stop.png"), QStringLiteral("Stop analysis"));
    resetButton = makeButton(QStringLiteral(":/imgs/analysis reset.png"), QStringLiteral("Reset analysis results"));
    exportButton = makeButton(QStringLiteral(":/imgs/analysis export.png"), QStringLiteral("Export analysis results"));
    labBookButton = makeButton(QStringLiteral(":/imgs/analysis labbook.png"),
                               QStringLiteral("Copy analysis results to labbook"));
    stopButton->setEnabled(false);
    resetButton->setEnabled(false);
    exportButton->setEnabled(false);
    labBookButton->setEnabled(false);
    labBookButton->hide();

    // The order matters: the buttons change state before onStart() runs, and
    // a refused start puts them back.
    connect(startButton, &QPushButton::clicked, startButton, &QPushButton::setEnabled);
    // A plain button's clicked() carries false, so setEnabled(false) greys Start and
    // setDisabled(false) enables Export, Stop and Reset.
    connect(startButton, &QPushButton::clicked, exportButton, &QPushButton::setDisabled);
    connect(startButton, &QPushButton::clicked, stopButton, &QPushButton::setDisabled);
    connect(startButton, &QPushButton::clicked, resetButton, &QPushButton::setDisabled);
    connect(startButton, &QPushButton::clicked, this, &AnalysisController::onStart);
    connect(startButton, &QPushButton::clicked, labBookButton, &QPushButton::setDisabled);
    connect(exportButton, &QPushButton::clicked, this, &AnalysisController::onSave);
    connect(stopButton, &QPushButton::clicked, this, &AnalysisController::onStop);
    // onStop() runs first, then the same false argument greys Stop and enables Start.
    connect(stopButton, &QPushButton::clicked, stopButton, &QPushButton::setEnabled);
    connect(stopButton, &QPushButton::clicked, startButton, &QPushButton::setDisabled);
    connect(resetButton, &QPushButton::clicked, this, &AnalysisController::reset);
    connect(labBookButton, &QPushButton::clicked, this, &AnalysisController::onLabBookClicked);
    connect(&viewTimer, &QTimer::timeout, this, &AnalysisController::updateView);
}

AnalysisController::~AnalysisController()
{
    // Waits before anything is deleted, since the worker may still be inside a batch.
    waitForConsumer();
    // A listed consumer is the manager's, which deletes it later.
    if (!running)
        delete consumer;
    // A button that a view put in its layout has that view as parent and goes with it; the others
    // are still parentless and are freed here.
    for (QPushButton *button : {startButton, exportButton, stopButton, resetButton, labBookButton}) {
        if (!button->parent())
            delete button;
    }
}

void AnalysisController::waitForConsumer()
{
    if (!consumer)
        return;
    // Only a running consumer gets stop(); onStop() has already unlisted a stopped one, and in
    // both cases the wait covers a batch still in progress.
    if (running)
        consumer->stop();
    consumer->waitForWorker();
}

QString AnalysisController::getCsvResult()
{
    return QString();
}

QString AnalysisController::getTag()
{
    return QStringLiteral("Analysis");
}

void AnalysisController::onLabBookClicked()
{
    qInfo().noquote() << "No labbook event associated";
}

void AnalysisController::onSamplingRateChanged(double, double osrSamplingRate)
{
    // Stopped: only the stored rate changes, and the next start uses it.
    if (!running) {
        samplingRate = osrSamplingRate;
        return;
    }
    // Running: a full restart through the virtual onStop() and onStart(), so subclasses' overrides
    // run too.
    onStop();
    samplingRate = osrSamplingRate;
    // Gives the stopped worker time to leave its loop.
    SeamClock::instance().sleepMs(RestartPauseMs);
    onStart();
}

void AnalysisController::setRange(CurrentRange_t range)
{
    currentRange = range;
    // reset() restarts a running view so the new range takes effect; a stopped view is only
    // redrawn.
    reset();
}

void AnalysisController::setLabbookActive(bool active)
{
    // Showing a parentless button would open it as a top-level window, so only a placed button
    // follows the lab-book state.
    if (labBookButton->parentWidget())
        labBookButton->setVisible(active);
}

void AnalysisController::onStart()
{
    // The subclass may return the consumer already held, which is then simply restarted.
    ContentConsumer<DataPacket> *next = getNewConsumerInstance();
    if (!next) {
        // Null refuses the start, and the buttons go back to the stopped state that the click
        // handlers had changed.
        stopButton->setEnabled(false);
        exportButton->setEnabled(false);
        startButton->setEnabled(true);
        return;
    }
    if (next != consumer) {
        // Removed and stopped by the last stop; its worker may still be leaving.
        if (consumer) {
            consumer->waitForWorker();
            delete consumer;
        }
        consumer = next;
    }
    consumer->start();
    manager->addConsumer(consumer);
    viewTimer.start();
    running = true;
    updateView();
}

void AnalysisController::onStop()
{
    // The consumer pointer is kept, and the next onStart() or the destructor frees it.
    if (consumer)
        manager->removeConsumer(consumer);
    viewTimer.stop();
    running = false;
    updateView();
}

void AnalysisController::reset()
{
    if (running) {
        onStop();
        onStart();
    }
    updateView();
}

void AnalysisController::saveCSV(QTextStream &stream, QString body)
{
    utils::writeAnalysisCsv(stream, csvSeparator, getTag(), body);
}

void AnalysisController::onSave()
{
    const AnalysisExportTexts texts{QStringLiteral("TWK3"), QStringLiteral("/TWK/Analysis/"),
                                    QStringLiteral("TWK - select directory"), QStringLiteral("Corvida Data Reader")};
    // The callback sets the chosen separator before building the body, because a subclass's
    // getCsvResult() reads it through getCsvSeparator().
    utils::saveAnalysis(this, texts, getTag(), [this](const QString &separator) {
        setCsvSeparator(separator);
        return getCsvResult();
    });
}
