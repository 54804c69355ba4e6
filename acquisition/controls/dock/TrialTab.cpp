#include "acquisition/controls/dock/TrialTab.h"

#include <QKeyEvent>

TrialTab::TrialTab(QWidget *parent)
    : QWidget(parent)
{
}

bool TrialTab::isApplyKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    return mods == Qt::NoModifier && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter);
}

bool TrialTab::event(QEvent *e)
{
    // Key events the focused child leaves alone travel up to this page; taking
    // the override here keeps the window's shortcuts off Return and Enter.
    if (e->type() == QEvent::ShortcutOverride && isApplyKey(static_cast<QKeyEvent *>(e))) {
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void TrialTab::keyPressEvent(QKeyEvent *e)
{
    if (isApplyKey(e)) {
        // A spin box has already committed its text (editingFinished) and
        // passed the key on, so the values applied are the ones shown.
        e->accept();
        emit applyRequested();
        return;
    }
    QWidget::keyPressEvent(e);
}
