/*
 * Carries out the scripted drive of the main window. parse() turns command-line pairs into
 * Options. The constructor installs a layout-pass counter and a message handler that counts loss
 * log lines. begin() connects the named device and picks the rate, then either holds a recording
 * or runs each measure step the requested number of times. Each step may start a recording and the
 * analyses, waits out a settle time, brackets the measure time with Counters and ProcessMeter
 * readings, stops what it started and reports the differences. All waits pump the event loop
 * through waitFor, and fail() sets failed, which ends every later run.
 */
#include "acquisition/shell/driver/ScriptedRun.h"

#include "acquisition/analyses/AnalysisTab.h"
#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/inputs/RadioWidget.h"
#include "acquisition/device/FtdiDevice.h"
#include "acquisition/device/simulator/SimulatedUsbBus.h"
#include "acquisition/display/PlotLayoutCounter.h"
#include "acquisition/display/PlotTab.h"
#include "acquisition/recording/LabBookView.h"
#include "acquisition/shell/DeviceConfigModel.h"
#include "acquisition/shell/DeviceConfigView.h"
#include "acquisition/shell/MainWindow.h"
#include "common/pipeline/SeamClock.h"
#include "common/writers/DataWriter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QEvent>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>

#include <cstdio>
#include <unistd.h>

namespace {

// Log lines that tell of packets not delivered somewhere, counted as they pass.
const char *const LossTexts[] = {"buffer full", "batches replaced", "batches dropped",
                                 "cannot keep up", "without its last"};
// Atomic because a message handler is called on whichever thread logs.
std::atomic<quint64> lossLines{0};
// The handler installed before countingHandler; each message is passed on to it, so normal logging
// goes on.
QtMessageHandler forward = nullptr;

// Each loss text found in the line adds one to the count.
void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    for (const char *loss : LossTexts)
        if (text.contains(QLatin1String(loss)))
            lossLines.fetch_add(1);
    if (forward)
        forward(type, context, text);
}

// The analyses' start and stop buttons are found by these tooltips.
const char *const StartTip = "Start analysis";
const char *const StopTip = "Stop analysis";
// Tab titles of the analysis pages that clickAnalyses visits, in this order.
const QStringList Analyses = {"RC estimation", "Histogram", "FFT", "Noise"};

} // namespace

// A snapshot of the load and loss counters; measureStep takes one just before and one just after
// the measure window and reports the differences.
struct ScriptedRun::Counters
{
    double simulatedSeconds = 0;
    quint64 ringRefused = 0;
    quint64 chipDropped = 0;
    // The instant the simulated amplifier's own clock has reached (-1: none).
    qint64 sampled = -1;
    quint64 syncLosses = 0;
    qint64 outageLosses = 0;
    quint64 lossLines = 0;
    quint64 layoutPasses = 0;
};

const QStringList &ScriptedRun::knownSteps()
{
    static const QStringList steps = {"display", "dat", "analyses-dat", "analyses-csv", "analyses-abf"};
    return steps;
}

// Each argument must be a known option followed by its value, and a repeated option keeps its last
// value. Numbers are checked only after all pairs are read, in the order settle, seconds, runs.
bool ScriptedRun::parse(const QStringList &arguments, Options *o, QString *why)
{
    QString record, steps, settle, seconds, runs;
    const QMap<QString, QString *> texts = {{"--device", &o->device},   {"--rate", &o->rate},
                                            {"--folder", &o->folder},   {"--screenshot", &o->screenshot},
                                            {"--record", &record},      {"--measure", &steps},
                                            {"--settle", &settle},      {"--seconds", &seconds},
                                            {"--runs", &runs},          {"--note", &o->note}};
    for (int i = 0; i < arguments.size(); ++i) {
        // texts.value gives nullptr for an unknown option, which also catches a value given
        // without its option.
        QString *target = texts.value(arguments[i]);
        if (!target) {
            *why = "unknown option " + arguments[i];
            return false;
        }
        if (i + 1 >= arguments.size()) {
            *why = arguments[i] + " needs a value";
            return false;
        }
        *target = arguments[++i];
    }
    auto number = [why](const QString &text, const char *option, double least, double *out) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        // !(v >= least) also rejects NaN, since every comparison with it is false.
        if (!ok || !(v >= least)) {
            *why = QString("%1 needs a number of %2 or more").arg(option).arg(least);
            return false;
        }
        *out = v;
        return true;
    };
    // Runs are read as a double starting from the default and then truncated: --runs 2.7 gives 2
    // runs.
    double count = o->runs;
    if ((!settle.isEmpty() && !number(settle, "--settle", 0, &o->settleSeconds))
        || (!seconds.isEmpty() && !number(seconds, "--seconds", 0.1, &o->measureSeconds))
        || (!runs.isEmpty() && !number(runs, "--runs", 1, &count)))
        return false;
    o->runs = int(count);
    if (!record.isEmpty() && !QStringList({"dat", "csv", "abf"}).contains(record)) {
        *why = "--record is dat, csv or abf";
        return false;
    }
    o->record = record;
    if (!steps.isEmpty())
        o->steps = steps == "all" ? knownSteps() : steps.split(',', Qt::SkipEmptyParts);
    for (const QString &s : qAsConst(o->steps))
        if (!knownSteps().contains(s)) {
            *why = "unknown step " + s + " (known: " + knownSteps().join(", ") + ")";
            return false;
        }
    // A screenshot alone is enough work: begin then closes the window after taking it.
    if (o->steps.isEmpty() && o->record.isEmpty() && o->screenshot.isEmpty()) {
        *why = "nothing to do: give --measure, --record or --screenshot";
        return false;
    }
    return true;
}

ScriptedRun::ScriptedRun(MainWindow &window, Options options)
    : QObject(&window), window(window), options(std::move(options))
{
    // Parented to this run, so it is deleted with it; as an application event filter it sees the
    // events of every object.
    layoutCounter = new PlotLayoutCounter;
    layoutCounter->setParent(this);
    QCoreApplication::instance()->installEventFilter(layoutCounter);
    // The previous handler is kept in forward, so countingHandler can pass messages on and the
    // destructor can put it back.
    forward = qInstallMessageHandler(countingHandler);
}

ScriptedRun::~ScriptedRun()
{
    qInstallMessageHandler(forward);
    forward = nullptr;
}

void ScriptedRun::say(const QString &line)
{
    const QByteArray bytes = ("@@ " + line + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// Alternates event processing of up to 20 ms with a 5 ms SeamClock wait until done holds. With a
// done that is always false, it just pumps events for ms milliseconds; this is how the settle and
// measure windows are timed. The deadline is checked only between rounds.
bool ScriptedRun::waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        SeamClock::instance().waitMs(5);
    }
    return true;
}

void ScriptedRun::fail(const QString &why)
{
    say("failed: " + why);
    failed = true;
    // exit(2) only makes the event loop return; the caller still goes back through its own false
    // path, and failed stops later runs.
    QCoreApplication::exit(2);
}

void ScriptedRun::begin()
{
    say(QString("window %1x%2").arg(window.width()).arg(window.height()));
    if (!connectDevice() || !chooseRate())
        return;
    const DeviceConnection *c = window.getConnection();
    say(QString("connected %1 at %2 Hz, plot tab %3x%4")
            .arg(options.device)
            .arg(window.getModel()->getFrequency())
            .arg(c->plotTab->width())
            .arg(c->plotTab->height()));
    if (!options.screenshot.isEmpty()) {
        // Lets the window lay out and paint for a second before it is grabbed.
        waitFor([] { return false; }, 1000);
        say((window.grab().save(options.screenshot) ? "screenshot " : "screenshot failed: ") + options.screenshot);
    }
    if (options.steps.isEmpty()) {
        if (options.record.isEmpty())
            window.close();
        else if (startRecording(options.record)) {
            say("recording " + window.getRecordingWriter()->getSavePath());
            if (!options.note.isEmpty()) {
                LabBookView *book = window.getConnection()->labBookView;
                // At a slow rate the first averages come a while after the start;
                // a note typed before them would carry none.
                if (!waitFor([book] { return book->hasAverages(); }, 30000))
                    say("note typed without averages");
                book->noteEdit()->setText(options.note);
                book->on_saveLabelBtn_clicked();
                say("noted");
            }
        }
        return; // a recording runs on until the program is ended from outside
    }
    // The system's load average is printed first, so a measure can be judged against other load on
    // the machine.
    say(QString("load average %1").arg([] {
        QFile f("/proc/loadavg");
        return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readLine()).trimmed() : QString("?");
    }()));
    // Steps run in the order given, each repeated runs times; once failed is set, the inner
    // condition skips every remaining run of this and later steps.
    for (const QString &step : qAsConst(options.steps))
        for (int run = 1; run <= options.runs && !failed; ++run)
            measureStep(step, run);
    if (!failed)
        window.close();
}

bool ScriptedRun::connectDevice()
{
    DeviceConfigModel *model = window.getModel();
    int index = -1;
    // Waits up to 60 s for the device to be detected; if the name appears twice, the last index
    // wins.
    const bool found = waitFor(
        [&] {
            const QList<Device *> devices = model->getDevices();
            for (int i = 0; i < devices.size(); ++i)
                if (devices[i] && devices[i]->getName() == options.device)
                    index = i;
            return index >= 0;
        },
        60000);
    if (!found) {
        fail("no amplifier " + options.device + " detected");
        return false;
    }
    // Selects and connects through the device view's own widgets, found by object name, as a
    // user's click would.
    window.getDeviceView()->findChild<QComboBox *>("deviceListComboBox")->setCurrentIndex(index);
    window.getDeviceView()->findChild<QPushButton *>("connectBtn")->click();
    if (!waitFor([&] { return window.getConnection() != nullptr; }, 20000)) {
        fail("the connection did not come up");
        return false;
    }
    // A direct connection counts on whichever thread emits outOfSync, which is why syncLosses is
    // atomic.
    connect(window.getConnection()->device, &Device::outOfSync, this, [this] { syncLosses.fetch_add(1); },
            Qt::DirectConnection);
    return true;
}

bool ScriptedRun::chooseRate()
{
    const DeviceConnection *c = window.getConnection();
    // A choice of the sampling-rate group (a filter may carry the same name).
    RadioWidget *choice = nullptr;
    // Of several matching radios, the last one found is taken.
    for (RadioWidget *b : c->settingsDock->findChildren<RadioWidget *>())
        if (b->text() == options.rate && b->hasSamplingRate())
            choice = b;
    if (!choice) {
        fail("no sampling rate " + options.rate);
        return false;
    }
    if (!choice->isChecked())
        choice->click();
    // Needs both the radio checked and a positive frequency from the model, so a radio that was
    // already checked still has to show a rate.
    if (!waitFor([&] { return choice->isChecked() && window.getModel()->getFrequency() > 0; }, 10000)) {
        fail("the rate " + options.rate + " was not taken");
        return false;
    }
    // A further 1.5 s lets the stream run at the new rate before anything is measured.
    waitFor([] { return false; }, 1500);
    return true;
}

bool ScriptedRun::startRecording(const QString &format)
{
    const QString folder = options.folder.isEmpty() ? QDir::tempPath() + "/twk3-measure" : options.folder;
    QDir().mkpath(folder);
    // Stores the folder, name, format index (dat 0, csv 1, abf 2) and turns off splitting and
    // stop-after, synced before the quick save below starts the recording.
    QSettings settings;
    settings.setValue("dirPath", QDir(folder).absolutePath() + "/");
    settings.setValue("name", format + "_run");
    settings.setValue("format", format == "csv" ? 1 : format == "abf" ? 2 : 0);
    settings.setValue("chkSplit", false);
    settings.setValue("chkStopAfter", false);
    settings.sync();
    // Baselines for the chip drops and the amplifier's clock are taken before the save, so they
    // cover the whole recording.
    const Counters atStart = counters();
    chipDroppedAtStart = atStart.chipDropped;
    sampledAtStart = atStart.sampled;
    recordingClock.start();
    window.getDeviceView()->onQuickSaveClicked();
    if (!window.getModel()->isRecording() || !window.getRecordingWriter()) {
        fail("the " + format + " recording did not start");
        return false;
    }
    DataWriter *writer = window.getRecordingWriter();
    DeviceConfigModel *model = window.getModel();
    writerError.clear();
    connect(writer, &DataWriter::errorSaving, this, [this](const QString &message) { writerError = message; });
    // The connection lives on the heap so the lambda can disconnect itself after its first call;
    // only the stop of this recording fills the figures.
    QMetaObject::Connection *stopped = new QMetaObject::Connection;
    *stopped = connect(model, &DeviceConfigModel::recordingStop, this, [this, writer, model, stopped] {
        recordedSamples = writer->getWrittenSamples();
        decodedPackets = model->recordingUntil() - model->recordingFrom();
        leftOut = model->recordingLeftOut();
        leftOutAtLeast = model->recordingLeftOutAtLeast();
        disconnect(*stopped);
        delete stopped;
    });
    return true;
}

bool ScriptedRun::stopRecording()
{
    // The program may have ended the recording itself (a writer that fell
    // behind): a loss of this step, reported with it, not a failure of the run.
    QCoreApplication::processEvents();
    endedByProgram = !window.getModel()->isRecording();
    // The recording's time by the amplifier's own clock, as the program counts it.
    const qint64 sampledAtStop = counters().sampled;
    const double rate = window.getModel()->getFrequency();
    // Uses the amplifier's clock when both instants are known: 2,000,000 instants at 200000 Hz
    // give 10 s. Otherwise it uses the wall time since the start.
    recordingSeconds = sampledAtStart >= 0 && sampledAtStop >= 0 && rate > 0
                           ? double(sampledAtStop - sampledAtStart) / rate
                           : double(recordingClock.elapsed()) / 1000.0;
    // The same call started the recording and stops it here; it is skipped when the program has
    // already ended it.
    if (!endedByProgram)
        window.getDeviceView()->onQuickSaveClicked();
    if (window.getModel()->isRecording()) {
        fail("the recording did not stop");
        return false;
    }
    // Whole: nothing left out by the program's own count.
    return recordedSamples == decodedPackets && leftOut == 0;
}

bool ScriptedRun::clickAnalyses(const QString &tooltip)
{
    const DeviceConnection *c = window.getConnection();
    QTabWidget *tabs = c->analysisTab->tabWidget();
    // Each analysis tab is found by its title and its button by tooltip. A missing tab or button
    // fails the run, while a disabled button is only noted and the loop goes on.
    for (const QString &name : Analyses) {
        QWidget *page = nullptr;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->tabText(i) == name)
                page = tabs->widget(i);
        QPushButton *button = nullptr;
        if (page)
            for (QPushButton *b : page->findChildren<QPushButton *>())
                if (b->toolTip() == tooltip)
                    button = b;
        if (!button) {
            fail("no button \"" + tooltip + "\" on the analysis " + name);
            return false;
        }
        if (button->isEnabled())
            button->click();
        else
            say("note: \"" + tooltip + "\" of " + name + " is disabled");
    }
    return true;
}

ScriptedRun::Counters ScriptedRun::counters() const
{
    Counters k;
    const DeviceConnection *c = window.getConnection();
    // Looked up once: the bus's lock may be held by a starved reader.
    if (!simulated)
        simulated = SimulatedUsbBus::defaultBus().amplifier(options.device);
    // Without a simulated amplifier of that name, the simulated figures stay 0 and sampled stays
    // -1; stopRecording then falls back to the wall clock.
    if (const std::shared_ptr<SimulatedAmplifier> &a = simulated) {
        k.simulatedSeconds = double(a->productionCpuNs()) * 1e-9;
        k.chipDropped = quint64(a->droppedInstants());
        // The instant due at the bus clock's present time, from which recordingSeconds is derived.
        k.sampled = a->instantDue(SimulatedUsbBus::defaultBus().clock().nowNs());
    }
    if (c) {
        k.ringRefused = c->device->getBuffer().droppedCount();
        if (auto *ftdi = qobject_cast<FtdiDevice *>(c->device))
            k.outageLosses = ftdi->packetsLostInOutages();
    }
    k.syncLosses = syncLosses.load();
    k.lossLines = lossLines.load();
    k.layoutPasses = layoutCounter->passes;
    return k;
}

void ScriptedRun::measureStep(const QString &step, int run)
{
    // Step names map to formats: "dat" records dat, "analyses-csv" gives mid(9) = "csv", and
    // "display" records nothing.
    const bool analyses = step.startsWith("analyses");
    const QString format = step == "dat" ? "dat" : analyses ? step.mid(9) : QString();
    if (!format.isEmpty() && !startRecording(format))
        return;
    if (analyses && !clickAnalyses(StartTip))
        return;

    waitFor([] { return false; }, int(options.settleSeconds * 1000));
    const Counters before = counters();
    // The ProcessMeter readings sit just inside the two counter snapshots, so both cover the same
    // measure window.
    const ProcessMeter::Reading start = ProcessMeter::read();
    waitFor([] { return false; }, int(options.measureSeconds * 1000));
    const ProcessMeter::Reading end = ProcessMeter::read();
    const Counters after = counters();

    if (analyses && !clickAnalyses(StopTip))
        return;
    bool whole = true;
    if (!format.isEmpty())
        whole = stopRecording();
    // After a failure, the figures of this step are not reported.
    if (failed)
        return;

    const ProcessMeter::Span span = ProcessMeter::between(start, end);
    // Shares are CPU seconds per wall second, that is cores: 4.2 s of process CPU over 10 s is
    // 0.420. The simulated amplifier's share is taken off to leave the program alone.
    const double simulated = (after.simulatedSeconds - before.simulatedSeconds) / span.wall;
    const double process = span.process / span.wall;
    say(QString("step %1 run %2: %3 cores without the simulated amplifier (process %4, simulated amplifier %5) over %6 s")
            .arg(step)
            .arg(run)
            .arg(process - simulated, 0, 'f', 3)
            .arg(process, 0, 'f', 3)
            .arg(simulated, 0, 'f', 3)
            .arg(span.wall, 0, 'f', 1));
    QStringList top;
    // At most the eight busiest threads, already sorted by between().
    for (int i = 0; i < span.threads.size() && i < 8; ++i) {
        const ProcessMeter::Thread &t = span.threads[i];
        // On Linux the main thread's task id equals the process id, and this run works on that
        // thread, so it is labelled GUI.
        const QString name = t.id == int(getpid()) ? QStringLiteral("GUI") : t.name;
        top << QString("%1 %2").arg(name).arg(t.seconds / span.wall, 0, 'f', 3);
    }
    say("  threads (cores): " + top.join(", "));
    say(QString("  losses: ring refused %1, simulated chip overflow %2 instants, sync losses %3, outages %4, "
                "loss log lines %5")
            .arg(after.ringRefused - before.ringRefused)
            .arg(after.chipDropped - before.chipDropped)
            .arg(after.syncLosses - before.syncLosses)
            .arg(after.outageLosses - before.outageLosses)
            .arg(after.lossLines - before.lossLines));
    say(QString("  plot layout passes %1 (%2 per second)")
            .arg(after.layoutPasses - before.layoutPasses)
            .arg(double(after.layoutPasses - before.layoutPasses) / span.wall, 0, 'f', 1));
    if (!format.isEmpty()) {
        const double rate = window.getModel()->getFrequency();
        const auto seconds = [rate](quint64 instants) { return rate > 0 ? double(instants) / rate : 0.0; };
        // Counted from the recording's start rather than over the measure window, unlike the
        // losses above.
        const quint64 chipDropped = counters().chipDropped - chipDroppedAtStart;
        say(QString("  recorded %1 samples of %2 packets made between start and stop: %3")
                .arg(recordedSamples)
                .arg(decodedPackets)
                .arg(whole ? "whole" : "NOT WHOLE"));
        say(QString("  left out by the program's figure: %1%2 samples (%3 s); the files lack %4 s of the "
                    "recording's %5 s; the simulated amplifier dropped %6 instants (%7 s) meanwhile")
                .arg(leftOutAtLeast ? "at least " : "")
                .arg(leftOut)
                .arg(seconds(leftOut), 0, 'f', 3)
                .arg(rate > 0 ? recordingSeconds - seconds(recordedSamples) : 0.0, 0, 'f', 3)
                .arg(recordingSeconds, 0, 'f', 3)
                .arg(chipDropped)
                .arg(seconds(chipDropped), 0, 'f', 3));
    }
    // writerError was caught from the writer's errorSaving signal during this recording;
    // simplified folds its line breaks into the single report line.
    if (endedByProgram)
        say("  the program ended the recording before the step's end: "
            + (writerError.isEmpty() ? QStringLiteral("no reason given") : writerError.simplified()));
    // The next step starts from a quiet stream.
    waitFor([] { return false; }, 1000);
}
