#pragma once

#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

class LabBookEvent;
class QLineEdit;
class QPushButton;
class QShortcut;
class QTextEdit;

namespace Ui {
class LabBookView;
}

// Where the user writes the lab book: a note line, a button (or Return and
// Enter anywhere in the program) and the last lines written, newest first.
// Pressing with an empty line marks the moment; the note typed afterwards
// carries that moment's time and averages.
class LabBookView : public QWidget
{
    Q_OBJECT
public:
    explicit LabBookView(QWidget *parent = nullptr);
    ~LabBookView() override;

    bool isPlaceholderPending() const { return placeholderPending; }
    // The statistics have sent averages, which a note then carries.
    bool hasAverages() const { return channel > 0; }
    QLineEdit *noteEdit() const;
    QPushButton *saveButton() const;
    QTextEdit *lastNotes() const;

signals:
    void labBookEvent(LabBookEvent *event);

public slots:
    void on_saveLabelBtn_clicked();
    void onReceiveAverages(int channel, double current, QString currentUnit, double voltage, QString voltageUnit);
    void onNewEvent(QString line);
    void resetLastLabs();
    void onCheckLabookPlaceholders();

private:
    void addShortkeys();
    void send(LabBookEvent *event);
    void setAwaitingNote(bool awaiting);

    Ui::LabBookView *ui;
    // The registry owns them too and may delete them first.
    QVector<QPointer<QShortcut>> shortcuts;
    int channel = 0;
    double meanCurrent = 0;
    QString currentUnit;
    double meanVoltage = 0;
    QString voltageUnit;
    bool placeholderPending = false;
};
