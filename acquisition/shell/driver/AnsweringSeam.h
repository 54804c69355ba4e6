/*
 * A Seam whose constructor passes itself to Seam::install and whose destructor passes nullptr, so
 * it serves only while it lives. Message boxes, choices and dialogs are all settled in code
 * without being shown, and each is noted with an "@@ box answered:" prefix.
 */
#pragma once

#include "common/widgets/Seam.h"

#include <QDialog>
#include <QMessageBox>
#include <cstdio>

// Nobody sits before a scripted run: every box is answered with its default
// button at once and written to standard error, so a run never waits.
class AnsweringSeam : public Seam
{
public:
    AnsweringSeam() { Seam::install(this); }
    ~AnsweringSeam() override { Seam::install(nullptr); }

    QMessageBox::StandardButton message(QWidget *, QMessageBox::Icon, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override
    {
        note(title + ": " + text);
        // When the caller named no default, Ok is returned if it is offered, else NoButton; Yes|No
        // without a default gives NoButton.
        if (defaultButton != QMessageBox::NoButton)
            return defaultButton;
        return buttons.testFlag(QMessageBox::Ok) ? QMessageBox::Ok : QMessageBox::NoButton;
    }
    int choice(QWidget *, QMessageBox::Icon, const QString &title, const QString &text, const QStringList &) override
    {
        note(title + ": " + text);
        // -1 stands for no choice made; the offered choices are not looked at.
        return -1;
    }
    int execDialog(QDialog *dialog) override
    {
        // A message box is reported with its title, text and informative text and accepted as Ok;
        // any other dialog is named by its class and rejected.
        if (auto *box = qobject_cast<QMessageBox *>(dialog)) {
            note(box->windowTitle() + ": " + box->text() + " " + box->informativeText());
            return QMessageBox::Ok;
        }
        note(QStringLiteral("dialog ") + dialog->metaObject()->className() + " closed");
        return QDialog::Rejected;
    }

private:
    static void note(const QString &what)
    {
        // Flushed at once, so each line is out even if the process is ended from outside soon
        // after.
        std::fprintf(stderr, "@@ box answered: %s\n", qPrintable(what));
        std::fflush(stderr);
    }
};
