// The program's start as main runs it: before main, then the application
// around the main window; the test ends the event loop once the window shows.
#include "analysis/shell/AnalyzerMain.h"
#include "analysis/shell/MainWindow.h"
#include "analysis/views/Preferences.h"
#include "common/widgets/TerminateHook.h"

#include <QApplication>
#include <QMetaType>
#include <QStyle>
#include <QTimer>
#include <QtTest>
#include <exception>
#include <vector>

namespace {
// As the program's main file installs it.
const std::terminate_handler previousTerminate = std::set_terminate(my_terminate);
}

class TestStartUp : public QObject
{
    Q_OBJECT

private slots:
    void beforeMain()
    {
        (void)previousTerminate;
        QVERIFY(std::get_terminate() == &my_terminate);
        // The plot preferences are reachable (made at their first use, or by the start).
        QVERIFY(PREFERENCES != nullptr);
    }

    void runsTheMainWindow()
    {
        static char name[] = "PNQ";
        static char *argv[] = {name, nullptr};
        static int argc = 1;
        QString title, organisation, application, style;
        bool shown = false, maximised = true;
        int vectorType = QMetaType::UnknownType;
        const int code = pnq::runAnalyzer(argc, argv, [&](pnq::MainWindow &w) {
            title = w.windowTitle();
            organisation = QCoreApplication::organizationName();
            application = QCoreApplication::applicationName();
            style = QApplication::style()->objectName();
            shown = w.isVisible();
            maximised = w.isMaximized();
            vectorType = QMetaType::type("vector<double>");
            QTimer::singleShot(0, &w, &QWidget::close);
        });
        QCOMPARE(code, 0);
        QCOMPARE(title, QString("Corvida Data Analyzer - 1.4.6"));
        QCOMPARE(organisation, QString("Corvida S.R.L."));
        QCOMPARE(application, QString("Corvida Data Analyzer"));
        QCOMPARE(style.toLower(), QString("windows"));
        QVERIFY(shown);
        QVERIFY(!maximised);
        QCOMPARE(vectorType, qMetaTypeId<std::vector<double>>());
    }
};

QTEST_APPLESS_MAIN(TestStartUp)
#include "tst_startup.moc"
