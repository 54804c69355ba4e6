#pragma once

// A stand-in for the main window: it takes the shortcut registry's shortcuts,
// holds a dock and receives key presses away from the dock's number boxes.

#include "acquisition/controls/dock/ConfigDialog.h"
#include "acquisition/controls/widgets/ShortKeys.h"

#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <QtTest>

namespace docktest {

class ShortcutWindow
{
public:
    ShortcutWindow()
        : elsewhere(new QPushButton(QStringLiteral("elsewhere")))
    {
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(elsewhere);
        ShortKeys::getInstance().setMainWindow(&window);
    }
    ~ShortcutWindow()
    {
        ShortKeys::getInstance().clear();
        ShortKeys::getInstance().setMainWindow(nullptr);
    }

    // Places the dock in the window and makes the window active.
    bool show(ConfigDialog *dock)
    {
        window.layout()->addWidget(dock);
        return activate();
    }
    bool activate()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        // Away from the number boxes, which keep Ctrl+arrows for their text.
        elsewhere->setFocus();
        return elsewhere->hasFocus();
    }
    // Gives the dock back to its owner.
    void release(ConfigDialog *dock)
    {
        window.layout()->removeWidget(dock);
        dock->setParent(nullptr);
        window.hide();
    }
    // A key with its modifiers, as Qt::CTRL + Qt::Key_Left.
    void press(int key)
    {
        QTest::keyClick(elsewhere, Qt::Key(key & ~Qt::KeyboardModifierMask),
                        Qt::KeyboardModifiers(key & Qt::KeyboardModifierMask));
    }

    QWidget window;
    QPushButton *elsewhere;
};

} // namespace docktest
