#include "acquisition/analyses/AnalysisController.h"

#include "common/analysis/AnalysisExportDialog.h"
#include "common/widgets/Seam.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QPushButton>
#include <QTextStream>

namespace {

QPushButton *makeButton(const QString &icon, const QString &toolTip)
{
    auto *button = new QPushButton();
    button->setIcon(QIcon(icon));
    button->setIconSize(QSize(30, 30));
    button->setFixedSize(32, 32);
    button->setToolTip(toolTip);
    return button;
}

const char *const OpenFailed = "Cannot open the file for writing";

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
    connect(startButton, &QPushButton::clicked, exportButton, &QPushButton::setDisabled);
    connect(startButton, &QPushButton::clicked, stopButton, &QPushButton::setDisabled);
    connect(startButton, &QPushButton::clicked, resetButton, &QPushButton::setDisabled);
    connect(startButton, &QPushButton::clicked, this, &AnalysisController::onStart);
    connect(startButton, &QPushButton::clicked, labBookButton, &QPushButton::setDisabled);
    connect(exportButton, &QPushButton::clicked, this, &AnalysisController::onSave);
    connect(stopButton, &QPushButton::clicked, this, &AnalysisController::onStop);
    connect(stopButton, &QPushButton::clicked, stopButton, &QPushButton::setEnabled);
    connect(stopButton, &QPushButton::clicked, startButton, &QPushButton::setDisabled);
    connect(resetButton, &QPushButton::clicked, this, &AnalysisController::reset);
    connect(labBookButton, &QPushButton::clicked, this, &AnalysisController::onLabBookClicked);
    connect(&viewTimer, &QTimer::timeout, this, &AnalysisController::updateView);
}

AnalysisController::~AnalysisController()
{
    waitForConsumer();
    // A listed consumer is the manager's, which deletes it later.
    if (!running)
        delete consumer;
    for (QPushButton *button : {startButton, exportButton, stopButton, resetButton, labBookButton}) {
        if (!button->parent())
            delete button;
    }
}

void AnalysisController::waitForConsumer()
{
    if (!consumer)
        return;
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
    if (!running) {
        samplingRate = osrSamplingRate;
        return;
    }
    onStop();
    samplingRate = osrSamplingRate;
    // Gives the stopped worker time to leave its loop.
    SeamClock::instance().sleepMs(RestartPauseMs);
    onStart();
}

void AnalysisController::setRange(CurrentRange_t range)
{
    currentRange = range;
    reset();
}

void AnalysisController::setLabbookActive(bool active)
{
    if (labBookButton->parentWidget())
        labBookButton->setVisible(active);
}

void AnalysisController::onStart()
{
    ContentConsumer<DataPacket> *next = getNewConsumerInstance();
    if (!next) {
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
    stream << "Analysis" << csvSeparator << getTag() << "\n" << body;
}

void AnalysisController::showError(const QString &text)
{
    Seam::instance().message(this, QMessageBox::Critical, QStringLiteral("Corvida Data Reader"), text,
                             QMessageBox::Ok);
}

void AnalysisController::onSave()
{
    auto *dialog = new AnalysisExportDialog(getTag(), QStringLiteral("TWK3"), QStringLiteral("/TWK/Analysis/"),
                                            QStringLiteral("TWK - select directory"), this);
    if (Seam::instance().execDialog(dialog) != QDialog::Accepted) {
        delete dialog;
        return;
    }
    setCsvSeparator(dialog->getSeparator());
    const QString folder = dialog->dirPath();
    QFile file(folder + dialog->fileName() + ".csv");
    const QString body = getCsvResult();

    const auto write = [&] {
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        saveCSV(stream, body);
    };

    if (file.exists()) {
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            showError(OpenFailed);
        } else {
            const int choice = Seam::instance().choice(
                nullptr, QMessageBox::NoIcon, QString(), QStringLiteral("The file already exists\nWhat do you want to do?"),
                {QStringLiteral("Overwrite"), QStringLiteral("Append"), QStringLiteral("Do not save")});
            if (choice == 0) {
                file.close();
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    write();
                else
                    showError(OpenFailed);
            } else if (choice == 1) {
                write();
            }
            file.close();
        }
    } else if (!QDir().mkpath(folder)) {
        showError("Unable to write to dir " + folder);
    } else if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        write();
        file.close();
    } else {
        showError(OpenFailed);
    }
    delete dialog;
}
