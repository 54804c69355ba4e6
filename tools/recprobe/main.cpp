/*
 * Runs the recording probe from the command line, handing its arguments and UTF-8 output and error
 * streams to recprobe::run.
 */
#include "tools/recprobe/RecProbe.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    out.setCodec("UTF-8");
    err.setCodec("UTF-8");
    QStringList args = app.arguments();
    // Drops the program's own path, so run sees only the arguments the user typed.
    args.removeFirst();
    return recprobe::run(args, out, err);
}
