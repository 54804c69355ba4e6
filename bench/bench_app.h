#pragma once

#include <QApplication>

// The widgets' application, offscreen, made once for every benchmark that draws.
inline void ensureApplication()
{
    if (QCoreApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "benchmarks";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}
