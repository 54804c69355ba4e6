#pragma once

#include <QScrollArea>

// A scroll area that never scrolls sideways: it widens to show its content at
// full width beside the vertical scroll bar.
class VerticalScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit VerticalScrollArea(QWidget *parent = nullptr);

    bool eventFilter(QObject *watched, QEvent *event) override;
};
