#pragma once

#include <QLabel>
#include <QStringList>

// A one-line label of a few words and a value ("Sample rate: 20000 Hz": the
// value is what follows the first ": "; a text without one is all value).
// What it may show, longest first (forms()): the whole text; its words given
// up from the start, whole ones, with "…" in their place ("…20000 Hz"); a
// value allowed to be cut (a device name) losing its end down to its first
// few characters, or one of several words (a date and its time) losing its
// last words, whole ones; at last "…" alone. It asks the layout for the width of
// the form it is told to show, and draws the longest one its room holds,
// never a character cut in two.
class ElidedLabel : public QLabel
{
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget *parent = nullptr);

    // The value may lose its end down to its first `chars` characters; by
    // default (a negative count) it is never cut.
    void setValueCutDownTo(int chars);
    // The value may lose its words from its end, whole ones, all but its first.
    void setValueWordsMayGo(bool may);
    QStringList forms() const;
    // The first form that does not hold the whole value.
    int valueGoesAt() const;
    // The width the label needs to show forms().at(index).
    int widthOf(int index) const;
    // The form the label asks room for (0 for the whole text).
    void setAskedForm(int index);
    int askedForm() const { return asked; }
    // What is drawn at the present width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int valueCutDownTo = -1;
    bool valueWordsMayGo = false;
    int asked = 0;
};
