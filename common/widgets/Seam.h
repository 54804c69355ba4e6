#pragma once

#include "common/pipeline/SeamClock.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

class QDialog;
class QWidget;

// The one place where the programs block on the user or on the clock:
// message boxes, file dialogs, modal dialogs, and (its clock half) deliberate
// sleeps. Tests install a scripted seam so that nothing waits for a person.
class Seam : public SeamClock
{
public:
    virtual ~Seam() = default;

    virtual QMessageBox::StandardButton message(QWidget *parent, QMessageBox::Icon icon,
                                                const QString &title, const QString &text,
                                                QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // A box whose buttons carry the given texts, in order: the index of the
    // button clicked, or -1 when the box was closed without one.
    virtual int choice(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                       const QStringList &buttons);
    virtual QString openFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter, QFileDialog::Options options = QFileDialog::Options());
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter);
    virtual QString existingDirectory(QWidget *parent, const QString &caption, const QString &dir);
    virtual int execDialog(QDialog *dialog);

    // The seam in force; the default one shows real dialogs.
    static Seam &instance();
    // Replaces the seam in force, and the clock with it (nullptr restores
    // both defaults). Not owned.
    static void install(Seam *seam);
};
