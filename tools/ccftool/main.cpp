#include "tools/ccftool/CcfTool.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

// The parser's progress lines would mix with the report; only problems are shown.
static void quietHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietHandler);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app.arguments();
    args.removeFirst();
    return ccftool::run(args, out, err);
}
