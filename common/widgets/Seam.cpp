/*
 * Provides the default seam, which shows real toolkit dialogs and runs modal loops. instance()
 * returns the installed seam, or a function-local default made on first use. install() swaps both
 * this seam and SeamClock's, so one call scripts dialogs and sleeps together.
 */
#include "common/widgets/Seam.h"

#include <QDialog>
#include <QFileDialog>
#include <QPushButton>
#include <atomic>

namespace {
Seam &defaultSeam()
{
    static Seam seam;
    return seam;
}
// Atomic, so a thread calling instance() while another installs reads either the old or the new
// pointer, never a torn one.
std::atomic<Seam *> installed{nullptr};
}

QMessageBox::StandardButton Seam::message(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                          const QString &text, QMessageBox::StandardButtons buttons,
                                          QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    // exec() returns the standard button that was clicked.
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

int Seam::choice(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                 const QStringList &buttons)
{
    // NoButton leaves only the labelled buttons added below.
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    QList<QAbstractButton *> added;
    for (const QString &label : buttons)
        added.append(box.addButton(label, QMessageBox::NoRole));
    box.exec();
    // indexOf gives -1 when the box was closed without a click, because clickedButton() is then
    // null.
    return added.indexOf(box.clickedButton());
}

QString Seam::openFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter,
                           QFileDialog::Options options)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter, nullptr, options);
}

QString Seam::saveFileName(QWidget *parent, const QString &caption, const QString &dir, const QString &filter)
{
    // The toolkit's overwrite confirmation stays on.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString Seam::existingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

int Seam::execDialog(QDialog *dialog)
{
    return dialog->exec();
}

Seam &Seam::instance()
{
    Seam *s = installed.load();
    return s ? *s : defaultSeam();
}

void Seam::install(Seam *seam)
{
    installed.store(seam);
    // The clock follows the seam, so installing nullptr restores the default clock as well.
    SeamClock::install(seam);
}
