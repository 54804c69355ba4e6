// The acquisition program driven by a script through its own window: for the
// measure of the whole program (bench/measure_twk3.sh) and for the tests that
// end a running program from outside. See ScriptedRun.
#include "acquisition/shell/AcquisitionMain.h"
#include "acquisition/shell/MainWindow.h"
#include "acquisition/shell/driver/AnsweringSeam.h"
#include "acquisition/shell/driver/ScriptedRun.h"
#include "common/widgets/TerminateHook.h"

#include <QTimer>

#include <cstdio>
#include <exception>

namespace {
const std::terminate_handler previousTerminate = std::set_terminate(my_terminate);
}

int main(int argc, char **argv)
{
    (void)previousTerminate;
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    ScriptedRun::Options options;
    QString why;
    if (!ScriptedRun::parse(arguments, &options, &why)) {
        std::fprintf(stderr,
                     "%s\nusage: twk3_scripted [--device SERIAL] [--rate \"200 kHz\"]\n"
                     "         [--screenshot FILE.png] (--record dat|csv|abf [--folder DIR] [--note TEXT]\n"
                     "          | --measure all|STEP,... [--settle S] [--seconds S] [--runs N])\n"
                     "steps: %s\n",
                     qPrintable(why), qPrintable(ScriptedRun::knownSteps().join(", ")));
        return 2;
    }
    int programArgc = 1;
    AnsweringSeam seam;
    return runAcquisition(programArgc, argv, [&](MainWindow &window) {
        auto *run = new ScriptedRun(window, options);
        QTimer::singleShot(0, run, &ScriptedRun::begin);
    });
}
