#pragma once

#include "analysis/views/ControlledPlot.h"
#include "common/widgets/DoubleSlider.h"

#include <QApplication>
#include <QPushButton>
#include <QtTest>

// Presses a cursor handle of the plot's slider (1 or 2), moves the pointer
// dx pixels along it and lets go, as a user's drag does.
inline void dragCursor(ControlledPlot *plot, int handleNo, int dx)
{
    DoubleSlider *slider = plot->getCursorSlider();
    QPushButton *h = slider->findChildren<QPushButton *>(QString(), Qt::FindDirectChildrenOnly).at(handleNo - 1);
    QTest::mousePress(h, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(QCursor::pos() + QPoint(dx, 0)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h, &move);
    QTest::mouseRelease(h, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
}
