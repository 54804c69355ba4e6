#include "acquisition/shell/StopBoxes.h"

#include "acquisition/shell/AfterStop.h"

#include <utility>

void StopBoxes::stopForError(quint64 recording, const std::function<void()> &stop)
{
    stoppingForError = true;
    stop();
    stoppingForError = false;
    stoppedForError = recording;
}

bool StopBoxes::leftOutBoxComes(quint64 recording)
{
    // A write error's box says it: the one making this stop, or one that
    // waits for it.
    if (stoppingForError || errorWaiting == recording || programEnding())
        return false;
    leftOutWaiting = recording;
    return true;
}

bool StopBoxes::leftOutBoxShows(quint64 recording)
{
    if (leftOutWaiting != recording || programEnding())
        return false;
    leftOutWaiting = 0;
    return true;
}

StopBoxes::ErrorBox StopBoxes::errorBox(quint64 recording, bool current)
{
    const bool stopped = std::exchange(stoppedForError, 0) == recording;
    const bool waitedForTheStop = errorWaiting == recording;
    if (waitedForTheStop)
        errorWaiting = 0;
    ErrorBox box;
    // Said once, whichever stop it was: this one, the user's that met the
    // error, or one whose "missing" box has not shown yet.
    if (current && (stopped || waitedForTheStop || leftOutWaiting == recording)) {
        leftOutWaiting = 0;
        box.saysLeftOut = true;
    }
    box.shown = !programEnding();
    return box;
}

bool StopBoxes::programEnding() const
{
    // A close asked during the stop runs once the stop's requests have.
    return ending || AfterStop::instance().isCloseWaiting();
}
