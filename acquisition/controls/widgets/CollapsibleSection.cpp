/*
 * Folds a body scroll area, which starts at height 0, beneath a header made of a tool button and a
 * filler, using three height animations in one parallel group. A click on the button reaches
 * toggle, which sets the group's direction from the checked state. Only setContentLayout gives the
 * animations their durations and heights, so it must run after the body is filled. finalize then
 * opens the section with one click.
 */
#include "acquisition/controls/widgets/CollapsibleSection.h"

#include <QGridLayout>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QToolButton>

CollapsibleSection::CollapsibleSection(const QString &title, int animationDuration, QWidget *parent)
    : QWidget(parent),
      toggleButton(new QToolButton(this)),
      title(title),
      mainLayout(new QGridLayout),
      headerLine(new QWidget),
      contentArea(new QScrollArea(this)),
      toggleAnimation(new QParallelAnimationGroup(this)),
      animationDuration(animationDuration),
      signalBlocker(toggleButton)
{
    // Made and released at once: the button's signals flow until the title is fixed.
    signalBlocker.unblock();

    toggleButton->setStyleSheet("QToolButton {border: none;}");
    toggleButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggleButton->setArrowType(Qt::RightArrow);
    toggleButton->setText(title);
    toggleButton->setCheckable(true);
    toggleButton->setChecked(false);

    headerLine->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);

    contentArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    contentArea->setMinimumHeight(0);
    contentArea->setMaximumHeight(0);

    // setContentLayout relies on this order: every animation but the last moves the section, and
    // the last moves the body.
    toggleAnimation->addAnimation(new QPropertyAnimation(this, "minimumHeight"));
    toggleAnimation->addAnimation(new QPropertyAnimation(this, "maximumHeight"));
    toggleAnimation->addAnimation(new QPropertyAnimation(contentArea, "maximumHeight"));

    mainLayout->setVerticalSpacing(0);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->addWidget(toggleButton, 0, 0, 1, 1, Qt::AlignLeft);
    // Column 1 stays empty; the body spans all three columns below.
    mainLayout->addWidget(headerLine, 0, 2, 1, 1);
    mainLayout->addWidget(contentArea, 1, 0, 1, 3);
    setLayout(mainLayout);

    connect(toggleButton, &QToolButton::clicked, this, &CollapsibleSection::toggle);
}

void CollapsibleSection::toggle(bool checked)
{
    toggleButton->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
    toggleAnimation->setDirection(checked ? QAbstractAnimation::Forward : QAbstractAnimation::Backward);
    // A running group turns back from where it stands; start() then does nothing more.
    toggleAnimation->start();
}

void CollapsibleSection::setContentLayout(QLayout &contentLayout)
{
    // A second call replaces the first body layout, which is deleted here.
    delete contentArea->layout();
    contentArea->setLayout(&contentLayout);
    // The body's current maximum is taken off the section's hint. Collapsed, that maximum is 0, so
    // a hint of 24 with content of 60 runs the section from 24 to 84 and the body from 0 to 60.
    const int collapsedHeight = sizeHint().height() - contentArea->maximumHeight();
    const int contentHeight = contentLayout.sizeHint().height();
    const int count = toggleAnimation->animationCount();
    for (int i = 0; i < count - 1; ++i) {
        auto *animation = static_cast<QPropertyAnimation *>(toggleAnimation->animationAt(i));
        animation->setDuration(animationDuration);
        animation->setStartValue(collapsedHeight);
        animation->setEndValue(collapsedHeight + contentHeight);
    }
    auto *contentAnimation = static_cast<QPropertyAnimation *>(toggleAnimation->animationAt(count - 1));
    contentAnimation->setDuration(animationDuration);
    contentAnimation->setStartValue(0);
    contentAnimation->setEndValue(contentHeight);
}

void CollapsibleSection::finalize()
{
    // The click comes first, while signals are unblocked, so toggle(true) opens the body; a second
    // finalize would click again and fold it.
    clickToggleButton();
    enableToggleButton(true);
}

void CollapsibleSection::enableToggleButton(bool enable)
{
    // Blocked signals keep clicked from reaching toggle, and the text-only style hides the arrow;
    // toggleEnabled mirrors the blocker so each switch runs only on a change.
    toggleButton->setCheckable(enable);
    if (enable) {
        toggleButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        if (!toggleEnabled)
            signalBlocker.unblock();
    } else {
        toggleButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
        if (toggleEnabled)
            signalBlocker.reblock();
    }
    toggleEnabled = enable;
}

void CollapsibleSection::clickToggleButton()
{
    toggleButton->click();
}
