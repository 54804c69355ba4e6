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
    // The settings file is checked before anything reads it (the plot
    // preferences, made just after, read every key): a damaged one is moved
    // aside and the program starts with defaults, a colour it cannot read yet
    // is taken out; either way it says so in one line.
    const QString store = QSettings(startup::OrganisationName, ApplicationName).fileName();
    const QString notice = settingsguard::notice(
        settingsguard::checkAtStart(store, Preferences::storedValueDamage, Preferences::isColourKey), store);
    if (!notice.isEmpty())
        qInfo().noquote() << notice;
    PREFERENCES.get();
    utils::registerAnalysisMetaTypes();
    QApplication app(argc, argv);
    QApplication::setStyle("Windows");
    QApplication::setOrganizationName(startup::OrganisationName);
    QApplication::setOrganizationDomain(startup::OrganisationDomain);
    QApplication::setApplicationName(ApplicationName);

    // In place before the window is made: a signal while it is being made
    // ends the program as closing does, once it stands. Gone before the
    // window: a signal while it is destroyed takes the default action.
    std::unique_ptr<MainWindow> window;
    QuitSignals quitSignals([&window](int) { QuitSignals::endAsClosed(*window); });
    quitSignals.setListening(false);
    window = std::make_unique<MainWindow>();
    quitSignals.setListening(true);
    window->show();
    if (started)
        started(*window);
    return app.exec();
}

} // namespace pnq
