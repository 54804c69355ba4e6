#pragma once

#include <QString>

class QLineEdit;
class QWidget;

namespace utils {

// Asks for a folder, starting at the field's text; a chosen folder goes into
// the field with a trailing "/", so that a name can be appended to it.
// Returns false, leaving the field as it was, when the chooser is cancelled.
bool chooseFolderInto(QWidget *parent, QLineEdit *field, const QString &title);

} // namespace utils
