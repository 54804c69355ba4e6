#pragma once

#include <QKeySequence>
#include <QList>

class QShortcut;
class QWidget;

// The process-wide list of keyboard shortcuts of a connected device, so that
// the main window can drop them all at once on disconnect and the next device
// starts from a clean set. The shortcuts are children of the main window.
class ShortKeys
{
public:
    static ShortKeys &getInstance();

    // Parent of every shortcut added afterwards.
    void setMainWindow(QWidget *mainWindow);
    // Creates an enabled shortcut for the sequence; the caller connects activated().
    QShortcut *addShortKey(const QKeySequence &sequence);
    // Deletes every listed shortcut.
    void clear();

    int count() const { return shortcuts.size(); }
    QWidget *getMainWindow() const { return mainWindow; }

    ShortKeys(const ShortKeys &) = delete;
    ShortKeys &operator=(const ShortKeys &) = delete;

private:
    ShortKeys() = default;
    ~ShortKeys() = default;

    QWidget *mainWindow = nullptr;
    QList<QShortcut *> shortcuts;
};
