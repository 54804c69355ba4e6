#pragma once

#include <QApplication>

// The widgets' application, offscreen, made once for every benchmark that draws.
// bench_main.cpp deletes it at the end of main: torn down among the exit
// handlers, after Qt's thread storage, it would crash the run at its very end.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "benchmarks";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
