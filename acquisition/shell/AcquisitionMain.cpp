#include "acquisition/shell/AcquisitionMain.h"

#include "acquisition/shell/ActMoment.h"
#include "acquisition/shell/Console.h"
#include "acquisition/shell/MainWindow.h"
#include "acquisition/shell/RunLog.h"
#include "acquisition/shell/StartUp.h"
#include "common/widgets/QuitSignals.h"

#include <QApplication>
#include <QDebug>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>

int runAcquisition(int &argc, char **argv, const std::function<void(MainWindow &)> &started)
{
    QuitSignals::ignoreClosedOutput();
    const settingsguard::StartCheck settingsCheck = startup::prepareIdentity();
    // The settings are read only once the application exists: before it, a
    // stored pixmap (a texture brush) would end the program.
    auto app = std::make_unique<QApplication>(argc, argv);
    const startup::Prepared prepared = startup::prepare(settingsCheck);
    runlog::setGuiThread(app->thread());
    QApplication::setStyle("Windows");

    qInstallMessageHandler(messageHandler);
    const QString settingsNotice = startup::settingsNotice(prepared);
    if (!settingsNotice.isEmpty())
        qInfo().noquote() << settingsNotice;
    if (!prepared.slotNotice.isEmpty())
        qInfo().noquote() << prepared.slotNotice;

    // In place before the window is made: a signal while it is being made
    // (a box of the start open) ends the run as closing does, not as a crash.
    auto quitSignals = ActMoment::endingOnSignals();
    auto window = std::make_unique<MainWindow>();
    quitSignals->windowStands(*window);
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
    if (window->leftTheLink()) {
        // The device's thread is still in its read: every step below (the
        // window's, the device's, the application's end) would wait for it.
        // The run is over and finished; the process ends here.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    // The run counts as ended normally: a signal from here on takes its default action.
    quitSignals.reset();
    window.reset();
    // The console goes before the application it needs; messages from here on
    // reach standard output only.
    runlog::setConsole(nullptr);
    console.reset();
    runlog::setGuiThread(nullptr);
    app.reset();
    return code;
}
