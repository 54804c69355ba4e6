#include "analysis/shell/AnalyzerMain.h"

#include "analysis/shell/MainWindow.h"
#include "common/analysis/AnalysisMetaTypes.h"
#include "common/widgets/Organisation.h"
#include "common/widgets/QuitSignals.h"

#include <QApplication>

#include <memory>

namespace pnq {

int runAnalyzer(int &argc, char **argv, const std::function<void(MainWindow &)> &started)
{
    QuitSignals::ignoreClosedOutput();
    utils::registerAnalysisMetaTypes();
    QApplication app(argc, argv);
    QApplication::setStyle("Windows");
    QApplication::setOrganizationName(startup::OrganisationName);
    QApplication::setOrganizationDomain(startup::OrganisationDomain);
    QApplication::setApplicationName(ApplicationName);

    auto window = std::make_unique<MainWindow>();
    // Gone before the window: a signal while it is destroyed takes the default action.
    const QuitSignals quitSignals([&window](int) { QuitSignals::endAsClosed(*window); });
    window->show();
    if (started)
        started(*window);
    return app.exec();
}

} // namespace pnq
