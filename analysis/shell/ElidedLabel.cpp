/*
 * Shortens a label's text to the room the layout gives it. forms() rebuilds the list of candidate
 * texts from text() on every call. sizeHint and minimumSizeHint ask for the width of the form set
 * by setAskedForm. paintEvent draws the first form that fits the contents width, falling back to
 * QLabel's own painting when that is the whole text.
 */
#include "analysis/shell/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace {
const QString Ellipsis = QStringLiteral("\u2026");
const QString ValueMark = QStringLiteral(": ");

// Returns where the value begins: "Sample rate: 20000 Hz" gives 11 + 2 = 13, and a text without ":
// " gives 0.
int valueStart(const QString &text)
{
    const int mark = text.indexOf(ValueMark);
    return mark < 0 ? 0 : mark + ValueMark.size();
}
} // namespace

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    // What it shortens is drawn as it stands: never read as markup.
    setTextFormat(Qt::PlainText);
}

void ElidedLabel::setValueCutDownTo(int chars)
{
    valueCutDownTo = chars;
    updateGeometry();
    update();
}

void ElidedLabel::setValueWordsMayGo(bool may)
{
    valueWordsMayGo = may;
    updateGeometry();
    update();
}

QStringList ElidedLabel::forms() const
{
    const QString whole = text();
    QStringList out{whole};
    // For "Sample rate: 20000 Hz" (value at 13), the spaces at 6 and 12 give "…rate: 20000 Hz" and
    // "…20000 Hz". The space at 18 is inside the value and stops the loop.
    const int valueAt = valueStart(whole);
    // The words go a whole one at a time; the last step leaves the value.
    for (int space = whole.indexOf(QLatin1Char(' ')); space >= 0 && space < valueAt;
         space = whole.indexOf(QLatin1Char(' '), space + 1))
        out << Ellipsis + whole.mid(space + 1);
    const QString value = whole.mid(valueAt);
    // Value "ABCDEF" with chars 3 gives "ABCDE…", "ABCD…" and "ABC…". keep > 0 means a zero count
    // never yields "…" after nothing.
    for (int keep = value.size() - 1; valueCutDownTo >= 0 && keep >= valueCutDownTo && keep > 0; --keep)
        out << value.left(keep) + Ellipsis;
    // Value "a b c" gives "…a b …" and then "…a …". space > 0 keeps the first word.
    for (int space = value.lastIndexOf(QLatin1Char(' ')); valueWordsMayGo && space > 0;
         space = value.lastIndexOf(QLatin1Char(' '), space - 1))
        out << Ellipsis + value.left(space + 1) + Ellipsis;
    // The list ends in "…" exactly once, even when a form already is it or the text is empty.
    if (out.last() != Ellipsis)
        out << Ellipsis;
    return out;
}

int ElidedLabel::valueGoesAt() const
{
    const QString whole = text();
    int words = 0;
    // Each space before the value adds one form after the whole text, so with two spaces the value
    // first goes at form 3.
    for (int i = 0; i < valueStart(whole); ++i)
        words += whole.at(i) == QLatin1Char(' ');
    return 1 + words;
}

int ElidedLabel::widthOf(int index) const
{
    const QStringList all = forms();
    const QMargins frame = contentsMargins();
    // The index is clamped: one past the end measures "…", a negative one the whole text. Margins
    // and contents margins are added as shownText() takes them away.
    return fontMetrics().horizontalAdvance(all.at(qBound(0, index, all.size() - 1))) + 2 * margin()
           + frame.left() + frame.right();
}

void ElidedLabel::setAskedForm(int index)
{
    // Asking again for the same form causes no new layout.
    if (index == asked)
        return;
    asked = index;
    updateGeometry();
}

QString ElidedLabel::shownText() const
{
    const QFontMetrics metrics = fontMetrics();
    const int room = contentsRect().width() - 2 * margin();
    for (const QString &form : forms())
        if (metrics.horizontalAdvance(form) <= room)
            return form;
    // Not even "…" fits, so nothing is drawn.
    return QString();
}

QSize ElidedLabel::sizeHint() const
{
    // Measured as shownText() measures, so that the asked form fits its room.
    return {widthOf(asked), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    // The layout may not go below the asked form either, so that form always has its room.
    return {widthOf(asked), QLabel::minimumSizeHint().height()};
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    // The whole text fits, so QLabel draws it unchanged.
    if (shown == text()) {
        QLabel::paintEvent(event);
        return;
    }
    // As the label draws its text, with the shortened one.
    QPainter painter(this);
    drawFrame(&painter);
    // Same room that shownText() measured; visualAlignment mirrors left and right for
    // right-to-left layouts.
    const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, room, QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                          isEnabled(), shown, foregroundRole());
}
