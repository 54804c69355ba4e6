/*
 * Opens a recording, and optionally a filtered copy of it, through the main window's own actions
 * and dialogs, with ScriptedSeam supplying the answers. EventLoopGaps times the event loop around
 * each step. begin runs the steps in order and stops at the first one that fails. open and filter
 * each measure an idle floor first, then watch the new view's two plot canvases until both have
 * painted, let the window settle, and print the longest gap. fail prints the reason and asks the
 * application to exit with code 2.
 */
#include "analysis/shell/driver/ScriptedOpen.h"

#include "analysis/files/export/ExportJob.h"
#include "analysis/files/projects/OpenProjectDialog.h"
#include "analysis/offline/FilterFIRDialog.h"
#include "analysis/shell/JobRunner.h"
#include "analysis/shell/MainWindow.h"
#include "analysis/shell/driver/EventLoopGaps.h"
#include "analysis/views/ContentWidget.h"
#include "analysis/views/ControlledPlot.h"
#include "common/widgets/ScriptedSeam.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QHash>
#include <QPushButton>
#include <QScreen>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>

#include <algorithm>
#include <cstdio>

namespace pnq {

namespace {

// Whether the canvases of the views it watches have been painted.
class CanvasPaints : public QObject
{
public:
    void watch(ContentWidget *view)
    {
        // Both the current and voltage canvases must paint before a view counts as drawn.
        for (ControlledPlot *plot : {view->getCurrentPlot(), view->getVoltagePlot()}) {
            plot->getPlot()->canvas()->installEventFilter(this);
            painted[plot->getPlot()->canvas()] = false;
        }
    }
    bool allPainted() const
    {
        // An empty set reads as not painted, so a wait cannot end before any view has been
        // watched.
        return !painted.isEmpty() && std::all_of(painted.begin(), painted.end(), [](bool p) { return p; });
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && painted.contains(watched))
            painted[watched] = true;
        // The filter only observes; returning false lets the paint go ahead.
        return false;
    }

private:
    QHash<QObject *, bool> painted;
};

QString ms(double v)
{
    // Fixed notation with one decimal: 12.345 becomes "12.3".
    return QString::number(v, 'f', 1);
}

} // namespace

ScriptedOpen::ScriptedOpen(MainWindow &w, Options o) : window(w), options(std::move(o)) {}

void ScriptedOpen::say(const QString &line)
{
    // The prefix lets the caller pick these lines out of other output. The flush makes each line
    // appear at once, even if the program exits soon after.
    const QByteArray bytes = ("@@ " + line + "\n").toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

bool ScriptedOpen::waitFor(const std::function<bool()> &done, int ms)
{
    // The loop turns as it does for the user: no sleep, which would hold it.
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    // The condition is checked every 1 ms, while the single shot ends the wait after ms.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start();
    if (!done())
        loop.exec();
    // The condition is checked again after the loop, so a timeout returns false unless the
    // condition had come true.
    return done();
}

void ScriptedOpen::fail(const QString &why)
{
    say("failed: " + why);
    QCoreApplication::exit(2);
}

double ScriptedOpen::idleHeldMs()
{
    EventLoopGaps gaps;
    gaps.start();
    // A condition that never holds simply runs the loop for the settling time.
    waitFor([] { return false; }, int(options.settleSeconds * 1000));
    gaps.stop();
    return gaps.longest(0, gaps.nowMs()).ms;
}

void ScriptedOpen::begin()
{
    if (options.size.isValid())
        window.resize(options.size);
    say(QString("window %1x%2, platform %3").arg(window.width()).arg(window.height()).arg(QApplication::platformName()));
    // Settling first keeps start-up work out of the measures.
    waitFor([] { return false; }, int(options.settleSeconds * 1000));
    if (!open())
        return;
    if (!options.cut.isEmpty() && !filter())
        return;
    if (!options.screenshot.isEmpty()) {
        // What the screen shows, as the user sees it.
        const bool saved = QGuiApplication::primaryScreen()->grabWindow(0).save(options.screenshot);
        say((saved ? "screenshot " : "screenshot failed: ") + options.screenshot);
    }
    window.close();
}

bool ScriptedOpen::open()
{
    ScriptedSeam seam;
    // The seam supplies the header path as the file name asked for inside openFile.
    seam.answerFileName(options.header);
    window.openFile();
    const QList<OpenProjectDialog *> dialogs = window.findChildren<OpenProjectDialog *>();
    if (dialogs.isEmpty()) {
        fail("no open dialog");
        return false;
    }
    OpenProjectDialog *dialog = dialogs.last();
    dialog->on_pushButton_clicked();
    QPushButton *ok = dialog->findChild<QDialogButtonBox *>("okBtn")->button(QDialogButtonBox::Ok);
    // A disabled OK button is taken to mean the recording cannot be opened.
    if (!ok->isEnabled()) {
        fail("the recording cannot be opened: " + options.header);
        return false;
    }
    // The idle floor is measured before this measure's own gaps start.
    const double idle = idleHeldMs();

    CanvasPaints paints;
    EventLoopGaps gaps;
    double made = -1;
    // The lambda captures locals by reference, so the connection is removed before they go out of
    // scope.
    const auto newContent = connect(&window, &MainWindow::NewContent, this, [&](ContentWidget *view) {
        made = gaps.nowMs();
        paints.watch(view);
    });
    // The gaps start just before the click, so time 0 is the moment OK is pressed.
    gaps.start();
    ok->click();
    // The wait allows up to 120 s for the view to be drawn.
    const bool drawn = waitFor([&] { return paints.allPainted(); }, 120000);
    const double drawnAt = gaps.nowMs();
    waitFor([] { return false; }, int(options.settleSeconds * 1000));
    gaps.stop();
    disconnect(newContent);
    if (!drawn) {
        fail("the recording's view was not drawn");
        return false;
    }
    // The longest gap anywhere from OK to the end of settling.
    const EventLoopGaps::Gap worst = gaps.longest(0, gaps.nowMs());
    say(QString("open held_ms=%1 worked_ms=%2 idle_held_ms=%3 ending_at_ms=%4 view_made_at_ms=%5 ok_to_drawn_ms=%6")
            .arg(ms(worst.ms), ms(worst.workedMs), ms(idle), ms(worst.endsAtMs), ms(made), ms(drawnAt)));
    if (options.gaps)
        for (const EventLoopGaps::Gap &g : gaps.all())
            if (g.ms >= 20)
                say(QString("  gap %1 ms (worked %2 ms) ending at %3 ms").arg(ms(g.ms), ms(g.workedMs), ms(g.endsAtMs)));
    return true;
}

bool ScriptedOpen::filter()
{
    ScriptedSeam seam;
    bool chosen = false;
    seam.answerDialog(QDialog::Accepted, [&](QDialog *d) {
        if (auto *dialog = qobject_cast<FilterFIRDialog *>(d)) {
            // findText gives -1 when the cut is not listed; that clears the selection and leaves
            // chosen false.
            const int at = dialog->comboBox()->findText(options.cut);
            dialog->comboBox()->setCurrentIndex(at);
            chosen = at >= 0;
        }
    });
    const double idle = idleHeldMs();
    CanvasPaints paints;
    EventLoopGaps gaps;
    double made = -1, jobEnd = -1;
    const auto newContent = connect(&window, &MainWindow::NewContent, this, [&](ContentWidget *view) {
        made = gaps.nowMs();
        paints.watch(view);
    });
    // Only the end of a job started from here is recorded in jobEnd.
    const auto starting = connect(window.getJobRunner(), &JobRunner::jobStarting, this, [&](ExportJob *job) {
        connect(job, &ExportJob::finished, this, [&] { jobEnd = gaps.nowMs(); });
    });
    gaps.start();
    window.findChild<QAction *>("actionFIR")->trigger();
    // chosen is read right after trigger, so it reflects the dialog that was answered while the
    // action ran.
    if (!chosen) {
        fail("no cut " + options.cut + " to filter with");
        return false;
    }
    // Filtering may take up to 600 s.
    const bool drawn = waitFor([&] { return paints.allPainted(); }, 600000);
    const double drawnAt = gaps.nowMs();
    waitFor([] { return false; }, int(options.settleSeconds * 1000));
    gaps.stop();
    disconnect(newContent);
    disconnect(starting);
    // jobEnd still at -1 means no job was seen to finish.
    if (!drawn || jobEnd < 0) {
        fail("the filtered copy's view was not drawn");
        return false;
    }
    // longest counts every gap that overlaps the range, so a gap that spans jobEnd counts both as
    // after the job and, on the next line, as during it.
    const EventLoopGaps::Gap worst = gaps.longest(jobEnd, gaps.nowMs());
    const EventLoopGaps::Gap job = gaps.longest(0, jobEnd);
    say(QString("copy held_ms=%1 worked_ms=%2 idle_held_ms=%3 ending_at_ms=%4 job_end_at_ms=%5 view_made_at_ms=%6 "
                "drawn_at_ms=%7 held_during_job_ms=%8")
            .arg(ms(worst.ms), ms(worst.workedMs), ms(idle), ms(worst.endsAtMs), ms(jobEnd), ms(made), ms(drawnAt),
                 ms(job.ms)));
    if (options.gaps)
        for (const EventLoopGaps::Gap &g : gaps.all())
            if (g.ms >= 20)
                say(QString("  gap %1 ms (worked %2 ms) ending at %3 ms").arg(ms(g.ms), ms(g.workedMs), ms(g.endsAtMs)));
    return true;
}

} // namespace pnq
