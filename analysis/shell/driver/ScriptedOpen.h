#pragma once

#include <QObject>
#include <QSize>
#include <QString>

#include <functional>

namespace pnq {

class MainWindow;

// Drives the analysis program through its own window, as a user would, and
// measures how long its event loop is held: a recording opened through the
// open dialog (from OK until a second after the view is drawn), then, when
// asked, a filtered copy of it made with "FIR" (from the job's end until a
// second after the copy's view is drawn). A timer asks the loop for a turn
// every 5 ms; the longest gap between two turns is how long the window was
// held, beside the time the GUI thread worked in that gap (on a busy machine
// the gap also holds the time other programs took) and the longest gap just
// before, while the window waited for nothing. Lines for the caller start
// with "@@ ".
class ScriptedOpen : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString header;            // the recording to open
        QString cut;               // the filtered copy's cut ("2 kHz"); empty: no copy
        QSize size;                // the window's, when given
        double settleSeconds = 1;  // before each measure, and after its drawing
        bool gaps = false;         // also every gap of 20 ms or more, with its time
        QString screenshot;        // the screen at the end, as a picture
    };

    ScriptedOpen(MainWindow &window, Options options);

    // Runs the script from the event loop and closes the window at its end
    // (exit code 2 when something failed).
    void begin();

private:
    bool open();
    bool filter();
    void fail(const QString &why);
    // The longest gap while the window waits for nothing, for the settling
    // time: the floor the measures stand on.
    double idleHeldMs();

    static void say(const QString &line);
    // Runs the event loop, with no sleep, until done or ms passed.
    static bool waitFor(const std::function<bool()> &done, int ms);

    MainWindow &window;
    Options options;
};

} // namespace pnq
