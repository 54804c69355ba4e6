#include "analysis/shell/AnalyzerMain.h"

#include "analysis/shell/MainWindow.h"
#include "analysis/views/Preferences.h"
#include "common/analysis/AnalysisMetaTypes.h"
#include "common/widgets/Organisation.h"
#include "common/widgets/QuitSignals.h"
#include "common/widgets/SettingsGuard.h"

#include <QApplication>
#include <QDebug>
#include <QSettings>

#include <memory>

namespace pnq {

int runAnalyzer(int &argc, char **argv, const std::function<void(MainWindow &)> &started)
{
    QuitSignals::ignoreClosedOutput();
    // The settings file is checked before anything reads it: a damaged one is
    // moved aside (or, where it must stay, kept away from this run) and the
    // program starts with defaults, saying so in one line.
    const QString store = QSettings(startup::OrganisationName, ApplicationName).fileName();
    const QString notice = settingsguard::notice(settingsguard::checkAtStart(store, Preferences::storedValueDamage));
    if (!notice.isEmpty())
        qInfo().noquote() << notice;
    utils::registerAnalysisMetaTypes();
    QApplication app(argc, argv);
    QApplication::setStyle("Windows");
    QApplication::setOrganizationName(startup::OrganisationName);
    QApplication::setOrganizationDomain(startup::OrganisationDomain);
    QApplication::setApplicationName(ApplicationName);
    // The plot preferences read every key: only once the application exists,
    // before which a stored pixmap (a texture brush) would end the program.
    PREFERENCES.get();

    // In place before the window is made: a signal while it is being made
    // ends the program as closing does, once it stands. Gone before the
    // window: a signal while it is destroyed takes the default action.
    std::unique_ptr<MainWindow> window;
    const auto quitSignals = QuitSignals::endingAsClosed();
    window = std::make_unique<MainWindow>();
    quitSignals->windowStands(*window);
    window->show();
    if (started)
        started(*window);
    return app.exec();
}

} // namespace pnq
