/*
 * A widget whose close only hides it and whose focus-in reports it through selectedView(); both
 * events are logged to stdout.
 */
#include "analysis/files/projects/ProjectEntityView.h"

#include <QCloseEvent>

#include <cstdio>

ProjectEntityView::ProjectEntityView(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose, false);
}

void ProjectEntityView::closeEvent(QCloseEvent *event)
{
    std::fputs("call close\n", stdout);
    std::fflush(stdout);
    QWidget::closeEvent(event);
}

void ProjectEntityView::focusInEvent(QFocusEvent *event)
{
    std::printf("focus %s\n", qUtf8Printable(windowTitle()));
    std::fflush(stdout);
    QWidget::focusInEvent(event);
    // Emitted after the base handling.
    emit selectedView(this);
}
