#pragma once

#include "acquisition/config/Config.h"
#include "common/pipeline/ContentConsumer.h"
#include "common/pipeline/DataPacket.h"
#include "common/pipeline/ProducerConsumerManager.h"

#include <QString>
#include <QTimer>
#include <QWidget>

class LabBookEvent;
class QPushButton;
class QTextStream;

// Base of every live analysis view: the start, stop, reset, export and
// lab-book buttons (made without a parent: each view places them), the run of
// the view's consumer on the device's packet manager between a start and a
// stop, a redraw every second while running, a restart when the sampling rate
// or the current range changes, and the CSV export of the view's results.
//
// Ownership of the consumer: the manager's while it is listed, otherwise this
// controller's, which deletes it at the next start or at its own end.
// Everything here runs on the GUI thread; nothing in the destructor takes the
// manager's list lock, which the manager holds while a disconnect tears the
// views down.
class AnalysisController : public QWidget
{
    Q_OBJECT

public:
    static constexpr int RefreshMs = 1000;
    static constexpr int RestartPauseMs = 100;

    explicit AnalysisController(DeviceManager *manager, QWidget *parent = nullptr);
    ~AnalysisController() override;

    // The CSV body of the view; empty by default.
    virtual QString getCsvResult();
    // Names the view in the CSV envelope and as the default file name.
    virtual QString getTag();
    // A new consumer for the next run, or null to refuse the start.
    virtual ContentConsumer<DataPacket> *getNewConsumerInstance() = 0;

    void setCsvSeparator(const QString &separator) { csvSeparator = separator; }
    QString getCsvSeparator() const { return csvSeparator; }
    // The envelope line ("Analysis", separator, tag), then the body unchanged.
    void saveCSV(QTextStream &stream, QString body);

    bool isRunning() const { return running; }
    double getSamplingRate() const { return samplingRate; }
    CurrentRange_t getRange() const { return currentRange; }

public slots:
    virtual void onSamplingRateChanged(double baseSamplingRate, double osrSamplingRate);
    virtual void setRange(CurrentRange_t range);
    virtual void setLabbookActive(bool active);
    virtual void onStart();
    virtual void onStop();
    virtual void reset();
    virtual void onSave();
    virtual void updateView() = 0;
    virtual void onChannelChanged(int channel) = 0;
    virtual void onLabBookClicked();

signals:
    void labBookEvent(LabBookEvent *event);

protected:
    // Stops a running consumer and waits until its worker has left its last
    // batch. Before anything its worker uses goes (the analysis, the view).
    void waitForConsumer();

    DeviceManager *const manager;
    ContentConsumer<DataPacket> *consumer = nullptr;
    QTimer viewTimer;
    double samplingRate = 1000.0;
    CurrentRange_t currentRange;
    bool running = false;

    QPushButton *startButton;
    QPushButton *exportButton;
    QPushButton *stopButton;
    QPushButton *resetButton;
    QPushButton *labBookButton;

private:
    QString csvSeparator = QStringLiteral(";");
};
