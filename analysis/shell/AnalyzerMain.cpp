#include "analysis/shell/AnalyzerMain.h"

#include "analysis/shell/MainWindow.h"
#include "common/analysis/AnalysisMetaTypes.h"
#include "common/widgets/Organisation.h"

#include <QApplication>

#include <memory>

namespace pnq {

int runAnalyzer(int &argc, char **argv, const std::function<void(MainWindow &)> &started)
{
    utils::registerAnalysisMetaTypes();
    QApplication app(argc, argv);
    QApplication::setStyle("Windows");
    QApplication::setOrganizationName(startup::OrganisationName);
    QApplication::setOrganizationDomain(startup::OrganisationDomain);
    QApplication::setApplicationName(ApplicationName);

    auto window = std::make_unique<MainWindow>();
    window->show();
    if (started)
        started(*window);
    return app.exec();
}

} // namespace pnq
