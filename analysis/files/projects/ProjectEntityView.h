#pragma once

#include <QWidget>

// The view side of a project entity (the recording view derives from it):
// closing only hides it, and gaining the focus selects it.
class ProjectEntityView : public QWidget
{
    Q_OBJECT

public:
    explicit ProjectEntityView(QWidget *parent = nullptr);

signals:
    void selectedView(ProjectEntityView *view);

protected:
    void closeEvent(QCloseEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
};
