#include "acquisition/shell/AcquisitionMain.h"

#include "acquisition/shell/Console.h"
#include "acquisition/shell/MainWindow.h"
#include "acquisition/shell/RunLog.h"
#include "acquisition/shell/StartUp.h"

#include <QApplication>
#include <QDebug>
#include <QThread>
#include <memory>

int runAcquisition(int &argc, char **argv, const std::function<void(MainWindow &)> &started)
{
    const startup::Prepared prepared = startup::prepare();

    auto app = std::make_unique<QApplication>(argc, argv);
    runlog::setGuiThread(app->thread());
    QApplication::setStyle("Windows");

    qInstallMessageHandler(messageHandler);
    const QString settingsNotice = startup::settingsNotice(prepared);
    if (!settingsNotice.isEmpty())
        qInfo().noquote() << settingsNotice;

    auto window = std::make_unique<MainWindow>();
    auto console = std::make_unique<Console>();
    runlog::setConsole(console.get());

    window->showMaximized();
    window->setConsole(console.get());
    if (prepared.previousRunCrashed)
        window->setCrashMessage(prepared.crashCopy);

    if (started)
        started(*window);
    const int result = app->exec();

    const int code = startup::finish(result);
    window.reset();
    // The console goes before the application it needs; messages from here on
    // reach standard output only.
    runlog::setConsole(nullptr);
    console.reset();
    runlog::setGuiThread(nullptr);
    app.reset();
    return code;
}
