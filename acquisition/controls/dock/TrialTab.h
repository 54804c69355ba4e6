#pragma once

#include <QWidget>

// The page of the voltage-protocol tab. Return and Enter pressed while the
// focus is inside it apply the shown protocol; the page claims the keys before
// any shortcut sees them, so a Return shortcut registered elsewhere in the
// window neither fires nor turns ambiguous while the user edits a protocol.
class TrialTab : public QWidget
{
    Q_OBJECT

public:
    explicit TrialTab(QWidget *parent = nullptr);

signals:
    void applyRequested();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static bool isApplyKey(const QKeyEvent *event);
};
