#pragma once

#include "acquisition/shell/driver/ProcessMeter.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class MainWindow;
class PlotLayoutCounter;
class SimulatedAmplifier;

// Drives the acquisition program through its own window, as a user would:
// picks an amplifier and connects it, chooses the sampling rate, records with
// stored settings and starts analyses with their Start buttons. Two uses:
//   hold     connect, start one recording and leave the program running (a
//            test then ends it from outside);
//   measure  a series of steps, each set up, left to settle and measured:
//            process CPU over wall time, the threads that used it, every loss
//            counter, and what each recording holds against the packets
//            made between its start and stop. The simulated amplifier's own
//            CPU share is given apart: hardware stands in for it.
// Lines for the caller start with "@@ ".
class ScriptedRun : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString device = QStringLiteral("CZenob0016");
        QString rate = QStringLiteral("200 kHz");
        // hold
        QString record;   // "dat", "csv" or "abf"
        QString folder;   // recordings go here
        QString note;     // typed into the lab book once the recording runs
        QString screenshot; // the window once connected, as a picture
        // measure
        QStringList steps; // empty: hold
        double settleSeconds = 3;
        double measureSeconds = 10;
        int runs = 1;
    };

    // The steps a measure knows, in their order.
    static const QStringList &knownSteps();
    // Reads the options; false, with the reason, when one is not understood.
    static bool parse(const QStringList &arguments, Options *options, QString *why);

    ScriptedRun(MainWindow &window, Options options);
    ~ScriptedRun() override;

    // Runs the script from the event loop; closes the window at the end of a
    // measure, or when something fails (exit code 2 then).
    void begin();

private:
    struct Counters;

    bool connectDevice();
    bool chooseRate();
    bool startRecording(const QString &format);
    // Stops the running recording; false when it did not hold what was made.
    bool stopRecording();
    bool clickAnalyses(const QString &tooltip);
    void measureStep(const QString &step, int run);
    Counters counters() const;
    void fail(const QString &why);

    static void say(const QString &line);
    static bool waitFor(const std::function<bool()> &done, int ms);

    MainWindow &window;
    Options options;
    bool failed = false;
    PlotLayoutCounter *layoutCounter = nullptr;
    std::atomic<quint64> syncLosses{0};
    // Of the last recording, taken when it stopped.
    quint64 recordedSamples = 0;
    quint64 decodedPackets = 0;
    // What the program says the recording lacks, and the truth: the
    // recording's time, what the simulated amplifier dropped meanwhile.
    quint64 leftOut = 0;
    bool leftOutAtLeast = false;
    QElapsedTimer recordingClock;
    double recordingSeconds = 0;
    quint64 chipDroppedAtStart = 0;
    qint64 sampledAtStart = -1;
    mutable std::shared_ptr<SimulatedAmplifier> simulated;
    bool endedByProgram = false;
    QString writerError;
};
