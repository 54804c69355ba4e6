/*
 * Asks Seam for a folder, starting at the field's current text, and fills the field with the
 * choice.
 */
#include "common/widgets/FolderChooser.h"

#include "common/widgets/Seam.h"

#include <QLineEdit>

namespace utils {

bool chooseFolderInto(QWidget *parent, QLineEdit *field, const QString &title)
{
    const QString folder = Seam::instance().existingDirectory(parent, title, field->text());
    // An empty result counts as cancelled, so the field keeps its text.
    if (folder.isEmpty())
        return false;
    field->setText(folder + "/");
    return true;
}

} // namespace utils
