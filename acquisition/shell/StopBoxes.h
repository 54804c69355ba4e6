#pragma once

#include <QtGlobal>

#include <functional>

// Which box, if any, a recording's stop shows once it is over: the write
// error it met or that made it (saying what the stop left out), or else
// "Part of the recording is missing". One box per stop, and none when the
// stop is the program's end (the window closes, or a close, Ctrl+C or
// SIGTERM waits for the stop): the run log alone says it then.
// Recordings are told by their number. GUI thread only.
class StopBoxes
{
public:
    // The program is ending: no box from here on.
    void programEnds() { ending = true; }

    // A write error of the recording came while a stop was under way: its
    // box waits for the stop's end, and says what that stop left out.
    void errorWaits(quint64 recording) { errorWaiting = recording; }

    // Runs the stop a write error of the recording makes; its box says
    // what that stop left out.
    void stopForError(quint64 recording, const std::function<void()> &stop);

    // The stop of the current recording is over and left samples out:
    // whether a "missing" box is to come for it.
    bool leftOutBoxComes(quint64 recording);
    // Whether that box shows now (once only): not when a write error's box
    // said it meanwhile, nor at the program's end.
    bool leftOutBoxShows(quint64 recording);

    struct ErrorBox {
        bool shown = false;
        bool saysLeftOut = false; // says what the stop left out
    };
    // The box of a write error of the recording, the current one or an
    // earlier one.
    ErrorBox errorBox(quint64 recording, bool current);

private:
    bool programEnding() const;

    bool ending = false;
    bool stoppingForError = false;
    quint64 stoppedForError = 0;
    // The recording whose write error waits for its stop to end, and the
    // one whose "missing" box waits.
    quint64 errorWaiting = 0;
    quint64 leftOutWaiting = 0;
};
