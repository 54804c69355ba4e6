#pragma once

#include <QLabel>

// A one-line label that, when its room is shorter than its text, shows "…"
// for what does not fit (at the end, or at the start for a text whose value
// comes last) instead of cutting a character in two. A shrinkable one lets a
// layout take its room first (down to the "…"); another asks for its whole
// text and elides only when a layout cannot give even that.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    void setShrinkable(bool shrinkable);
    bool isShrinkable() const { return shrinkable; }
    // Qt::ElideRight (the default) or Qt::ElideLeft.
    void setElideMode(Qt::TextElideMode mode);
    // What is drawn at the present width: the text, or its start and "…".
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int textRoom() const;

    bool shrinkable = false;
    Qt::TextElideMode elideMode = Qt::ElideRight;
};
