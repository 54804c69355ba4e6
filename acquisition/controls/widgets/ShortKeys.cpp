/*
 * Keeps one ShortKeys, built on first use, that makes shortcuts parented to the stored main window
 * and keeps each in its list until clear() deletes them all.
 */
#include "acquisition/controls/widgets/ShortKeys.h"

#include <QDebug>
#include <QShortcut>
#include <QWidget>

ShortKeys &ShortKeys::getInstance()
{
    static ShortKeys instance;
    return instance;
}

void ShortKeys::setMainWindow(QWidget *w)
{
    mainWindow = w;
}

QShortcut *ShortKeys::addShortKey(const QKeySequence &sequence)
{
    if (!mainWindow) {
        // A shortcut without a window would never fire; say so instead of failing silently.
        qCritical().noquote() << "Shortcut added before the main window was set:" << sequence.toString();
    }
    auto *shortcut = new QShortcut(mainWindow);
    shortcut->setKey(sequence);
    shortcut->setEnabled(true);
    // Listed so that clear() can delete it later and count() can report it.
    shortcuts.append(shortcut);
    return shortcut;
}

void ShortKeys::clear()
{
    for (QShortcut *s : qAsConst(shortcuts))
        delete s;
    shortcuts.clear();
}
