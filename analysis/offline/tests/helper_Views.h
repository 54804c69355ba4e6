#pragma once

// What the view tests share: clicking Calculate and waiting for the run,
// reading a body, and leaving a picture of a window under artifacts.
#include "analysis/offline/AnalysisWidget.h"

#include <QDir>
#include <QPushButton>
#include <QtTest>

// Clicks Calculate and waits until the run has been shown.
inline bool calculate(pnq::AnalysisWidget &view)
{
    auto *button = view.findChild<QPushButton *>("calcButton");
    if (!button || !button->isEnabled())
        return false;
    button->click();
    if (!view.isRunning())
        return false;
    return QTest::qWaitFor([&] { return !view.isRunning(); }, 60000);
}

// The body's lines, with the given separator, without the empty piece after the last line feed.
inline QStringList bodyLines(pnq::AnalysisWidget &view, const QString &separator)
{
    view.setCsvSeparator(separator);
    QStringList lines = view.getCsvResult().split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// At the size the analysis windows take on a 1920 x 1080 screen.
// Not shown on the headless screen, whose 800 x 600 would clamp the window.
inline bool screenshot(QWidget &window, const QString &name)
{
    window.hide();
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(960, 864);
    window.show();
    QCoreApplication::processEvents();
    QTest::qWait(50);
    return QDir().mkpath(TEST_ARTIFACTS_DIR) && window.grab().save(TEST_ARTIFACTS_DIR "/" + name + ".png");
}
