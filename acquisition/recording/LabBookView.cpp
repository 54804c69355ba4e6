/*
 * Turns the note line and the last averages received into lab book entries and emits them for a
 * receiver that takes ownership. Pressing save on an empty line sends a placeholder and sets
 * placeholderPending. The next typed note then leaves out its own averages, and the flag is
 * cleared. Return and Enter shortcuts from the shared registry call the same save slot. onNewEvent
 * puts each written line at the top of the display. onCheckLabookPlaceholders ends a pending mark
 * with a fixed note.
 */
#include "acquisition/recording/LabBookView.h"

#include "acquisition/controls/widgets/ShortKeys.h"
#include "acquisition/recording/LabBookEventWrittenNote.h"
#include "ui_LabBookView.h"

#include <QMetaMethod>
#include <QShortcut>
#include <QTextCursor>

LabBookView::LabBookView(QWidget *parent)
    : QWidget(parent)
    , ui(new Ui::LabBookView)
{
    addShortkeys();
    ui->setupUi(this);
    ui->labelText->setPlaceholderText(QStringLiteral("Write comment here"));
}

LabBookView::~LabBookView()
{
    // The registry keeps the shortcuts; without a parent they no longer fire.
    for (const QPointer<QShortcut> &s : qAsConst(shortcuts))
        if (s)
            s->setParent(nullptr);
    delete ui;
}

void LabBookView::addShortkeys()
{
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        // The registry creates the shortcut; parenting it to this view ties it to the widget until
        // the destructor detaches it.
        QShortcut *s = ShortKeys::getInstance().addShortKey(QKeySequence(key));
        s->setParent(this);
        // Notes are taken whichever window has the focus.
        s->setContext(Qt::ApplicationShortcut);
        connect(s, &QShortcut::activated, this, &LabBookView::on_saveLabelBtn_clicked);
        shortcuts.append(s);
    }
}

QLineEdit *LabBookView::noteEdit() const
{
    return ui->labelText;
}

QPushButton *LabBookView::saveButton() const
{
    return ui->saveLabelBtn;
}

QTextEdit *LabBookView::lastNotes() const
{
    return ui->labsWidget;
}

void LabBookView::setAwaitingNote(bool awaiting)
{
    placeholderPending = awaiting;
    // Yellow while a mark waits for its note, white otherwise, so the user sees that the next text
    // completes an earlier moment.
    ui->labelText->setStyleSheet(awaiting ? QStringLiteral("background-color: rgb(255, 255, 127);")
                                          : QStringLiteral("background-color: rgb(255, 255, 255);"));
}

void LabBookView::send(LabBookEvent *event)
{
    // The receiving lab book owns the entry; with none wired it would leak.
    static const QMetaMethod signal = QMetaMethod::fromSignal(&LabBookView::labBookEvent);
    if (!isSignalConnected(signal)) {
        delete event;
        return;
    }
    emit labBookEvent(event);
}

void LabBookView::on_saveLabelBtn_clicked()
{
    const QString text = ui->labelText->text();
    if (text.isEmpty()) {
        // An empty line marks the moment: the placeholder takes the averages current now, and the
        // flag stays set until a note or onCheckLabookPlaceholders clears it.
        auto *mark = new LabBookEventPlaceholder;
        mark->setAverages(channel, meanCurrent, currentUnit, meanVoltage, voltageUnit);
        send(mark);
        setAwaitingNote(true);
    } else {
        auto *note = new LabBookEventWrittenNote;
        note->note = text;
        // A pending mark gives the note its moment and averages in the lab book.
        if (!placeholderPending)
            note->setAverages(channel, meanCurrent, currentUnit, meanVoltage, voltageUnit);
        send(note);
        setAwaitingNote(false);
    }
    // Cleared in both branches, so pressing again at once sends another placeholder rather than
    // repeating the note.
    ui->labelText->clear();
}

// Only stored; each later note or placeholder copies them. hasAverages becomes true only after a
// call with a positive channel.
void LabBookView::onReceiveAverages(int ch, double current, QString cUnit, double voltage, QString vUnit)
{
    channel = ch;
    meanCurrent = current;
    currentUnit = cUnit;
    meanVoltage = voltage;
    voltageUnit = vUnit;
}

void LabBookView::onNewEvent(QString line)
{
    // Inserting at the start puts the newest line on top of the older ones.
    ui->labsWidget->moveCursor(QTextCursor::Start);
    ui->labsWidget->insertPlainText(line + "\n");
}

void LabBookView::resetLastLabs()
{
    ui->labsWidget->clear();
}

void LabBookView::onCheckLabookPlaceholders()
{
    // With no pending mark nothing is sent; otherwise a fixed note completes the mark, so it does
    // not stay open.
    if (!placeholderPending)
        return;
    auto *note = new LabBookEventWrittenNote;
    note->note = QStringLiteral("save on record stop");
    send(note);
    setAwaitingNote(false);
}
