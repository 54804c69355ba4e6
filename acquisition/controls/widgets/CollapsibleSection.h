#pragma once

#include <QSignalBlocker>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLayout;
class QParallelAnimationGroup;
class QScrollArea;
class QToolButton;

// A titled box of the settings dock whose body folds open and shut with a short
// height animation. It starts collapsed; finalize() opens it and decides whether
// the user may fold it.
class CollapsibleSection : public QWidget
{
    Q_OBJECT
public:
    explicit CollapsibleSection(const QString &title, int animationDuration = 100, QWidget *parent = nullptr);
    ~CollapsibleSection() override = default;

    // Installs the filled body and takes the heights the animation runs between.
    void setContentLayout(QLayout &contentLayout);
    virtual void finalize();
    void enableToggleButton(bool enable);
    void clickToggleButton();

protected:
    QToolButton *toggleButton = nullptr;
    QString title;

private:
    void toggle(bool checked);

    QGridLayout *mainLayout = nullptr;
    QWidget *headerLine = nullptr;
    QScrollArea *contentArea = nullptr;
    QParallelAnimationGroup *toggleAnimation = nullptr;
    int animationDuration = 0;
    // Blocks the button's signals while the title is fixed (not foldable).
    QSignalBlocker signalBlocker;
    bool toggleEnabled = true;
};
