// The analysis program driven by a script through its own window, measuring
// how long its event loop is held while a recording opens and while a
// filtered copy of it opens (the window benchmarks run it). See ScriptedOpen.
#include "analysis/shell/AnalyzerMain.h"
#include "analysis/shell/MainWindow.h"
#include "analysis/shell/driver/SampleRecording.h"
#include "analysis/shell/driver/ScriptedOpen.h"
#include "common/widgets/TerminateHook.h"

#include <QTimer>

#include <cstdio>
#include <exception>

namespace {

const std::terminate_handler previousTerminate = std::set_terminate(my_terminate);

int usage(const char *why)
{
    std::fprintf(stderr,
                 "%s\nusage: pnq_scripted (--recording HEADER.glv | --write FOLDER) [--cut \"2 kHz\"]\n"
                 "         [--size WIDTHxHEIGHT] [--settle S] [--gaps] [--screenshot FILE.png]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    (void)previousTerminate;
    pnq::ScriptedOpen::Options options;
    QString folder;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        const bool valued = arg != "--gaps";
        if (valued && i + 1 >= argc)
            return usage("an option needs a value");
        const QString value = valued ? QString::fromLocal8Bit(argv[++i]) : QString();
        if (arg == "--recording")
            options.header = value;
        else if (arg == "--write")
            folder = value;
        else if (arg == "--cut")
            options.cut = value;
        else if (arg == "--settle")
            options.settleSeconds = value.toDouble();
        else if (arg == "--size")
            options.size = QSize(value.section('x', 0, 0).toInt(), value.section('x', 1, 1).toInt());
        else if (arg == "--screenshot")
            options.screenshot = value;
        else if (arg == "--gaps")
            options.gaps = true;
        else
            return usage("unknown option");
    }
    if (options.header.isEmpty() == folder.isEmpty())
        return usage("one of --recording and --write");
    if (!folder.isEmpty()) {
        // As the window benchmark's: 16 currents and the voltage, 3 s.
        options.header = samplerecording::write(folder, 16, 600000);
        if (options.header.isEmpty())
            return usage("the recording could not be written");
    }
    int programArgc = 1;
    return pnq::runAnalyzer(programArgc, argv, [&](pnq::MainWindow &window) {
        auto *run = new pnq::ScriptedOpen(window, options);
        QTimer::singleShot(0, run, &pnq::ScriptedOpen::begin);
    });
}
