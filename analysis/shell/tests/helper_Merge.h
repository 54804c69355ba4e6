#pragma once

#include "analysis/shell/MainWindow.h"
#include "analysis/shell/MergeAndExportDialog.h"
#include "common/widgets/ScriptedSeam.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QVector>

#include <memory>

// The merge dialog answered as the user answers it: items dragged between its lists.

inline QListWidget *list(QDialog *dialog, const char *name)
{
    return dialog->findChild<QListWidget *>(name);
}

inline QPushButton *okButton(QDialog *dialog)
{
    return dialog->findChild<QDialogButtonBox *>("buttonBox")->button(QDialogButtonBox::Ok);
}

// Drags item row of one list onto another as the user does; a move takes the
// item out of its list once the drop is accepted. Whether it was.
inline bool drag(QListWidget *from, int row, QListWidget *to)
{
    std::unique_ptr<QMimeData> mime(from->model()->mimeData({from->model()->index(row, 0)}));
    const QPoint at(5, to->viewport()->height() - 5);
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(to->viewport(), &enter);
    QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(to->viewport(), &move);
    QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(to->viewport(), &drop);
    if (!drop.isAccepted() || drop.dropAction() != Qt::MoveAction)
        return false;
    delete from->takeItem(row);
    return true;
}

// The row of a project's item in a list of the dialog (-1: not there).
inline int rowOf(QListWidget *list, int project)
{
    for (int r = 0; r < list->count(); ++r) {
        if (list->item(r)->data(pnq::MergeAndExportDialog::ProjectIndexRole).toInt() == project)
            return r;
    }
    return -1;
}

// Runs the command with the dialog answered: the projects of the given
// indices dropped into "Current Only", then the reference into
// "Current + Voltage", then OK.
inline void mergeBy(pnq::MainWindow &window, ScriptedSeam &seam, QVector<int> currentOnly, int reference)
{
    seam.answerDialogBy([=](QDialog *d) {
        QListWidget *available = list(d, "availableProjects");
        for (int p : currentOnly)
            drag(available, rowOf(available, p), list(d, "currOnlySelectedProj"));
        drag(available, rowOf(available, reference), list(d, "currVoltSelectedProj"));
        okButton(d)->click();
    });
    window.mergeAndExportData();
}

